// The workbook readers' bounds against hostile files, and the OpenDocument import
// against the XML workbook of the same sheet. Each import runs in a process of its
// own (this program again, with --import), timed and measured at its peak resident
// set.
//
// - One-cell bombs, a few MiB on disk whose one text inflates to 3 GiB: an inline
//   string of an xlsx, one shared string of an xlsx, one paragraph of an ods. Each
//   must be refused, fast and far below the sheet's text bound.
// - 511 MiB of zero bytes named .xls (sparse, so it costs no disk): refused from
//   its header.
// - The same sheet of 100,000 products as an ods and as an xlsx of inline strings.
//
// The files are made at run time in a folder of their own, removed at the end.
//
//   reader_bounds_bench [--repetitions N] [--keep DIR]
//   reader_bounds_bench --import WORKBOOK DB    (one import, the figure's subject)
#include "import_child.h"
#include "process_bench.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBombTextBytes = 3ull << 30;
constexpr std::size_t kUnitBytes = 1 << 20;
constexpr long kSheetRows = 100'000;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "reader_bounds_bench: %s\n", what.c_str());
    std::exit(1);
}

// Raw deflate of `data` by a compressor of its own, ended by a full flush (or, for
// the last piece, the final block): pieces so made follow one another as one stream.
std::string deflate_piece(std::string_view data, bool last) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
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

// One member of a ZIP package: its deflated bytes, their CRC and unpacked size.
struct Member {
    std::string name;
    std::string deflated;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

Member member(std::string name, std::string_view text) {
    return {std::move(name), deflate_piece(text, true),
            static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()))),
            text.size()};
}

// `head`, then `bytes` of the letter x, then `tail`: the repeated MiB of x deflates
// to the same bytes every time, so gigabytes cost kilobytes to make.
Member bomb_member(std::string name, std::string_view head, std::uint64_t bytes, std::string_view tail) {
    const std::string unit_text(kUnitBytes, 'x');
    const std::string unit = deflate_piece(unit_text, false);
    const uLong unit_crc = crc32(0, reinterpret_cast<const Bytef*>(unit_text.data()), kUnitBytes);
    Member m{std::move(name), deflate_piece(head, false), 0, head.size()};
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
    for (std::uint64_t done = 0; done < bytes; done += kUnitBytes) {
        m.deflated += unit;
        crc = crc32_combine(crc, unit_crc, static_cast<z_off_t>(kUnitBytes));
    }
    m.size += bytes / kUnitBytes * kUnitBytes;
    m.deflated += deflate_piece(tail, true);
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size())),
                        static_cast<z_off_t>(tail.size()));
    m.size += tail.size();
    m.crc = static_cast<std::uint32_t>(crc);
    return m;
}

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A ZIP package of deflated members (each under 4 GiB unpacked, so without ZIP64).
void write_zip(const fs::path& path, const std::vector<Member>& members) {
    std::string file, directory;
    for (const auto& m : members) {
        if (m.size >= (1ull << 32) || m.deflated.size() >= (1ull << 32)) fail("member too large for plain ZIP");
        std::string common;
        put(common, 20, 2);    // version needed
        put(common, 0, 2);     // flags
        put(common, 8, 2);     // deflate
        put(common, 0, 2);     // time
        put(common, 0x21, 2);  // 1980-01-01
        put(common, m.crc, 4);
        put(common, m.deflated.size(), 4);
        put(common, m.size, 4);
        put(common, m.name.size(), 2);
        put(common, 0, 2);  // extra
        put(directory, 0x02014b50, 4);
        put(directory, 20, 2);  // made by
        directory += common;
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, file.size(), 4);
        directory += m.name;
        put(file, 0x04034b50, 4);
        file += common;
        file += m.name;
        file += m.deflated;
    }
    const std::size_t directory_at = file.size();
    file += directory;
    put(file, 0x06054b50, 4);
    put(file, 0, 4);  // disks
    put(file, members.size(), 2);
    put(file, members.size(), 2);
    put(file, directory.size(), 4);
    put(file, directory_at, 4);
    put(file, 0, 2);
    std::ofstream(path, std::ios::binary) << file;
}

