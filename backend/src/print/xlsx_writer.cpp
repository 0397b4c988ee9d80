/*
 * Writes a one-sheet spreadsheet package in memory and, optionally, to a file. SheetXml collects
 * rows as inline-string cells, styling the first row as a header. finish puts the header in front
 * of them: the dimension, a frozen top row, the column widths and an autoFilter over the same
 * range. xlsx_package_of_sheet zips five fixed parts plus the sheet into a libzip buffer, deflated
 * and with a fixed timestamp, and reads the bytes back out. Cell text is escaped both for XML and
 * for the spreadsheet's _xHHHH_ form.
 */
#include "print/xlsx_writer.h"

#include "print/file_output.h"
#include "util/hex.h"
#include "util/text.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace print {
namespace {

// These macros only splice literals into the constants below and are undefined afterwards.
#define XML_DECL R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
#define MAIN_NS "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
#define REL_NS "http://schemas.openxmlformats.org/package/2006/relationships"
#define DOC_REL "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define OOXML_TYPE "application/vnd.openxmlformats-officedocument.spreadsheetml."

// The part names here must match the entry names added in xlsx_package_of_sheet.
constexpr const char* kContentTypes =
    XML_DECL R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
             R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
             R"(<Default Extension="xml" ContentType="application/xml"/>)"
             R"(<Override PartName="/xl/workbook.xml" ContentType=")" OOXML_TYPE R"(sheet.main+xml"/>)"
             R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType=")" OOXML_TYPE R"(worksheet+xml"/>)"
             R"(<Override PartName="/xl/styles.xml" ContentType=")" OOXML_TYPE R"(styles+xml"/>)"
             "</Types>";

constexpr const char* kPackageRels =
    XML_DECL R"(<Relationships xmlns=")" REL_NS R"(">)"
             R"(<Relationship Id="rId1" Type=")" DOC_REL R"(/officeDocument" Target="xl/workbook.xml"/>)"
             "</Relationships>";

// The single sheet's r:id rId1 is resolved through kWorkbookRels.
constexpr const char* kWorkbook =
    XML_DECL R"(<workbook xmlns=")" MAIN_NS R"(" xmlns:r=")" DOC_REL R"(">)"
             R"(<sheets><sheet name="Resultado" sheetId="1" r:id="rId1"/></sheets></workbook>)";

constexpr const char* kWorkbookRels =
    XML_DECL R"(<Relationships xmlns=")" REL_NS R"(">)"
             R"(<Relationship Id="rId1" Type=")" DOC_REL R"(/worksheet" Target="worksheets/sheet1.xml"/>)"
             R"(<Relationship Id="rId2" Type=")" DOC_REL R"(/styles" Target="styles.xml"/>)"
             "</Relationships>";

// Cell style 0 is the default. Style 1 (s="1", the first row) is bold, wrapped and top-aligned;
// style 2 (s="2", every later row) is wrapped and top-aligned.
constexpr const char* kStyles =
    XML_DECL R"(<styleSheet xmlns=")" MAIN_NS R"(">)"
             R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
             R"(<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
             R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
             R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
             R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
             R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
             R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
             R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1">)"
             R"(<alignment wrapText="1" vertical="top"/></xf>)"
             R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0">)"
             R"(<alignment wrapText="1" vertical="top"/></xf></cellXfs>)"
             R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
             "</styleSheet>";

// ySplit="1" freezes row 1, so scrolling starts at A2.
constexpr const char* kSheetViews =
    R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"
    R"(</sheetView></sheetViews>)";

#undef XML_DECL
#undef MAIN_NS
#undef REL_NS
#undef DOC_REL
#undef OOXML_TYPE

// DOS date of 1980-01-01 (year 0 since 1980, month 1, day 1); time 00:00:00 is 0.
constexpr zip_uint16_t kDosDate = (1 << 5) | 1;
// Every entry gets this same stamp, whatever the clock says.
constexpr zip_uint16_t kDosTime = 0;

// Writes "_x", four upper-case hex digits of the low 16 bits, and "_". For example, 0x1F gives
// "_x001F_" and '_' gives "_x005F_".
void append_escape_form(std::string& out, unsigned code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
    out += '_';
}

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// An archive not closed successfully is discarded without being written.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// The buffer source borrows `bytes` without freeing them, so they must outlive zip_close. When
// zip_file_add fails, the source is freed here because the archive did not take it; once it is
// added, the archive owns it.
util::Status add_zip_entry(zip_t* archive, const char* name, std::string_view bytes) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) return util::make_error(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return util::make_error(zip_strerror(archive));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive, entry, kDosTime, kDosDate, 0) != 0)
        return util::make_error(zip_strerror(archive));
    return {};
}

}  // namespace

