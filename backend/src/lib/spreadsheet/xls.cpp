// The binary workbooks (xls, xla) through FreeXL, which reads the whole file into
// memory: the file size is bounded before it is opened.
#include <freexl.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/readers.h"
#include "lib/spreadsheet/xls_formulas.h"
#include "util/text.h"

namespace platform::spreadsheet::detail {
namespace {

std::string freexl_error_text(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND: return "the file does not exist or cannot be read";
        case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "not a binary workbook (bad compound file header)";
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the compound file holds no workbook";
        case FREEXL_BIFF_INVALID_BOF:
        case FREEXL_BIFF_INVALID_SST:
        case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR:
        case FREEXL_CFBF_EMPTY_FAT_CHAIN:
        case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        case FREEXL_INVALID_MINI_STREAM:
        case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
        case FREEXL_CRAFTED_FILE: return "the binary workbook is damaged";
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER: return "the binary workbook's text cannot be decoded";
        default: return "the binary workbook cannot be read (code " + std::to_string(code) + ")";
    }
}

class XlsWorkbook : public Workbook {
public:
    explicit XlsWorkbook(const Limits& limits) : limits_(limits) {}
    ~XlsWorkbook() override {
        if (handle_) freexl_close(handle_);
    }

    util::Status load(const std::filesystem::path& path) {
        std::error_code ec;
        auto size = std::filesystem::file_size(path, ec);
        if (ec) return util::make_error(ec.message());
        if (size > limits_.max_part_bytes)
            return util::make_error("the workbook is larger than " + std::to_string(limits_.max_part_bytes) + " bytes");
        path_ = path;
        int rc = freexl_open(path.c_str(), &handle_);
        if (rc != FREEXL_OK) {
            if (handle_) freexl_close(handle_);
            handle_ = nullptr;
            return util::make_error(freexl_error_text(rc));
        }
        unsigned int info = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
            return util::make_error("the workbook is password-protected");
        unsigned int count = 0;
        rc = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count);
        if (rc != FREEXL_OK) return util::make_error(freexl_error_text(rc));
        for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
            const char* name = nullptr;
            rc = freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name);
            if (rc != FREEXL_OK) return util::make_error(freexl_error_text(rc));
            names_.push_back(util::text::to_valid_utf8(name ? name : ""));
        }
        return {};
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    util::Result<SheetRange> read_sheet(std::size_t index) override {
        if (index >= names_.size()) return util::make_error("no sheet number " + std::to_string(index + 1));
        int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index));
        if (rc != FREEXL_OK) return util::make_error(freexl_error_text(rc));
        unsigned int rows = 0;
        unsigned short cols = 0;
        rc = freexl_worksheet_dimensions(handle_, &rows, &cols);
        if (rc != FREEXL_OK) return util::make_error(freexl_error_text(rc));
        RangeBuilder range(limits_);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                rc = freexl_get_cell_value(handle_, r, c, &cell);
                if (rc != FREEXL_OK) return util::make_error(freexl_error_text(rc));
                UTIL_TRY(range.add(r, c, display_text(cell)));
            }
        }
        UTIL_TRY(add_record_cells(names_[index], range));
        return range.finish();
    }

private:
    // Formula results and BOOLERR cells come from the records themselves (BIFF8 only).
    util::Status add_record_cells(const std::string& sheet_name, RangeBuilder& range) const {
        unsigned int version = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_VERSION, &version) != FREEXL_OK || version != FREEXL_BIFF_VER_8)
            return {};
        std::ifstream in(path_, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto results = read_record_cells(file, sheet_name);
        if (!results) {
            // The cells FreeXL read stand; formula results are missing and BOOLERR cells stay numbers.
            std::fprintf(stderr, "spreadsheet: formula results of %s not read: %s\n", path_.c_str(),
                         results.error().c_str());
            return {};
        }
        for (auto& cell : *results) UTIL_TRY(range.add(cell.row, cell.col, std::move(cell.text)));
        return {};
    }

    static std::string display_text(const FreeXL_CellValue& cell) {
        switch (cell.type) {
            case FREEXL_CELL_INT: return std::to_string(cell.value.int_value);
            case FREEXL_CELL_DOUBLE: return number_text(cell.value.double_value);
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: return util::text::to_valid_utf8(cell.value.text_value ? cell.value.text_value : "");
            default: return {};
        }
    }

    Limits limits_;
    std::filesystem::path path_;
    const void* handle_ = nullptr;
    std::vector<std::string> names_;
};

}  // namespace

util::Result<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path, const Limits& limits) {
    auto workbook = std::make_unique<XlsWorkbook>(limits);
    UTIL_TRY(workbook->load(path));
    return std::unique_ptr<Workbook>(std::move(workbook));
}

}  // namespace platform::spreadsheet::detail
