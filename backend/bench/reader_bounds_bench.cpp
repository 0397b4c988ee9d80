// The workbook readers' bounds against hostile files, and the OpenDocument import
// against the XML workbook of the same sheet. Each import runs in a process of its
// own (this program again, with --import), timed and measured at its peak resident
// set; its answer is shown beside the figures.
//
// - One-cell bombs, a few MiB on disk whose one text inflates to 3 GiB: an inline
//   string of an xlsx, one shared string of an xlsx, one paragraph of an ods. Each
//   must be refused, fast and far below the sheet's text bound.
// - 511 MiB of zero bytes named .xls (sparse, so it costs no disk): refused from
//   its header.
// - The shapes that cost most for their size: nesting millions deep, long namespace
//   names, many long tags, huge and many binary records, a repeat far past the
//   sheet, a compound header no sector size fits, a long cell reference, thousands
//   of declared prefixes. Each is refused early and small, or read in time linear in
//   its bytes.
// - The same sheet of 100,000 products as an ods and as an xlsx of inline strings.
//
// The files are made at run time in a folder of their own, removed at the end.
//
//   reader_bounds_bench [--repetitions N] [--keep DIR] [--only TEXT] [--long-tags N]
//   reader_bounds_bench --import WORKBOOK DB    (one import, the figure's subject)
//
// --only runs the cases whose name holds TEXT (or one of the texts between "|");
// --long-tags sets how many long tags
// that case holds (a slow reader's time grows with their number).
#include "common/hostile_workbooks.h"
#include "importer/importer.h"
#include "process_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace hostile = test_support::hostile;
using hostile::Pieces;

constexpr std::uint64_t kBombTextBytes = 3ull << 30;
constexpr long kSheetRows = 100'000;
constexpr std::uint64_t kMiB = 1ull << 20;
// The longest tag the XML reader holds pending; the long tags stay just under it,
// or under the 4 MiB it once was.
constexpr std::uint64_t kPendingMarkupBytes = 1 * kMiB;
constexpr std::uint64_t kOldPendingMarkupBytes = 4 * kMiB;
// The most a binary record's size field can say: 2^28 - 1 bytes.
constexpr std::uint64_t kLongestRecord = (1ull << 28) - 1;

// One import into a new catalogue at `db`; its answer on standard output.
int import_once(const char* workbook, const char* db) {
    std::error_code ec;
    fs::remove(db, ec);
    auto result = importer::import_workbook(workbook, db);
    if (!result) {
        std::printf("refused: %s\n", result.error().c_str());
        return 1;
    }
    std::printf("imported %llu rows\n", static_cast<unsigned long long>(result->processed_rows));
    return 0;
}

void write_inline_bomb(const fs::path& path) {
    hostile::XlsxPackage package;
    package.sheet =
        hostile::insert_after(hostile::worksheet(std::string(hostile::kXlsxRows) +
                                                 R"(<row r="3"><c r="A3" t="inlineStr"><is><t>C2</t></is></c>)"
                                                 R"(<c r="B3" t="inlineStr"><is><t></t></is></c></row>)"),
                              R"(<c r="B3" t="inlineStr"><is><t>)", {{"x", kBombTextBytes}});
    package.write(path);
}

