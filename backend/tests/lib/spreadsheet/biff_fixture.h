// A small BIFF writer for the tests: the records of BIFF5 and BIFF8 workbooks
// (globals, formats, shared strings with CONTINUE records, cells), the workbook
// stream with its sheets, and a compound file of 512-byte sectors around it
// under any stream name. biff8_workbook writes a whole one-sheet workbook.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sheet_test {

namespace biff {

enum class Version { biff5, biff8 };

inline void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string record(std::uint16_t type, const std::string& body) {
    std::string out;
    put(out, type, 2);
    put(out, body.size(), 2);
    return out + body;
}

// A text as the version writes it: BIFF8 a count, the flag byte of one-byte
// (Latin-1) characters and the bytes; BIFF5 a count and the bytes (in the code page).
inline std::string text(Version version, const std::string& bytes, int count_bytes) {
    std::string out;
    put(out, bytes.size(), count_bytes);
    if (version == Version::biff8) out += '\0';
    return out + bytes;
}

inline std::string bof(Version version, std::uint16_t kind) {
    std::string body;
    put(body, version == Version::biff8 ? 0x0600 : 0x0500, 2);
    put(body, kind, 2);
    put(body, 0x0DBB, 2);
    put(body, 0x07CC, 2);
    if (version == Version::biff8) {
        put(body, 0, 4);
        put(body, 0x06, 4);
    }
    return record(0x0809, body);
}

inline std::string cell_head(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
    std::string out;
    put(out, row, 2);
    put(out, col, 2);
    put(out, xf, 2);
    return out;
}

inline std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// --- cells ---
inline std::string number(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value) {
    std::string body = cell_head(row, col, xf);
    put(body, bits_of(value), 8);
    return record(0x0203, body);
}
inline std::string rk(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t value) {
    std::string body = cell_head(row, col, xf);
    put(body, value, 4);
    return record(0x027E, body);
}
// RK values of consecutive cells from first_col, each with its XF.
inline std::string mulrk(std::uint16_t row, std::uint16_t first_col,
                         const std::vector<std::pair<std::uint16_t, std::uint32_t>>& values) {
    std::string body;
    put(body, row, 2);
    put(body, first_col, 2);
    for (const auto& [xf, value] : values) {
        put(body, xf, 2);
        put(body, value, 4);
    }
    put(body, first_col + values.size() - 1, 2);
    return record(0x00BD, body);
}
inline std::string mulblank(std::uint16_t row, std::uint16_t first_col, std::uint16_t last_col) {
    std::string body;
    put(body, row, 2);
    put(body, first_col, 2);
    for (std::uint32_t c = first_col; c <= last_col; ++c) put(body, 15, 2);
    put(body, last_col, 2);
    return record(0x00BE, body);
}
inline std::string blank(std::uint16_t row, std::uint16_t col) { return record(0x0201, cell_head(row, col, 15)); }
inline std::string label_sst(std::uint16_t row, std::uint16_t col, std::uint32_t index) {
    std::string body = cell_head(row, col, 15);
    put(body, index, 4);
    return record(0x00FD, body);
}
inline std::string label(Version version, std::uint16_t row, std::uint16_t col, const std::string& bytes) {
    return record(0x0204, cell_head(row, col, 15) + text(version, bytes, 2));
}
inline std::string boolerr(std::uint16_t row, std::uint16_t col, std::uint8_t value, bool is_error) {
    std::string body = cell_head(row, col, 15);
    put(body, value, 1);
    put(body, is_error ? 1 : 0, 1);
    return record(0x0205, body);
}
// A formula cell with its cached result (8 bytes) and the formula `=1` after it.
inline std::string formula(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint64_t result) {
    std::string body = cell_head(row, col, xf);
    put(body, result, 8);
    put(body, 0, 2);
    put(body, 0, 4);
    put(body, 3, 2);
    body += std::string("\x1E\x01\x00", 3);
    return record(0x0006, body);
}
// Results that are no number: 0 text (a STRING record follows), 1 boolean, 2 error, 3 empty text.
inline std::uint64_t special_result(std::uint8_t kind, std::uint8_t value) {
    return kind | (std::uint64_t{value} << 16) | (std::uint64_t{0xFFFF} << 48);
}
inline std::string string_result(Version version, const std::string& bytes) {
    return record(0x0207, text(version, bytes, 2));
}

// --- globals ---
inline std::string codepage(std::uint16_t page) {
    std::string body;
    put(body, page, 2);
    return record(0x0042, body);
}
inline std::string date1904() { return record(0x0022, std::string("\x01\x00", 2)); }
// An XOR-obfuscation FILEPASS record (BIFF8 names the method first).
inline std::string filepass(Version version = Version::biff8) {
    const std::string key_and_verifier("\x34\x12\x78\x56", 4);
    return record(0x002F, (version == Version::biff8 ? std::string(2, '\0') : std::string()) + key_and_verifier);
}
inline std::string format(Version version, std::uint16_t id, const std::string& code) {
    std::string body;
    put(body, id, 2);
    return record(0x041E, body + text(version, code, version == Version::biff8 ? 2 : 1));
}
inline std::string xf(std::uint16_t format_id) {
    std::string body;
    put(body, 0, 2);
    put(body, format_id, 2);
    put(body, 0xFFF5, 2);
    return record(0x00E0, body + std::string(14, '\0'));
}
// The 16 XF records every workbook begins with (cells use XF 15).
inline std::string default_xfs() {
    std::string out;
    for (int i = 0; i < 16; ++i) out += xf(0);
    return out;
}
// The shared strings (Latin-1). With split_at set, the record ends after that many
// characters of string `split_string`, and a CONTINUE record carries the rest of
// it in UTF-16 (its own flag byte first) and the strings after it.
inline std::string sst(const std::vector<std::string>& strings, std::size_t split_string = SIZE_MAX,
                       std::size_t split_at = 0) {
    std::string body, more;
    put(body, strings.size(), 4);
    put(body, strings.size(), 4);
    for (std::size_t i = 0; i < strings.size(); ++i) {
        std::string& out = i > split_string ? more : body;
        if (i != split_string) {
            out += text(Version::biff8, strings[i], 2);
            continue;
        }
        put(body, strings[i].size(), 2);
        body += '\0';
        body += strings[i].substr(0, split_at);
        more += '\x01';
        for (unsigned char c : strings[i].substr(split_at)) put(more, c, 2);
    }
    return record(0x00FC, body) + (split_string < strings.size() ? record(0x003C, more) : "");
}

struct Sheet {
    std::string name;       // in the version's text form's bytes
    std::string cells;      // the records between the sheet's BOF and EOF
    std::uint8_t type = 0;  // 0 worksheet, 2 chart
};

// The workbook stream: BOF, `globals`, the sheets' entries, EOF, then each sheet.
inline std::string stream(Version version, const std::string& globals, const std::vector<Sheet>& sheets) {
    auto head = [&](const std::vector<std::uint32_t>& offsets) {
        std::string out = bof(version, 0x0005) + globals;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            std::string body;
            put(body, offsets[i], 4);
            put(body, 0, 1);
            put(body, sheets[i].type, 1);
            out += record(0x0085, body + text(version, sheets[i].name, 1));
        }
        return out + record(0x000A, "");
    };
    std::vector<std::uint32_t> offsets(sheets.size());
    std::string out = head(offsets);  // as long as the final one
    std::string body;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        offsets[i] = static_cast<std::uint32_t>(out.size() + body.size());
        body += bof(version, sheets[i].type == 2 ? 0x0020 : 0x0010) + sheets[i].cells + record(0x000A, "");
    }
    return head(offsets) + body;
}

