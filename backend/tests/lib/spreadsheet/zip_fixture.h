// Small workbooks made by the tests: a ZIP package from named parts, and a
// minimal one-sheet xlsx whose cells are inline strings.
#pragma once

#include "common/hostile_workbooks.h"
#include "common/isolation.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sheet_test {

namespace fs = std::filesystem;
using test_support::make_temp_dir;

using Parts = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const fs::path& path, const Parts& parts) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& [name, bytes] : parts) {
        // libzip reads the buffer at close time, which `parts` outlives; a copy handed over
        // to be freed leaked when the part was empty.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

// Rewrites the uncompressed size that both headers of a stored part declare, as a
// damaged or hostile package would.
inline void declare_size(const fs::path& path, const std::string& part, std::uint32_t size) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto patch = [&](const std::string& signature, std::size_t name_length_at, std::size_t name_at,
                     std::size_t size_at) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
            if (bytes.compare(at + name_at, u16(at + name_length_at), part) != 0 ||
                u16(at + name_length_at) != part.size())
                continue;
            for (int i = 0; i < 4; ++i) bytes[at + size_at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        }
    };
    patch(std::string("PK\x03\x04", 4), 26, 30, 22);
    patch(std::string("PK\x01\x02", 4), 28, 46, 24);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

inline std::string column_name(std::size_t col) {
    std::string name;
    for (++col; col > 0; col = (col - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (col - 1) % 26));
    return name;
}

// The parts of an xlsx with one sheet "Planilha1" whose XML is given whole.
inline Parts xlsx_parts(const std::string& sheet_xml) {
    return {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Planilha1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet_xml},
    };
}

// Sheet XML from rows of texts (empty texts write no cell), all inline strings.
inline std::string sheet_xml(const std::vector<std::vector<std::string>>& rows) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        xml += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c].empty()) continue;
            xml += "<c r=\"" + column_name(c) + std::to_string(r + 1) +
                   "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xml_escape(rows[r][c]) + "</t></is></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

inline void write_xlsx(const fs::path& path, const std::vector<std::vector<std::string>>& rows) {
    write_zip(path, xlsx_parts(sheet_xml(rows)));
}

// Binary OOXML records (a type and a size in 7-bit groups, then the body), little-endian
// values and ASCII XLWideStrings.
using test_support::hostile::le_bytes;
using test_support::hostile::xlsb_record;
using test_support::hostile::xlsb_text;

// The parts of an xlsb with one sheet "Planilha1" and a styles part, both given
// as their records.
inline Parts xlsb_parts(const std::string& sheet_records, const std::string& styles_records) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    return {
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")" +
             rel + R"(officeDocument" Target="xl/workbook.bin"/></Relationships>)"},
        {"xl/workbook.bin",
         xlsb_record(156, le_bytes(0, 4) + le_bytes(1, 4) + xlsb_text("rId1") + xlsb_text("Planilha1"))},
        {"xl/_rels/workbook.bin.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")" +
             rel + R"(worksheet" Target="worksheets/sheet1.bin"/><Relationship Id="rId2" Type=")" + rel +
             R"(styles" Target="styles.bin"/></Relationships>)"},
        {"xl/worksheets/sheet1.bin", sheet_records},
        {"xl/styles.bin", styles_records},
    };
}

}  // namespace sheet_test
