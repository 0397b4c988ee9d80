// Spreadsheet import of 50,000 rows into a fresh catalogue, once with 50
// distinct brands (the baseline) and once with 5,000, each brand written in
// varying case and with blanks around it so that lookups must normalise.
//
// Prints Google Benchmark's table, then the median wall time of each case and
// the ratio of the many-brand case to the baseline: a brand lookup that grew
// with the brands table would show as a ratio well above 1.
#include "bench_support.h"
#include "common/files.h"
#include "importer/importer.h"
#include "print/xlsx_writer.h"
#include "util/text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 50'000;
constexpr int kVehicles = 5'000;

fs::path root;

void check(const util::Status& status, const char* what) {
    if (!status) {
        std::fprintf(stderr, "import_bench: %s: %s\n", what, status.error().c_str());
        std::exit(1);
    }
}

// prefix and number; appended, as GCC 12 misreads "text" + std::string&& (-Wrestrict).
std::string numbered(const char* prefix, int number) { return std::string(prefix).append(std::to_string(number)); }

// Row i names brand i % brands, spelt one of three ways.
std::string brand_text(int i, int brands) {
    const std::string name = numbered("Marca ", i % brands);
    switch (i % 3) {
        case 0: return name;
        case 1: return std::string("  ").append(name).append(" ");
        default: return util::text::ascii_upper(name);
    }
}

fs::path write_workbook(int brands) {
    print::SheetRows rows;
    rows.reserve(kRows + 1);
    rows.push_back({"Código", "Descrição", "Marca", "Grupo", "Montadora", "Veículos"});
    for (int i = 0; i < kRows; ++i) {
        const int vehicle = (i * 7) % kVehicles;
        std::string vehicles = numbered("MODELO", vehicle).append(" 1.0 08/12, ");
        vehicles.append(numbered("MODELO", (vehicle + 131) % kVehicles));
        rows.push_back({numbered("C", i), numbered("PECA ", i % 997), brand_text(i, brands),
                        i % 2 ? "FILTROS" : "FREIOS", i % 5 ? "VW / FIAT" : "GM", std::move(vehicles)});
    }
    const fs::path path = root / numbered("brands-", brands).append(".xlsx");
    check(print::write_xlsx(path, rows), "workbook");
    return path;
}

void run_import(benchmark::State& state, const fs::path& workbook, const fs::path& db_path) {
    std::uint64_t products = 0;
    for (auto _ : state) {
        auto result = importer::import_workbook(workbook, db_path);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        products = result->upserted_products;
    }
    state.counters["products"] = static_cast<double>(products);
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::initialize_interleaved(argc, argv);
    root = test_support::make_temp_dir("import-bench-");
    std::fprintf(stderr, "writing the workbooks in %s ...\n", root.c_str());

    const std::vector<std::pair<std::string, int>> cases = {{"import/brands:50", 50}, {"import/brands:5000", 5'000}};
    for (const auto& [name, brands] : cases) {
        const fs::path workbook = write_workbook(brands);
        const fs::path db_path = root / (name.substr(name.find(':') + 1) + ".db");
        benchmark::RegisterBenchmark(name.c_str(),
                                     [workbook, db_path](benchmark::State& st) { run_import(st, workbook, db_path); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }

    bench_support::MedianReporter reporter(bench_support::MedianReporter::Clock::real);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-28s %14s %8s\n", "import (median wall time)", "time", "ratio");
    const auto baseline = reporter.medians.find(cases.front().first);
    for (const auto& [name, brands] : cases) {
        auto it = reporter.medians.find(name);
        if (it == reporter.medians.end()) continue;
        const double ratio = baseline == reporter.medians.end() ? 0.0 : it->second / baseline->second;
        std::printf("%-28s %11.1f %-2s %8.2f\n", name.c_str(), it->second, reporter.units[name].c_str(), ratio);
    }

    std::error_code ec;
    fs::remove_all(root, ec);
    benchmark::Shutdown();
    return 0;
}