// Bijective base 26: 1 gives A, 26 gives Z and 27 gives AA, and 0 gives "". For 28, (27 % 26) = 1
// gives 'B' and column becomes 27 / 26 = 1; then 0 gives 'A', so the result is "AB".
std::string column_letters(std::size_t column) {
    std::string letters;
    while (column > 0) {
        const auto digit = (column - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

namespace {

// These are candidates only: control bytes, the XML specials, 0xEF (the possible lead of U+FFFE or
// U+FFFF) and '_' (the possible start of an _xHHHH_ look-alike). Candidates that prove harmless
// are copied unchanged later.
bool needs_escape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '&' || byte == '\'' || byte == '<' || byte == '>' || byte == 0xEF ||
           byte == '_';
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;  // where the run of bytes written as they are began
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (!needs_escape(byte)) continue;
        // Flushes the plain run that ends just before this byte.
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "&quot;"; continue;
            case '&': out += "&amp;"; continue;
            case '\'': out += "&apos;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            // A literal CR would be read back as a line feed, since XML readers normalise
            // line ends; a character reference to it is kept as it is.
            case '\r': out += "&#13;"; continue;
            default: break;
        }
        // Tab and LF are kept as they are; every other control byte becomes _x00HH_.
        if (byte < 0x20 && c != '\t' && c != '\n') {
            append_escape_form(out, byte);
        } else if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
                    static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF. Each becomes _xFFFE_
            // or _xFFFF_, and its two trailing bytes are skipped.
            append_escape_form(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
            i += 2;
            plain = i + 1;
        } else if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && util::hex::is_digit(text[i + 2]) &&
                   util::hex::is_digit(text[i + 3]) && util::hex::is_digit(text[i + 4]) &&
                   util::hex::is_digit(text[i + 5]) && text[i + 6] == '_') {
            // Text that already reads like _xHHHH_ would be decoded by a reader, so its underscore
            // is escaped: "_x0041_" becomes "_x005F_x0041_", which reads back as the literal text.
            append_escape_form(out, '_');
        } else {
            // A candidate that needed nothing here (tab, LF, another 0xEF, or a lone '_') is
            // copied unchanged.
            out += c;
        }
    }
    // Copies the run of plain bytes after the last candidate.
    out.append(text, plain, text.size() - plain);
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    append_xml_escaped(out, text);
    return out;
}

void SheetXml::add_row(const std::vector<std::string>& cells) {
    // Only the first row sets the width, which is at least 1, and so the range; later rows may be
    // wider or narrower.
    if (height_ == 0) width_ = cells.empty() ? 1 : cells.size();
    const std::string number = std::to_string(++height_);
    const char* style = height_ == 1 ? "1" : "2";
    rows_ += R"(<row r=")";
    rows_ += number;
    rows_ += R"(">)";
    for (std::size_t c = 0; c < cells.size(); ++c) {
        while (letters_.size() <= c) letters_.push_back(column_letters(letters_.size() + 1));
        rows_ += R"(<c r=")";
        rows_ += letters_[c];
        rows_ += number;
        rows_ += R"(" s=")";
        rows_ += style;
        // xml:space="preserve" keeps leading and trailing spaces in the cell text.
        rows_ += R"(" t="inlineStr"><is><t xml:space="preserve">)";
        const auto& text = cells[c];
        // Text that is not valid UTF-8 is converted before escaping.
        if (util::text::is_valid_utf8(text)) append_xml_escaped(rows_, text);
        else append_xml_escaped(rows_, util::text::to_valid_utf8(text));
        rows_ += "</t></is></c>";
    }
    rows_ += "</row>";
}