constexpr std::string_view kMainNs = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
constexpr std::string_view kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The package members of an xlsx besides its sheet and shared strings.
std::vector<Member> xlsx_frame(bool shared) {
    const std::string root_rels =
        std::string(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)") +
        R"(<Relationship Id="rId1" Type=")" + std::string(kRelType) +
        R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    const std::string workbook = "<workbook " + std::string(kMainNs) +
                                 R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                                 R"(<sheets><sheet name="Produtos" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                       R"(<Relationship Id="rId1" Type=")" +
                       std::string(kRelType) + R"(worksheet" Target="worksheets/sheet1.xml"/>)";
    if (shared)
        rels += R"(<Relationship Id="rId2" Type=")" + std::string(kRelType) +
                R"(sharedStrings" Target="sharedStrings.xml"/>)";
    rels += "</Relationships>";
    return {member("_rels/.rels", root_rels), member("xl/workbook.xml", workbook),
            member("xl/_rels/workbook.xml.rels", rels)};
}

std::string worksheet(std::string_view rows) {
    return "<worksheet " + std::string(kMainNs) + "><sheetData>" + std::string(rows) + "</sheetData></worksheet>";
}

constexpr std::string_view kHeaderCells =
    R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Código</t></is></c><c r="B1" t="inlineStr"><is><t>Descrição</t></is></c></row>)";

void write_inline_bomb(const fs::path& path) {
    auto members = xlsx_frame(false);
    const std::string head = "<worksheet " + std::string(kMainNs) + "><sheetData>" + std::string(kHeaderCells) +
                             R"(<row r="2"><c r="A2" t="inlineStr"><is><t>C1</t></is></c>)"
                             R"(<c r="B2" t="inlineStr"><is><t>)";
    members.push_back(
        bomb_member("xl/worksheets/sheet1.xml", head, kBombTextBytes, "</t></is></c></row></sheetData></worksheet>"));
    write_zip(path, members);
}

void write_shared_bomb(const fs::path& path) {
    auto members = xlsx_frame(true);
    members.push_back(
        member("xl/worksheets/sheet1.xml",
               worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                         R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="s"><v>3</v></c></row>)")));
    members.push_back(bomb_member(
        "xl/sharedStrings.xml",
        "<sst " + std::string(kMainNs) + "><si><t>Código</t></si><si><t>Descrição</t></si><si><t>C1</t></si><si><t>",
        kBombTextBytes, "</t></si></sst>"));
    write_zip(path, members);
}

constexpr std::string_view kOdsHead =
    R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
    R"(<table:table table:name="Produtos">)";
constexpr std::string_view kOdsTail = "</table:table></office:spreadsheet></office:body></office:document-content>";

std::string ods_cell(std::string_view text) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + std::string(text) +
           "</text:p></table:table-cell>";
}