// A compound file of 512-byte sectors holding `stream` under `name`: header, FAT
// sectors, one directory sector, then the stream's sectors. A stream under 4096
// bytes is padded to that size, so it lives in ordinary sectors, unless
// `in_mini_stream` keeps it in the mini stream as writers do (a mini FAT sector
// before the root entry's sectors).
inline std::string compound_file(std::string stream, const std::string& name = "Workbook",
                                 bool in_mini_stream = false) {
    const std::uint32_t end_of_chain = 0xFFFFFFFE, free_sector = 0xFFFFFFFF, no_stream = 0xFFFFFFFF;
    const bool mini = in_mini_stream && stream.size() < 4096;
    if (!mini && stream.size() < 4096) stream.resize(4096, '\0');
    std::string data = stream;
    if (mini) data.resize((stream.size() + 63) / 64 * 64, '\0');
    const std::uint32_t data_sectors = static_cast<std::uint32_t>((data.size() + 511) / 512);
    const std::uint32_t mini_fat_sectors = mini ? 1 : 0;
    std::uint32_t fat_sectors = 1;
    while (fat_sectors * 128 < fat_sectors + 1 + mini_fat_sectors + data_sectors) ++fat_sectors;
    const std::uint32_t directory_sector = fat_sectors, first_data_sector = fat_sectors + 1 + mini_fat_sectors;

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');
    put(header, 0x003E, 2);
    put(header, 0x0003, 2);
    put(header, 0xFFFE, 2);
    put(header, 9, 2);
    put(header, 6, 2);
    header += std::string(6, '\0');
    put(header, 0, 4);  // directory sectors (always 0 in version 3)
    put(header, fat_sectors, 4);
    put(header, directory_sector, 4);
    put(header, 0, 4);
    put(header, 4096, 4);
    put(header, mini ? directory_sector + 1 : end_of_chain, 4);
    put(header, mini_fat_sectors, 4);
    put(header, end_of_chain, 4);  // no DIFAT sectors
    put(header, 0, 4);
    for (std::uint32_t i = 0; i < fat_sectors; ++i) put(header, i, 4);
    while (header.size() < 512) put(header, free_sector, 4);

    std::string fat;
    for (std::uint32_t i = 0; i < fat_sectors; ++i) put(fat, 0xFFFFFFFD, 4);
    put(fat, end_of_chain, 4);
    if (mini) put(fat, end_of_chain, 4);
    for (std::uint32_t i = 0; i < data_sectors; ++i)
        put(fat, i + 1 < data_sectors ? first_data_sector + i + 1 : end_of_chain, 4);
    while (fat.size() < 512 * fat_sectors) put(fat, free_sector, 4);

    std::string mini_fat;
    if (mini) {
        const std::uint32_t mini_sectors = static_cast<std::uint32_t>(data.size() / 64);
        for (std::uint32_t i = 0; i < mini_sectors; ++i) put(mini_fat, i + 1 < mini_sectors ? i + 1 : end_of_chain, 4);
        while (mini_fat.size() < 512) put(mini_fat, free_sector, 4);
    }

    auto entry = [&](const std::string& entry_name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        std::string out;
        for (char c : entry_name) put(out, static_cast<unsigned char>(c), 2);
        out.resize(64, '\0');
        put(out, entry_name.empty() ? 0 : 2 * (entry_name.size() + 1), 2);
        put(out, type, 1);
        put(out, 1, 1);  // black
        put(out, no_stream, 4);
        put(out, no_stream, 4);
        put(out, child, 4);
        out += std::string(36, '\0');
        put(out, start, 4);
        put(out, size, 8);
        return out;
    };
    const auto stream_size = static_cast<std::uint32_t>(stream.size());
    std::string directory = entry("Root Entry", 5, 1, mini ? first_data_sector : end_of_chain,
                                  mini ? static_cast<std::uint32_t>(data.size()) : 0) +
                            entry(name, 2, no_stream, mini ? 0 : first_data_sector, stream_size) +
                            entry("", 0, no_stream, 0, 0) + entry("", 0, no_stream, 0, 0);

    std::string file = header + fat + directory + mini_fat + data;
    file.resize(512 * (1 + first_data_sector + data_sectors), '\0');
    return file;
}

}  // namespace biff

struct BiffCell {
    enum Kind { number, text, boolean, error } kind;
    std::uint16_t row, col;
    double number_value = 0;
    std::string text_value;  // Latin-1
    std::uint8_t code = 0;   // boolean 0/1 or error code
};

// One BIFF8 sheet of number, shared string and BOOLERR cells in a compound file.
inline std::string biff8_workbook(const std::string& sheet_name, const std::vector<BiffCell>& cells) {
    std::vector<std::string> strings;
    std::string records;
    for (const auto& cell : cells) {
        switch (cell.kind) {
            case BiffCell::number: records += biff::number(cell.row, cell.col, 15, cell.number_value); break;
            case BiffCell::text:
                records += biff::label_sst(cell.row, cell.col, static_cast<std::uint32_t>(strings.size()));
                strings.push_back(cell.text_value);
                break;
            case BiffCell::boolean:
            case BiffCell::error:
                records += biff::boolerr(cell.row, cell.col, cell.code, cell.kind == BiffCell::error);
                break;
        }
    }
    const std::string globals = biff::codepage(0x04B0) + biff::default_xfs() + biff::sst(strings);
    return biff::compound_file(biff::stream(biff::Version::biff8, globals, {{sheet_name, records}}));
}

}  // namespace sheet_test