std::string SheetXml::finish() && {
    // For example, width 3 and 10 rows give "A1:C10". The range is used for both the dimension and
    // the autoFilter.
    const std::string range = "A1:" + column_letters(width_) + std::to_string(std::max<std::size_t>(height_, 1));
    std::string head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    head += R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    head += R"(<dimension ref=")" + range + R"("/>)";
    head += kSheetViews;
    if (!widths_.empty()) {
        head += "<cols>";
        // One col element per width, numbered from 1.
        for (std::size_t c = 1; c <= widths_.size(); ++c) {
            const std::string number = std::to_string(c);
            head += R"(<col min=")" + number + R"(" max=")" + number + R"(" width=")" + std::to_string(widths_[c - 1]) +
                    R"(" customWidth="1"/>)";
        }
        head += "</cols>";
    }
    head += "<sheetData>";
    // The rows are moved out, so finish works only on an rvalue, and the head goes in front of
    // them.
    std::string xml = std::move(rows_);
    xml.insert(0, head);
    xml += "</sheetData>";
    xml += R"(<autoFilter ref=")" + range + R"("/>)";
    xml += "</worksheet>";
    return xml;
}

std::string sheet_xml(const SheetRows& rows, const ColumnWidths& widths) {
    SheetXml sheet(widths);
    for (const auto& row : rows) sheet.add_row(row);
    return std::move(sheet).finish();
}

util::Result<std::string> xlsx_package(const SheetRows& rows, const ColumnWidths& widths) {
    return xlsx_package_of_sheet(sheet_xml(rows, widths));
}

util::Result<std::string> xlsx_package_of_sheet(std::string_view sheet) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty growable buffer that receives the zipped bytes.
    std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) {
        auto text = zip_error_text(&error);
        zip_error_fini(&error);
        return util::make_error(text);
    }
    // The archive would free the buffer when it closes; keep it to read the bytes.
    zip_source_keep(buffer.get());
    // If opening fails, the extra reference from zip_source_keep is dropped here, and the
    // unique_ptr drops the original one.
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer.get());  // the reference the archive would have taken
        auto text = zip_error_text(&error);
        zip_error_fini(&error);
        return util::make_error(text);
    }
    zip_error_fini(&error);

    // The archive reads the entries' bytes when it is closed, so they live until then.
    const std::pair<const char*, std::string_view> entries[] = {{"[Content_Types].xml", kContentTypes},
                                                                {"_rels/.rels", kPackageRels},
                                                                {"xl/workbook.xml", kWorkbook},
                                                                {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                                                {"xl/styles.xml", kStyles},
                                                                {"xl/worksheets/sheet1.xml", sheet}};
    // On an add failure, ArchiveCloser discards the archive and the buffer is freed.
    for (const auto& [name, bytes] : entries) UTIL_TRY(add_zip_entry(archive.get(), name, bytes));
    // A failed close leaves the archive open, so the error text is read from it before the
    // unique_ptr discards it.
    if (zip_close(archive.get()) != 0) return util::make_error(zip_strerror(archive.get()));
    // A successful zip_close frees the archive, so the pointer is only released.
    archive.release();

    zip_source_t* source = buffer.get();
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The stat gives the finished archive's size, and the source is opened for reading.
    if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0)
        return util::make_error(zip_error_strerror(zip_source_error(source)));
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t read = zip_source_read(source, bytes.data(), stat.size);
    zip_source_close(source);
    // A short or failed read is an error, not a truncated package.
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        return util::make_error(zip_error_strerror(zip_source_error(source)));
    return bytes;
}

util::Status write_xlsx(const std::filesystem::path& path, const SheetRows& rows, const ColumnWidths& widths) {
    return write_xlsx_sheet(path, sheet_xml(rows, widths));
}

util::Status write_xlsx_sheet(const std::filesystem::path& path, std::string_view sheet) {
    UTIL_ASSIGN_OR_RETURN(const auto package, xlsx_package_of_sheet(sheet));
    // The whole package is built in memory before replace_file writes it.
    return replace_file(path, package);
}

}  // namespace print
