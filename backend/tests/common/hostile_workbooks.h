// Hostile workbooks for the tests, benchmarks and fuzz targets of the workbook
// readers, made at run time. A part is written as pieces of text, each repeated any
// number of times: a repeated piece is deflated once, a block of about 1 MiB of it,
// and that block's bytes are repeated, so that a part of gigabytes costs a few
// kilobytes to make and to store. On these the shapes that cost a reader most for
// their size: nesting, namespace declarations, long tags and names, huge and many
// binary records, repeats far past the sheet, a header that no sector size fits.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support::hostile {

namespace fs = std::filesystem;

// `text`, `times` times over.
struct Piece {
    std::string text;
    std::uint64_t times = 1;
};
using Pieces = std::vector<Piece>;

// Raw deflate of `data` by a compressor of its own, ended by a full flush (or, for
// the last piece, the final block): pieces so made follow one another as one stream.
inline std::string deflate_piece(std::string_view data, bool last) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[1 << 16];
    int status = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    deflateEnd(&z);
    return out;
}

inline std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// One member of a ZIP package: its deflated bytes, their CRC and unpacked size.
struct Member {
    std::string name;
    std::string deflated;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

// A member of the pieces one after the other. Plain ZIP (no ZIP64) holds less than
// 4 GiB a member.
inline Member member(std::string name, const Pieces& pieces) {
    constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
    Member m{std::move(name), {}, 0, 0};
    uLong crc = 0;
    std::string plain;  // pending bytes, deflated together before the next block
    auto append = [&](std::string_view deflated, uLong piece_crc, std::uint64_t bytes) {
        m.deflated += deflated;
        crc = crc32_combine(crc, piece_crc, static_cast<z_off_t>(bytes));
        m.size += bytes;
    };
    auto flush_plain = [&](bool last) {
        if (plain.empty() && !last) return;
        append(deflate_piece(plain, last), crc_of(plain), plain.size());
        plain.clear();
    };
    // A text comes back for several pieces (one URI for many declarations, one tag
    // for many elements): its block, and a run of it shorter than a block, are
    // deflated once.
    std::map<std::pair<std::string, std::uint64_t>, std::pair<std::string, std::uint32_t>> runs;
    auto run_of = [&](const std::string& text, std::uint64_t times) -> const std::pair<std::string, std::uint32_t>& {
        auto found = runs.find({text, times});
        if (found != runs.end()) return found->second;
        std::string run;
        for (std::uint64_t i = 0; i < times; ++i) run += text;
        return runs.emplace(std::pair(text, times), std::pair(deflate_piece(run, false), crc_of(run))).first->second;
    };
    for (const auto& piece : pieces) {
        if (piece.text.empty() || piece.times == 0) continue;
        const std::uint64_t per_block = std::max<std::uint64_t>(1, kBlockBytes / piece.text.size());
        const std::uint64_t whole = piece.times / per_block, rest = piece.times % per_block;
        if (whole > 0) {
            const auto& block = run_of(piece.text, per_block);
            flush_plain(false);
            for (std::uint64_t i = 0; i < whole; ++i) append(block.first, block.second, per_block * piece.text.size());
        }
        if (rest * piece.text.size() >= kBlockBytes / 16) {
            const auto& run = run_of(piece.text, rest);
            flush_plain(false);
            append(run.first, run.second, rest * piece.text.size());
        } else {
            for (std::uint64_t i = 0; i < rest; ++i) plain += piece.text;
        }
        if (plain.size() >= kBlockBytes) flush_plain(false);
    }
    flush_plain(true);
    if (m.size >= (1ull << 32) || m.deflated.size() >= (1ull << 32))
        throw std::runtime_error("member " + m.name + " too large for plain ZIP");
    m.crc = static_cast<std::uint32_t>(crc);
    return m;
}

inline Member member(std::string name, std::string_view text) { return member(std::move(name), {{std::string(text)}}); }

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string le_bytes(std::uint64_t value, int bytes) {
    std::string out;
    put_le(out, value, bytes);
    return out;
}

// A ZIP package of deflated members, every one listed in the central directory.
inline void write_zip(const fs::path& path, const std::vector<Member>& members) {
    std::string file, directory;
    for (const auto& m : members) {
        std::string common;
        put_le(common, 20, 2);    // version needed
        put_le(common, 0, 2);     // flags
        put_le(common, 8, 2);     // deflate
        put_le(common, 0, 2);     // time
        put_le(common, 0x21, 2);  // 1980-01-01
        put_le(common, m.crc, 4);
        put_le(common, m.deflated.size(), 4);
        put_le(common, m.size, 4);
        put_le(common, m.name.size(), 2);
        put_le(common, 0, 2);  // extra
        put_le(directory, 0x02014b50, 4);
        put_le(directory, 20, 2);  // made by
        directory += common;
        put_le(directory, 0, 2);  // comment
        put_le(directory, 0, 2);  // disk
        put_le(directory, 0, 2);  // internal attributes
        put_le(directory, 0, 4);  // external attributes
        put_le(directory, file.size(), 4);
        directory += m.name;
        put_le(file, 0x04034b50, 4);
        file += common;
        file += m.name;
        file += m.deflated;
    }
    const std::size_t directory_at = file.size();
    file += directory;
    put_le(file, 0x06054b50, 4);
    put_le(file, 0, 4);  // disks
    put_le(file, members.size(), 2);
    put_le(file, members.size(), 2);
    put_le(file, directory.size(), 4);
    put_le(file, directory_at, 4);
    put_le(file, 0, 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
}

// `text` with `inserted` placed right after the first `marker` in it.
inline Pieces insert_after(std::string_view text, std::string_view marker, const Pieces& inserted) {
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) throw std::runtime_error("no " + std::string(marker) + " to insert after");
    Pieces out{{std::string(text.substr(0, at + marker.size()))}};
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.push_back({std::string(text.substr(at + marker.size()))});
    return out;
}

// An element of no namespace that no reader knows, nested `depth` levels deep.
inline Pieces nested(std::uint64_t depth) { return {{"<x>", depth}, {"</x>", depth}}; }

// --- xlsx ----------------------------------------------------------------------

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kPackageRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline std::string relationships(std::initializer_list<std::pair<std::string_view, std::string_view>> kinds) {
    std::string xml = "<Relationships xmlns=\"" + std::string(kPackageRelsNs) + "\">";
    int id = 0;
    for (const auto& [kind, target] : kinds)
        xml += "<Relationship Id=\"rId" + std::to_string(++id) + "\" Type=\"" + std::string(kRelType) +
               std::string(kind) + "\" Target=\"" + std::string(target) + "\"/>";
    return xml + "</Relationships>";
}

// The header row and one product with its brand, as inline strings.
constexpr std::string_view kXlsxRows =
    R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Código</t></is></c><c r="B1" t="inlineStr"><is><t>Descrição</t></is></c>)"
    R"(<c r="C1" t="inlineStr"><is><t>Marca</t></is></c></row>)"
    R"(<row r="2"><c r="A2" t="inlineStr"><is><t>C1</t></is></c><c r="B2" t="inlineStr"><is><t>Produto</t></is></c>)"
    R"(<c r="C2" t="inlineStr"><is><t>Acme</t></is></c></row>)";

