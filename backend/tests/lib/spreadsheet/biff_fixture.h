// A minimal BIFF8 workbook written by the tests: one sheet of number, shared
// string and BOOLERR cells in a compound file of 512-byte sectors.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sheet_test {

struct BiffCell {
    enum Kind { number, text, boolean, error } kind;
    std::uint16_t row, col;
    double number_value = 0;
    std::string text_value;  // Latin-1
    std::uint8_t code = 0;   // boolean 0/1 or error code
};

namespace biff_detail {

inline void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void record(std::string& out, std::uint16_t type, const std::string& body) {
    put(out, type, 2);
    put(out, body.size(), 2);
    out += body;
}

inline std::string bof(std::uint16_t kind) {
    std::string body;
    put(body, 0x0600, 2);
    put(body, kind, 2);
    put(body, 0x0DBB, 2);
    put(body, 0x07CC, 2);
    put(body, 0, 4);
    put(body, 0x06, 4);
    return body;
}

inline std::string short_string(const std::string& text, int count_bytes) {
    std::string out;
    put(out, text.size(), count_bytes);
    out += '\0';  // compressed: one byte a character
    return out + text;
}

// The Workbook stream: globals (one XF, the shared strings, the sheet's entry), then the sheet.
inline std::string workbook_stream(const std::string& sheet_name, const std::vector<BiffCell>& cells) {
    std::vector<std::string> strings;
    for (const auto& cell : cells)
        if (cell.kind == BiffCell::text) strings.push_back(cell.text_value);
    std::string sst;
    put(sst, strings.size(), 4);
    put(sst, strings.size(), 4);
    for (const auto& text : strings) sst += short_string(text, 2);

    std::string xf;
    put(xf, 0, 2);
    put(xf, 0, 2);
    put(xf, 0xFFF5, 2);
    xf += std::string(14, '\0');

    auto globals = [&](std::uint32_t sheet_offset) {
        std::string out;
        record(out, 0x0809, bof(0x0005));
        record(out, 0x0042, std::string("\xB0\x04", 2));  // code page: UTF-16
        for (int i = 0; i < 16; ++i) record(out, 0x00E0, xf);
        std::string sheet;
        put(sheet, sheet_offset, 4);
        put(sheet, 0, 2);
        sheet += short_string(sheet_name, 1);
        record(out, 0x0085, sheet);
        record(out, 0x00FC, sst);
        record(out, 0x000A, "");
        return out;
    };
    const std::string probe = globals(0);
    std::string stream = globals(static_cast<std::uint32_t>(probe.size()));

    std::uint16_t rows = 0, cols = 0;
    for (const auto& cell : cells) {
        rows = std::max<std::uint16_t>(rows, cell.row + 1);
        cols = std::max<std::uint16_t>(cols, cell.col + 1);
    }
    record(stream, 0x0809, bof(0x0010));
    std::string dims;
    put(dims, 0, 4);
    put(dims, rows, 4);
    put(dims, 0, 2);
    put(dims, cols, 2);
    put(dims, 0, 2);
    record(stream, 0x0200, dims);
    std::uint32_t next_string = 0;
    for (const auto& cell : cells) {
        std::string body;
        put(body, cell.row, 2);
        put(body, cell.col, 2);
        put(body, 15, 2);  // the default cell XF
        switch (cell.kind) {
            case BiffCell::number: {
                std::uint64_t bits;
                std::memcpy(&bits, &cell.number_value, sizeof bits);
                put(body, bits, 8);
                record(stream, 0x0203, body);
                break;
            }
            case BiffCell::text:
                put(body, next_string++, 4);
                record(stream, 0x00FD, body);
                break;
            case BiffCell::boolean:
            case BiffCell::error:
                put(body, cell.code, 1);
                put(body, cell.kind == BiffCell::error ? 1 : 0, 1);
                record(stream, 0x0205, body);
                break;
        }
    }
    record(stream, 0x000A, "");
    // Past the mini-stream cut-off, so the stream lives in ordinary sectors.
    if (stream.size() < 4096) stream.resize(4096, '\0');
    return stream;
}

}  // namespace biff_detail

// The whole compound file: header, one FAT sector, one directory sector, the stream.
inline std::string biff8_workbook(const std::string& sheet_name, const std::vector<BiffCell>& cells) {
    using biff_detail::put;
    const std::string stream = biff_detail::workbook_stream(sheet_name, cells);
    const std::uint32_t stream_sectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
    const std::uint32_t end_of_chain = 0xFFFFFFFE, free_sector = 0xFFFFFFFF, no_stream = 0xFFFFFFFF;

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');
    put(header, 0x003E, 2);
    put(header, 0x0003, 2);
    put(header, 0xFFFE, 2);
    put(header, 9, 2);
    put(header, 6, 2);
    header += std::string(6, '\0');
    put(header, 0, 4);  // directory sectors (always 0 in version 3)
    put(header, 1, 4);  // FAT sectors
    put(header, 1, 4);  // first directory sector
    put(header, 0, 4);
    put(header, 4096, 4);
    put(header, end_of_chain, 4);  // no mini FAT
    put(header, 0, 4);
    put(header, end_of_chain, 4);  // no DIFAT sectors
    put(header, 0, 4);
    put(header, 0, 4);  // the FAT is sector 0
    while (header.size() < 512) put(header, free_sector, 4);

    std::string fat;
    put(fat, 0xFFFFFFFD, 4);
    put(fat, end_of_chain, 4);
    for (std::uint32_t i = 0; i < stream_sectors; ++i) put(fat, i + 1 < stream_sectors ? 3 + i : end_of_chain, 4);
    while (fat.size() < 512) put(fat, free_sector, 4);

    auto entry = [&](const std::string& name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        std::string out;
        for (char c : name) put(out, static_cast<unsigned char>(c), 2);
        out.resize(64, '\0');
        put(out, name.empty() ? 0 : 2 * (name.size() + 1), 2);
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
    std::string directory = entry("Root Entry", 5, 1, end_of_chain, 0) +
                            entry("Workbook", 2, no_stream, 2, static_cast<std::uint32_t>(stream.size())) +
                            entry("", 0, no_stream, 0, 0) + entry("", 0, no_stream, 0, 0);

    std::string file = header + fat + directory + stream;
    file.resize(512 * (3 + stream_sectors), '\0');
    return file;
}

}  // namespace sheet_test