void write_ods_bomb(const fs::path& path) {
    const std::string head = std::string(kOdsHead) + "<table:table-row>" + ods_cell("Código") + ods_cell("Descrição") +
                             "</table:table-row><table:table-row>" + ods_cell("C1") +
                             "<table:table-cell office:value-type=\"string\"><text:p>";
    write_zip(path, {member("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
                     bomb_member("content.xml", head, kBombTextBytes,
                                 "</text:p></table:table-cell></table:table-row>" + std::string(kOdsTail))});
}

// 511 MiB of zeros, sparse.
void write_zero_xls(const fs::path& path) {
    std::ofstream(path, std::ios::binary).flush();
    fs::resize_file(path, 511ull << 20);
}

// The texts of product row i: code, description, brand, group, make, vehicles, OEM, EAN.
std::vector<std::string> product_texts(long i) {
    return {"P" + std::to_string(500'000 + i),
            "PASTILHA DE FREIO " + std::to_string(i % 4'000),
            "Marca " + std::to_string(i % 200),
            i % 2 ? "FREIOS" : "FILTROS",
            i % 3 ? "VW / FIAT" : "GM",
            "MODELO" + std::to_string(i % 3'000) + " 1.0 08/12, MODELO" + std::to_string((i + 77) % 3'000) + " 1.6",
            "OEM-" + std::to_string(9'000'000 + i),
            std::to_string(7'890'000'000'000 + i)};
}

const std::vector<std::string> kProductHeader = {"Código",    "Descrição", "Marca", "Grupo",
                                                 "Montadora", "Veículos",  "OEM",   "EAN"};

void write_sheet_xlsx(const fs::path& path) {
    std::string rows;
    for (long r = 0; r <= kSheetRows; ++r) {
        const auto texts = r == 0 ? kProductHeader : product_texts(r - 1);
        rows += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (std::size_t c = 0; c < texts.size(); ++c)
            rows += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1) +
                    "\" t=\"inlineStr\"><is><t>" + texts[c] + "</t></is></c>";
        rows += "</row>";
    }
    auto members = xlsx_frame(false);
    members.push_back(member("xl/worksheets/sheet1.xml", worksheet(rows)));
    write_zip(path, members);
}

void write_sheet_ods(const fs::path& path) {
    std::string content(kOdsHead);
    for (long r = 0; r <= kSheetRows; ++r) {
        content += "<table:table-row>";
        for (const auto& text : r == 0 ? kProductHeader : product_texts(r - 1)) content += ods_cell(text);
        content += "</table:table-row>";
    }
    content += kOdsTail;
    write_zip(path,
              {member("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), member("content.xml", content)});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--import") return bench_import::import_once(argv[2], argv[3]);
    int repetitions = 5;
    fs::path kept;  // --keep DIR: the workbooks are written there and left for a closer look
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string_view(argv[i]) == "--repetitions") repetitions = std::atoi(argv[i + 1]);
        else if (std::string_view(argv[i]) == "--keep") kept = argv[i + 1];
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path work =
        kept.empty() ? fs::temp_directory_path() / ("reader-bounds-" + std::to_string(getpid())) : kept;
    fs::create_directories(work);

    struct Case {
        const char* name;
        fs::path file;
        void (*write)(const fs::path&);
        bool refused;  // what the import must answer
    };
    const Case cases[] = {
        {"xlsx inline-string bomb", work / "inline-bomb.xlsx", write_inline_bomb, true},
        {"xlsx shared-string bomb", work / "shared-bomb.xlsx", write_shared_bomb, true},
        {"ods paragraph bomb", work / "paragraph-bomb.ods", write_ods_bomb, true},
        {"511 MiB of zeros as .xls", work / "zeros.xls", write_zero_xls, true},
        {"100k products, xlsx", work / "sheet.xlsx", write_sheet_xlsx, false},
        {"100k products, ods", work / "sheet.ods", write_sheet_ods, false},
    };
    std::vector<std::vector<std::string>> programs;
    const std::string db = (work / "import.db").string();
    for (const auto& c : cases) {
        c.write(c.file);
        programs.push_back({self.string(), "--import", c.file.string(), db});
    }
    const auto figures = bench_process::interleaved(programs, repetitions);
    std::error_code ec;
    std::vector<std::uintmax_t> sizes;
    for (const auto& c : cases) sizes.push_back(fs::file_size(c.file, ec));
    if (kept.empty()) fs::remove_all(work, ec);

    std::printf("\n%-28s %12s %10s %10s  %s\n", "workbook", "on disk MiB", "wall s", "peak MiB", "answer");
    bool as_expected = true;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const bool refused = !figures[i].ok;
        as_expected = as_expected && refused == cases[i].refused;
        std::printf("%-28s %12.1f %10.3f %10.1f  %s%s\n", cases[i].name, static_cast<double>(sizes[i]) / (1 << 20),
                    figures[i].seconds, figures[i].peak_mib, refused ? "refused" : "imported",
                    refused == cases[i].refused ? "" : "  UNEXPECTED");
    }
    const auto& xlsx = figures[std::size(cases) - 2];
    const auto& ods = figures[std::size(cases) - 1];
    std::printf("\nods / xlsx of the same sheet: %.2f (time), %.2f (peak)\n", ods.seconds / xlsx.seconds,
                ods.peak_mib / xlsx.peak_mib);
    return as_expected ? 0 : 1;
}