inline std::string worksheet(std::string_view rows) {
    return "<worksheet xmlns=\"" + std::string(kMainNs) + "\"><sheetData>" + std::string(rows) +
           "</sheetData></worksheet>";
}

// A one-sheet xlsx, each part given as pieces; the shared strings and styles parts
// are left out while empty. By default the sheet holds kXlsxRows.
struct XlsxPackage {
    Pieces root_rels{{relationships({{"officeDocument", "xl/workbook.xml"}})}};
    Pieces workbook{{"<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" +
                     std::string(kRelType.substr(0, kRelType.size() - 1)) +
                     "\"><sheets><sheet name=\"Produtos\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"}};
    Pieces workbook_rels{{relationships(
        {{"worksheet", "worksheets/sheet1.xml"}, {"sharedStrings", "sharedStrings.xml"}, {"styles", "styles.xml"}})}};
    Pieces sheet{{worksheet(kXlsxRows)}};
    Pieces shared_strings;
    Pieces styles;

    void write(const fs::path& path) const {
        std::vector<Member> members = {member("_rels/.rels", root_rels), member("xl/workbook.xml", workbook),
                                       member("xl/_rels/workbook.xml.rels", workbook_rels),
                                       member("xl/worksheets/sheet1.xml", sheet)};
        if (!shared_strings.empty()) members.push_back(member("xl/sharedStrings.xml", shared_strings));
        if (!styles.empty()) members.push_back(member("xl/styles.xml", styles));
        write_zip(path, members);
    }
};