void write_shared_bomb(const fs::path& path) {
    hostile::XlsxPackage package;
    package.sheet = {
        {hostile::worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                            R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="s"><v>3</v></c></row>)")}};
    package.shared_strings = {{"<sst xmlns=\"" + std::string(hostile::kMainNs) +
                               "\"><si><t>Código</t></si><si><t>Descrição</t></si><si><t>C1</t></si><si><t>"},
                              {"x", kBombTextBytes},
                              {"</t></si></sst>"}};
    package.write(path);
}

void write_ods_bomb(const fs::path& path) {
    hostile::write_ods(
        path, hostile::ods_content(hostile::ods_rows(), {{"<table:table-row>" + hostile::ods_cell("C2") +
                                                          "<table:table-cell office:value-type=\"string\"><text:p>"},
                                                         {"x", kBombTextBytes},
                                                         {"</text:p></table:table-cell></table:table-row>"}}));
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
    hostile::XlsxPackage package;
    package.sheet = {{hostile::worksheet(rows)}};
    package.write(path);
}

// The 100,000 products as an ods, then `after` before the sheet ends.
void write_sheet_ods(const fs::path& path, const Pieces& after) {
    std::string rows;
    for (long r = 0; r <= kSheetRows; ++r) {
        rows += "<table:table-row>";
        for (const auto& text : r == 0 ? kProductHeader : product_texts(r - 1)) rows += hostile::ods_cell(text);
        rows += "</table:table-row>";
    }
    hostile::write_ods(path, hostile::ods_content(rows, after));
}

struct Case {
    std::string name;
    std::string file;  // its name in the work folder
    std::function<void(const fs::path&)> write;
    bool refused;  // what the import must answer
};

std::vector<Case> cases(std::uint64_t long_tags) {
    using hostile::Piece;
    const std::uint64_t long_text_units = (kLongestRecord - 12) / 2;
    return {
        {"xlsx inline-string bomb", "inline-bomb.xlsx", write_inline_bomb, true},
        {"xlsx shared-string bomb", "shared-bomb.xlsx", write_shared_bomb, true},
        {"ods paragraph bomb", "paragraph-bomb.ods", write_ods_bomb, true},
        {"511 MiB of zeros as .xls", "zeros.xls", write_zero_xls, true},
        {"xlsx nested 4,194,304 deep", "deep-4m.xlsx", [](auto& p) { hostile::write_deep_xlsx(p, 1ull << 22); }, true},
        {"xlsx nested 16,777,216 deep", "deep-16m.xlsx", [](auto& p) { hostile::write_deep_xlsx(p, 1ull << 24); },
         true},
        {"ods nested 4,194,304 deep", "deep-4m.ods", [](auto& p) { hostile::write_deep_ods(p, 1ull << 22); }, true},
        {"ods 100k, nested 4,194,304 deep", "deep-4m-100k.ods",
         [](auto& p) { write_sheet_ods(p, hostile::nested(1ull << 22)); }, true},
        {"xlsx 800 namespaces of 1 MiB", "namespaces.xlsx",
         [](auto& p) { hostile::write_long_namespaces_xlsx(p, 800, 1, kMiB); }, true},
        {"xlsx 16 x 50 namespaces of 1,000 bytes", "namespaces-1000.xlsx",
         [](auto& p) { hostile::write_long_namespaces_xlsx(p, 16, 50, 996); }, true},
        {"xlsx " + std::to_string(long_tags) + " tags under the pending bound", "long-tags.xlsx",
         [long_tags](auto& p) { hostile::write_long_tags_xlsx(p, long_tags, kPendingMarkupBytes - 64); }, false},
        // The floor of the long tags: as many bytes of character data in one element.
        {"xlsx as many bytes of text", "long-text.xlsx",
         [long_tags](auto& p) {
             hostile::XlsxPackage package;
             package.sheet = hostile::sheet_with({{"<x>"}, {"v", long_tags * (kPendingMarkupBytes - 64)}, {"</x>"}});
             package.write(p);
         },
         false},
        {"xlsx " + std::to_string(long_tags) + " tags under 4 MiB", "long-tags-4m.xlsx",
         [long_tags](auto& p) { hostile::write_long_tags_xlsx(p, long_tags, kOldPendingMarkupBytes - 64); }, true},
        {"xlsb 256 MiB text record, ASCII", "long-text.xlsb",
         [=](auto& p) { hostile::write_xlsb_long_text(p, long_text_units, false); }, true},
        {"xlsb 256 MiB text record, CJK", "long-text-cjk.xlsb",
         [=](auto& p) { hostile::write_xlsb_long_text(p, long_text_units, true); }, true},
        {"xlsb 15 unused records of 256 MiB", "unused-records.xlsb",
         [](auto& p) { hostile::write_xlsb_unused_records(p, 15, kLongestRecord); }, true},
        {"xlsb 16,777,217 empty strings", "empty-strings.xlsb",
         [](auto& p) { hostile::write_xlsb_empty_strings(p, 16'777'217); }, true},
        {"ods cell over 16,777,213 columns", "far-repeat.ods",
         [](auto& p) { hostile::write_ods_far_repeat(p, 16'777'213); }, true},
        {"xls bad sector size, 511 MiB", "bad-sector-size.xls",
         [](auto& p) { hostile::write_xls_bad_sector_size(p, 511ull << 20); }, true},
        {"xlsx reference of 4,000,000 letters", "long-reference.xlsx",
         [](auto& p) { hostile::write_long_reference_xlsx(p, 4'000'000); }, true},
        // Within the pending bound, so that the reference itself is refused.
        {"xlsx reference of 1,000,000 letters", "long-reference-1m.xlsx",
         [](auto& p) { hostile::write_long_reference_xlsx(p, 1'000'000); }, true},
        {"xlsx 4,000 prefixes, 100,000 names", "many-prefixes.xlsx",
         [](auto& p) { hostile::write_many_prefixes_xlsx(p, 4'000, 100'000); }, false},
        {"100k products, xlsx", "sheet.xlsx", write_sheet_xlsx, false},
        {"100k products, ods", "sheet.ods", [](auto& p) { write_sheet_ods(p, {}); }, false},
    };
}

// The answer's first line, cut for the table, with its length when cut.
std::string shown_answer(const std::string& output) {
    constexpr std::size_t kShown = 170;
    std::string line = output.substr(0, output.find('\n'));
    if (line.size() <= kShown) return line;
    return line.substr(0, kShown) + "... (" + std::to_string(line.size()) + " bytes)";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--import") return import_once(argv[2], argv[3]);
    int repetitions = 5;
    fs::path kept;  // --keep DIR: the workbooks are written there and left for a closer look
    std::string only;
    std::uint64_t long_tags = 1'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--repetitions") repetitions = std::atoi(argv[i + 1]);
        else if (option == "--keep") kept = argv[i + 1];
        else if (option == "--only") only = argv[i + 1];
        else if (option == "--long-tags") long_tags = std::strtoull(argv[i + 1], nullptr, 10);
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path work =
        kept.empty() ? fs::temp_directory_path() / ("reader-bounds-" + std::to_string(getpid())) : kept;
    fs::create_directories(work);

    auto wanted = [&](const std::string& name) {
        for (std::size_t at = 0;;) {
            const std::size_t bar = std::min(only.find('|', at), only.size());
            if (name.find(only.substr(at, bar - at)) != std::string::npos) return true;
            if (bar == only.size()) return false;
            at = bar + 1;
        }
    };
    std::vector<Case> chosen;
    for (auto& c : cases(long_tags))
        if (wanted(c.name)) chosen.push_back(std::move(c));
    const std::string db = (work / "import.db").string();
    std::vector<std::vector<std::string>> programs;
    std::vector<std::uintmax_t> sizes;
    for (const auto& c : chosen) {
        const fs::path file = work / c.file;
        c.write(file);
        std::error_code ec;
        sizes.push_back(fs::file_size(file, ec));
        programs.push_back({self.string(), "--import", file.string(), db});
    }
    // Interleaved, so that a shared machine's drift falls on all alike; the first
    // round keeps each answer.
    std::vector<std::vector<double>> seconds(programs.size()), peaks(programs.size());
    std::vector<bool> refused(programs.size());
    std::vector<std::string> answers(programs.size());
    const std::string answer_file = (work / "answer.txt").string();
    for (int r = 0; r < repetitions; ++r)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const auto run = bench_process::run(programs[p], r == 0 ? answer_file : "/dev/null");
            seconds[p].push_back(run.seconds);
            peaks[p].push_back(run.peak_mib);
            if (r > 0) continue;
            refused[p] = !run.ok;
            answers[p] = shown_answer(bench_process::file_text(answer_file));
        }
    std::error_code ec;
    if (kept.empty()) fs::remove_all(work, ec);

    std::printf("\n%-40s %9s %9s %9s  %s\n", "workbook (median of the runs)", "disk KiB", "wall s", "peak MiB",
                "answer");
    bool as_expected = true;
    double sheet_seconds[2] = {-1, -1}, sheet_peaks[2] = {-1, -1};
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const bool expected = refused[i] == chosen[i].refused;
        as_expected = as_expected && expected;
        const double wall = bench_process::median(seconds[i]), peak = bench_process::median(peaks[i]);
        std::printf("%-40s %9.1f %9.3f %9.1f  %s%s\n", chosen[i].name.c_str(), static_cast<double>(sizes[i]) / 1024,
                    wall, peak, answers[i].c_str(), expected ? "" : "  UNEXPECTED");
        for (int k = 0; k < 2; ++k)
            if (chosen[i].name == (k == 0 ? "100k products, xlsx" : "100k products, ods")) {
                sheet_seconds[k] = wall;
                sheet_peaks[k] = peak;
            }
    }
    if (sheet_seconds[0] > 0 && sheet_seconds[1] > 0)
        std::printf("\nods / xlsx of the same sheet: %.2f (time), %.2f (peak)\n", sheet_seconds[1] / sheet_seconds[0],
                    sheet_peaks[1] / sheet_peaks[0]);
    return as_expected ? 0 : 1;
}
