// The spreadsheet export, against baselines timed in the same run. On a
// 5000-product selection: the export against building the same package in memory
// from ready rows (which is mostly deflate at the ZIP library's default level). On
// all 100,000 products: the export as the page calls it against the bare print
// query, and against the floor a user would pick: its own query plus deflating the
// same sheet at the level the package uses. After the table, the memory the export
// needs at its peak (all resident pages, and the anonymous ones without the mapped
// catalogue file), measured in a child process.
#include "print/excel_export.h"
#include "print/xlsx_writer.h"
#include "print_fixture.h"
#include "process_bench.h"

#include <zlib.h>

namespace {

using namespace print_bench;

std::string export_request() {
    return R"({"cmd":"export_print_excel_cmd","payload":{"params":{},"path":")" +
           (catalogue().folders.work() / "todos.xlsx").string() + R"("}})";
}

std::string page_call(std::string&& request) { return page_call_on(catalogue().app, std::move(request)); }

void BM_export_excel_100k(benchmark::State& state) {
    const auto request = export_request();
    for (auto _ : state)
        if (!page_call(std::string(request)).starts_with(R"({"ok":true)")) state.SkipWithError("wrong answer");
}

// The export's own statement, then deflating its sheet: the floor of the export.
void BM_baseline_export_query_100k(benchmark::State& state) {
    for (auto _ : state) {
        auto db = catalog::open_catalog_db(catalogue().data_dir / "catalog.db");
        auto rows = print::query_export_rows(*db, print::PrintCatalogParams{});
        if (!rows || rows->size() != kAllProducts) state.SkipWithError("wrong rows");
        benchmark::DoNotOptimize(rows);
    }
}

const std::string& export_sheet_xml() {
    static const std::string xml = [] {
        auto db = catalog::open_catalog_db(catalogue().data_dir / "catalog.db");
        auto rows = print::query_export_rows(*db, print::PrintCatalogParams{});
        print::SheetRows sheet = {print::export_header()};
        for (const auto& columns : *rows) sheet.push_back(print::export_cells(columns));
        return print::sheet_xml(sheet, print::export_column_widths());
    }();
    return xml;
}

// The sheet's XML deflated as the package's entry is: at the ZIP writer's default
// level, which for libzip is zlib's best compression (level 9). The floor before was
// zlib's own default level (6), which the package does not use.
void deflate_sheet(benchmark::State& state, int level) {
    const auto& xml = export_sheet_xml();
    std::string out(deflateBound(nullptr, xml.size()) + 64, '\0');
    for (auto _ : state) {
        z_stream stream{};
        deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
        stream.avail_in = static_cast<uInt>(xml.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate");
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_baseline_deflate_sheet_100k(benchmark::State& state) { deflate_sheet(state, Z_BEST_COMPRESSION); }
void BM_baseline_deflate_sheet_100k_level6(benchmark::State& state) { deflate_sheet(state, Z_DEFAULT_COMPRESSION); }

void BM_export_excel_5000(benchmark::State& state) {
    const auto path = (catalogue().folders.work() / "lista.xlsx").string();
    for (auto _ : state) {
        auto result = print::export_print_excel_cmd(catalogue().app, selection(), path);
        if (!result || result->rows != kProducts) state.SkipWithError("wrong answer");
    }
}

void BM_baseline_xlsx_package_5000(benchmark::State& state) {
    print::SheetRows rows = {print::export_header()};
    for (int p = 1; p <= kProducts; ++p) {
        const auto id = std::to_string(p);
        rows.push_back({"C-" + id, "LEVE", "GRUPO" + std::to_string(p % 40), "MODELO1 1.0 10/14\nMODELO18 1.0 10/14",
                        "detalhes", "A" + id + " B" + id});
    }
    const auto widths = print::export_column_widths();
    for (auto _ : state) {
        auto package = print::xlsx_package(rows, widths);
        benchmark::DoNotOptimize(package);
    }
}

BENCHMARK(BM_baseline_xlsx_package_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_export_excel_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_print_query_100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_export_query_100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_deflate_sheet_100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_deflate_sheet_100k_level6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_export_excel_100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    catalogue();
    auto medians = run_benchmarks(argc, argv);
    print_ratio(medians, "BM_export_excel_5000", "BM_baseline_xlsx_package_5000");
    print_ratio(medians, "BM_export_excel_100k", "BM_baseline_print_query_100k");
    if (medians.count("BM_export_excel_100k") && medians.count("BM_baseline_export_query_100k") &&
        medians.count("BM_baseline_deflate_sheet_100k") && medians.count("BM_baseline_deflate_sheet_100k_level6")) {
        const double export_ms = medians["BM_export_excel_100k"], query_ms = medians["BM_baseline_export_query_100k"];
        std::printf(
            "BM_export_excel_100k / (BM_baseline_export_query_100k + BM_baseline_deflate_sheet_100k) = %.2f "
            "(the floors before: with the sheet deflated at level 6, %.2f; the print query, above)\n",
            export_ms / (query_ms + medians["BM_baseline_deflate_sheet_100k"]),
            export_ms / (query_ms + medians["BM_baseline_deflate_sheet_100k_level6"]));
    }
    const auto export_text = export_request();
    bench_process::report_peaks(
        "peak memory added (MiB)",
        {{"export_print_excel_cmd, 100k", [&] { benchmark::DoNotOptimize(page_call(std::string(export_text))); }}});
    benchmark::Shutdown();
    return 0;
}