// The default sheet with `inside` after the product's row.
inline Pieces sheet_with(const Pieces& inside) {
    return insert_after(worksheet(kXlsxRows), "Acme</t></is></c></row>", inside);
}

// --- ods -----------------------------------------------------------------------

constexpr std::string_view kOdsHead =
    R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
    R"(<table:table table:name="Produtos">)";
constexpr std::string_view kOdsTail = "</table:table></office:spreadsheet></office:body></office:document-content>";

inline std::string ods_cell(std::string_view text) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + std::string(text) +
           "</text:p></table:table-cell>";
}

// The header row and one product with its brand.
inline std::string ods_rows() {
    return "<table:table-row>" + ods_cell("Código") + ods_cell("Descrição") + ods_cell("Marca") +
           "</table:table-row><table:table-row>" + ods_cell("C1") + ods_cell("Produto") + ods_cell("Acme") +
           "</table:table-row>";
}

// content.xml of one sheet: `rows`, then `inside` before the table ends.
inline Pieces ods_content(std::string_view rows, const Pieces& inside = {}) {
    Pieces out{{std::string(kOdsHead) + std::string(rows)}};
    out.insert(out.end(), inside.begin(), inside.end());
    out.push_back({std::string(kOdsTail)});
    return out;
}

inline void write_ods(const fs::path& path, const Pieces& content) {
    write_zip(path,
              {member("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), member("content.xml", content)});
}

// --- xlsb ----------------------------------------------------------------------

// A record's type and size, each in 7-bit groups.
inline std::string xlsb_head(std::uint32_t type, std::uint32_t size) {
    std::string out;
    if (type < 0x80) {
        out += static_cast<char>(type);
    } else {
        out += static_cast<char>((type & 0x7F) | 0x80);
        out += static_cast<char>(type >> 7);
    }
    do {
        const auto group = static_cast<char>(size & 0x7F);
        size >>= 7;
        out += static_cast<char>(group | (size ? 0x80 : 0));
    } while (size);
    return out;
}

inline std::string xlsb_record(std::uint32_t type, std::string_view body = {}) {
    return xlsb_head(type, static_cast<std::uint32_t>(body.size())) + std::string(body);
}

// An XLWideString of ASCII text.
inline std::string xlsb_text(std::string_view text) {
    std::string out = le_bytes(text.size(), 4);
    for (char c : text) out += std::string{c, '\0'};
    return out;
}

constexpr std::uint32_t kXlsbRow = 0, kXlsbCellText = 6, kXlsbCellShared = 7, kXlsbSharedString = 19, kXlsbSheet = 156;

inline std::string xlsb_row(std::uint32_t row) { return xlsb_record(kXlsbRow, le_bytes(row, 4)); }
inline std::string xlsb_cell(std::uint32_t col, std::string_view text) {
    return xlsb_record(kXlsbCellText, le_bytes(col, 4) + le_bytes(0, 4) + xlsb_text(text));
}

// The header row and one product with its brand (the binary format's texts in ASCII).
inline std::string xlsb_rows() {
    return xlsb_row(0) + xlsb_cell(0, "Codigo") + xlsb_cell(1, "Descricao") + xlsb_cell(2, "Marca") + xlsb_row(1) +
           xlsb_cell(0, "C1") + xlsb_cell(1, "Produto") + xlsb_cell(2, "Acme");
}

// A one-sheet xlsb, the sheet's and the shared strings' records given as pieces
// (no shared strings part while empty).
struct XlsbPackage {
    Pieces sheet{{xlsb_rows()}};
    Pieces shared_strings;

    void write(const fs::path& path) const {
        std::vector<Member> members = {
            member("_rels/.rels", relationships({{"officeDocument", "xl/workbook.bin"}})),
            member("xl/workbook.bin", xlsb_record(kXlsbSheet, le_bytes(0, 4) + le_bytes(1, 4) + xlsb_text("rId1") +
                                                                  xlsb_text("Produtos"))),
            member("xl/_rels/workbook.bin.rels",
                   relationships({{"worksheet", "worksheets/sheet1.bin"}, {"sharedStrings", "sharedStrings.bin"}})),
            member("xl/worksheets/sheet1.bin", sheet)};
        if (!shared_strings.empty()) members.push_back(member("xl/sharedStrings.bin", shared_strings));
        write_zip(path, members);
    }
};

// --- The shapes ----------------------------------------------------------------

// An unknown element nested `depth` deep in sheetData, after the product.
inline void write_deep_xlsx(const fs::path& path, std::uint64_t depth) {
    XlsxPackage package;
    package.sheet = sheet_with(nested(depth));
    package.write(path);
}

// The same in the sheet of an ods.
inline void write_deep_ods(const fs::path& path, std::uint64_t depth) {
    write_ods(path, ods_content(ods_rows(), nested(depth)));
}

// `levels` nested elements in sheetData, each declaring `per_level` prefixes of its
// own, every one bound to a URI of "urn:" and `uri_letters` letters.
inline void write_long_namespaces_xlsx(const fs::path& path, std::uint64_t levels, std::uint64_t per_level,
                                       std::uint64_t uri_letters) {
    Pieces inside;
    for (std::uint64_t level = 0, prefix = 0; level < levels; ++level) {
        inside.push_back({"<x"});
        for (std::uint64_t k = 0; k < per_level; ++k, ++prefix) {
            inside.push_back({" xmlns:p" + std::to_string(prefix) + "=\"urn:"});
            inside.push_back({"u", uri_letters});
            inside.push_back({"\""});
        }
        inside.push_back({">"});
    }
    inside.push_back({"</x>", levels});
    XlsxPackage package;
    package.sheet = sheet_with(inside);
    package.write(path);
}

// `tags` empty elements in sheetData, each `tag_bytes` long from "<" to ">" with one
// attribute that no reader looks at.
inline void write_long_tags_xlsx(const fs::path& path, std::uint64_t tags, std::uint64_t tag_bytes) {
    const std::string head = "<x a=\"", tail = "\"/>";
    XlsxPackage package;
    package.sheet = sheet_with({{head + std::string(tag_bytes - head.size() - tail.size(), 'v') + tail, tags}});
    package.write(path);
}

// Cell B2 of an xlsb as a text record of `units` UTF-16 units: "A" each, or a CJK
// character each (three bytes of UTF-8 for two in the record).
inline void write_xlsb_long_text(const fs::path& path, std::uint64_t units, bool cjk) {
    const std::uint64_t body = 12 + 2 * units;
    XlsbPackage package;
    package.sheet = {{xlsb_row(0) + xlsb_cell(0, "Codigo") + xlsb_cell(1, "Descricao") + xlsb_row(1) +
                      xlsb_cell(0, "C1") + xlsb_head(kXlsbCellText, static_cast<std::uint32_t>(body)) + le_bytes(1, 4) +
                      le_bytes(0, 4) + le_bytes(units, 4)},
                     {cjk ? std::string("\x2d\x4e", 2) : std::string("A\0", 2), units}};
    package.write(path);
}

// `records` records of a type no reader uses, of `body_bytes` zeros each, in the
// sheet after the product.
inline void write_xlsb_unused_records(const fs::path& path, std::uint64_t records, std::uint64_t body_bytes) {
    constexpr std::uint32_t kUnused = 2047;
    XlsbPackage package;
    package.sheet = {{xlsb_rows()}};
    for (std::uint64_t i = 0; i < records; ++i) {
        package.sheet.push_back({xlsb_head(kUnused, static_cast<std::uint32_t>(body_bytes))});
        package.sheet.push_back({std::string(1, '\0'), body_bytes});
    }
    package.write(path);
}

// An xlsb of `count` shared strings: the two headers, the rest empty; the header row
// refers to the first two.
inline void write_xlsb_empty_strings(const fs::path& path, std::uint64_t count) {
    auto item = [](std::string_view text) {
        return xlsb_record(kXlsbSharedString, std::string(1, '\0') + xlsb_text(text));
    };
    auto shared = [](std::uint32_t col, std::uint32_t index) {
        return xlsb_record(kXlsbCellShared, le_bytes(col, 4) + le_bytes(0, 4) + le_bytes(index, 4));
    };
    XlsbPackage package;
    package.sheet = {{xlsb_row(0) + shared(0, 0) + shared(1, 1)}};
    package.shared_strings = {{item("Codigo") + item("Descricao")}, {item(""), count - 2}};
    package.write(path);
}

// An ods whose second row, repeated twice, is one text cell repeated over `columns`.
inline void write_ods_far_repeat(const fs::path& path, std::uint64_t columns) {
    const std::string rows = "<table:table-row>" + ods_cell("Código") + ods_cell("Descrição") +
                             "</table:table-row><table:table-row table:number-rows-repeated=\"2\">"
                             "<table:table-cell table:number-columns-repeated=\"" +
                             std::to_string(columns) +
                             "\" office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>";
    write_ods(path, ods_content(rows));
}

// A compound file header whose sector size is none the format knows, the rest of
// the file's `file_bytes` left as a hole (no disk).
inline void write_xls_bad_sector_size(const fs::path& path, std::uint64_t file_bytes) {
    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');  // class id
    header += le_bytes(0x3E, 2) + le_bytes(3, 2) + le_bytes(0xFFFE, 2);
    header += le_bytes(16, 2) + le_bytes(6, 2);  // sectors of 64 KiB: unknown
    header.resize(512, '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
    fs::resize_file(path, file_bytes);
}

// A cell in a third row whose reference is `letters` letters long.
inline void write_long_reference_xlsx(const fs::path& path, std::uint64_t letters) {
    XlsxPackage package;
    package.sheet =
        sheet_with({{"<row r=\"3\"><c r=\""}, {"A", letters}, {"\" t=\"inlineStr\"><is><t>x</t></is></c></row>"}});
    package.write(path);
}

// A sheet whose root declares `prefixes` prefixes, all of one length so that no
// comparison stops at the length, of which sheetData uses the first eight in turn
// for `names` unknown elements.
inline void write_many_prefixes_xlsx(const fs::path& path, std::uint64_t prefixes, std::uint64_t names) {
    auto prefix = [](std::uint64_t k) {
        std::string digits = std::to_string(k);
        return "namespace_prefix_" + std::string(12 - std::min<std::size_t>(12, digits.size()), '0') + digits;
    };
    std::string root = "<worksheet xmlns=\"" + std::string(kMainNs) + "\"";
    for (std::uint64_t k = 0; k < prefixes; ++k) root += " xmlns:" + prefix(k) + "=\"urn:" + prefix(k) + "\"";
    std::string eight;
    for (int k = 0; k < 8; ++k) eight += "<" + prefix(k) + ":x/>";
    XlsxPackage package;
    package.sheet = {
        {root + "><sheetData>" + std::string(kXlsxRows)}, {eight, names / 8}, {"</sheetData></worksheet>"}};
    package.write(path);
}

}  // namespace test_support::hostile
