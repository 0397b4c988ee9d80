// The binary workbooks (xls, xla): the workbook stream of the compound file,
// read whole (the file size is bounded first), its globals read once, and each
// sheet's records walked when the sheet is read.
#include "lib/spreadsheet/biff_globals.h"
#include "lib/spreadsheet/biff_sheet.h"
#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/compound_file.h"
#include "lib/spreadsheet/readers.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace lib::spreadsheet::detail {
namespace {

class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(std::string stream_name, CompoundBytes stream, BiffGlobals globals, const Limits& limits)
        : stream_name_(std::move(stream_name)),
          stream_(std::move(stream)),
          globals_(std::move(globals)),
          limits_(limits) {
        for (const auto& sheet : globals_.sheets) names_.push_back(sheet.name);
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    util::Result<SheetRange> read_sheet(std::size_t index) override {
        if (index >= names_.size()) return util::make_error("no sheet number " + std::to_string(index + 1));
        const BiffSheetEntry& sheet = globals_.sheets[index];
        if (!sheet.holds_cells) return SheetRange{};
        const BudgetPart reading(stream_name_);
        return read_biff_sheet(stream_.bytes, globals_, sheet, limits_);
    }

private:
    std::string stream_name_;
    CompoundBytes stream_;
    BiffGlobals globals_;
    Limits limits_;
    std::vector<std::string> names_;
};

util::Error too_large(const Limits& limits) {
    return util::make_error("the workbook is larger than " + std::to_string(limits.max_file_bytes) + " bytes");
}

// What the file's first bytes alone refuse: a stream older than BIFF5, or a
// compound file header that does not fit a file of `file_size` bytes.
util::Status check_header(std::string_view head, std::uint64_t file_size) {
    if (is_before_biff5(head)) return util::make_error(std::string(kBeforeBiff5Text));
    return check_compound_header(head, file_size);
}

}  // namespace

util::Result<std::unique_ptr<Workbook>> read_xls(std::string_view file, const Limits& limits) {
    if (file.size() > limits.max_file_bytes) return too_large(limits);
    UTIL_TRY(check_header(file, file.size()));
    // BIFF8 writes "Workbook", BIFF5 "Book"; a file holding both keeps the newer in "Workbook".
    UTIL_ASSIGN_OR_RETURN(auto stream, read_compound_stream(file, {"Workbook", "Book"}));
    const std::string name(stream.name);
    const BudgetPart reading(name);
    UTIL_ASSIGN_OR_RETURN(auto globals, read_biff_globals(stream.content.bytes, limits));
    return std::unique_ptr<Workbook>(
        std::make_unique<XlsWorkbook>(name, std::move(stream.content), std::move(globals), limits));
}

util::Result<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path, const Limits& limits) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return util::make_error(ec.message());
    if (size > limits.max_file_bytes) return too_large(limits);
    std::ifstream in(path, std::ios::binary);
    // The header first, so that a file that is no workbook, or whose header does not
    // fit it, is not read whole.
    std::string file(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kCompoundHeaderBytes)), '\0');
    if (!in.read(file.data(), static_cast<std::streamsize>(file.size())))
        return util::make_error("the file does not exist or cannot be read");
    UTIL_TRY(check_header(file, size));
    const BudgetPart reading(path.filename().string());
    Charge held;
    if (!held.set(size)) return budget_refusal();
    file.resize(static_cast<std::size_t>(size));
    const std::size_t rest = file.size() - kCompoundHeaderBytes;
    if (!in.read(file.data() + kCompoundHeaderBytes, static_cast<std::streamsize>(rest)))
        return util::make_error("the file does not exist or cannot be read");
    return read_xls(file, limits);
}

}  // namespace lib::spreadsheet::detail
