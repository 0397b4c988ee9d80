#include "lib/spreadsheet/spreadsheet.h"

#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/readers.h"
#include "util/text.h"

#include <algorithm>
#include <optional>

namespace lib::spreadsheet {

std::string_view text_at(const Row& row, std::uint32_t col) {
    auto it =
        std::lower_bound(row.begin(), row.end(), col, [](const Cell& cell, std::uint32_t c) { return cell.col < c; });
    return it != row.end() && it->col == col ? std::string_view(it->text) : std::string_view();
}

namespace {

// The first sheet is read when the workbook opens, so that a damaged package is
// refused as a workbook that cannot be opened; its range (or any other error) is
// handed to the first read of that sheet. Every later read counts against the
// import's budget, as the open did.
class FirstSheetRead : public Workbook {
public:
    FirstSheetRead(std::unique_ptr<Workbook> inner, util::Result<SheetRange> first,
                   std::shared_ptr<detail::MemoryBudget> budget)
        : inner_(std::move(inner)), first_(std::move(first)), budget_(std::move(budget)) {}
    const std::vector<std::string>& sheet_names() const override { return inner_->sheet_names(); }
    util::Result<SheetRange> read_sheet(std::size_t index) override {
        if (index != 0 || !first_) {
            detail::BudgetScope scope(budget_);
            return inner_->read_sheet(index);
        }
        util::Result<SheetRange> first = std::move(*first_);
        first_.reset();
        return first;
    }

private:
    std::unique_ptr<Workbook> inner_;
    std::optional<util::Result<SheetRange>> first_;
    std::shared_ptr<detail::MemoryBudget> budget_;
};

util::Result<std::unique_ptr<Workbook>> open_by_extension(const std::filesystem::path& path, const Limits& limits) {
    const std::string name = path.filename().string();
    const std::string_view ext = util::text::extension_of(name);
    if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return detail::open_ooxml(path, limits);
    if (ext == "xlsb") return detail::open_xlsb(path, limits);
    if (ext == "ods") return detail::open_ods(path, limits);
    if (ext == "xls" || ext == "xla") return detail::open_xls(path, limits);
    return util::make_error(std::string(kUnknownFormatText));
}

}  // namespace

util::Result<std::unique_ptr<Workbook>> open_workbook(const std::filesystem::path& path, const Limits& limits) {
    auto budget = std::make_shared<detail::MemoryBudget>(limits.max_import_bytes);
    detail::BudgetScope scope(budget);
    auto workbook = open_by_extension(path, limits);
    if (!workbook || (*workbook)->sheet_names().empty()) return workbook;
    auto first = (*workbook)->read_sheet(0);
    if (!first && first.error().starts_with(detail::kDamagedText)) return std::move(first).take_error();
    return std::unique_ptr<Workbook>(
        std::make_unique<FirstSheetRead>(std::move(*workbook), std::move(first), std::move(budget)));
}

}  // namespace lib::spreadsheet
