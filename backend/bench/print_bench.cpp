// The print commands on a 5000-product selection, each against a baseline timed
// in the same run: the print query with its image work against the bare query,
// the parallel decryption of 16 encrypted photographs against resolving them one
// after another on the calling thread, and the spreadsheet export against
// building the same package in memory from ready rows (which is mostly deflate
// at the ZIP library's default level).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/cimg_writer.h"
#include "common/files.h"
#include "common/isolated_folders.h"
#include "catalog/catalog.h"
#include "images/cimg.h"
#include "images/images.h"
#include "platform/shell_handle.h"
#include "print/excel_export.h"
#include "print/print.h"
#include "print/print_images.h"
#include "print/print_query.h"
#include "print/xlsx_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "benchmark key";
constexpr int kProducts = 5000;
constexpr int kSealed = 16;

struct Fixture {
    test_support::IsolatedFolders folders{"print-bench-", {{"DESCRYPT_KEY", kKey}}};
    fs::path data_dir, images_dir;
    platform::ShellHandle app = platform::ShellHandle::from_process(std::nullopt, nullptr);
    std::vector<std::string> sealed;

    Fixture() {
        data_dir = folders.data_home() / catalog::kAppIdentifier;
        images_dir = data_dir / "images";
        app = platform::ShellHandle::from_process(std::nullopt, nullptr);

        const std::string photo = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4000, 'p');
        std::string sql = "BEGIN; INSERT INTO brands(id, name) VALUES (1, 'ACME');";
        for (int v = 1; v <= 50; ++v)
            sql += "INSERT INTO vehicles(id, name, make, category) VALUES (" + std::to_string(v) + ", 'MODELO" +
                   std::to_string(v) + " 1.0 10/14', 'MARCA" + std::to_string(v % 7) + "', 'LEVE');";
        for (int p = 1; p <= kProducts; ++p) {
            const auto id = std::to_string(p);
            sql += "INSERT INTO products(id, brand_id, code, description, pgroup, similar, details) VALUES (" + id +
                   ", 1, 'C-" + id + "', 'Peca " + id + "', 'GRUPO" + std::to_string(p % 40) +
                   "', 'REF:A" + id + ", B" + id + "', 'detalhes');";
            for (int k = 0; k < 3; ++k)
                sql += "INSERT INTO product_vehicles VALUES (" + id + ", " + std::to_string((p + k * 17) % 50 + 1) + ");";
            sql += "INSERT INTO images(product_id, filename) VALUES (" + id + ", 'fotos/" + id + ".png');";
            test_support::write_file(images_dir / "fotos" / (id + ".png"), photo);
        }
        sql += "COMMIT;";
        fs::create_directories(data_dir);
        auto db = catalog::open_catalog_db(data_dir / "catalog.db");
        if (!db || !catalog::ensure_schema(*db) || !db->exec(sql)) std::abort();

        const auto bytes = test_support::make_cimg(test_support::bytes_of(photo), kKey, 5, 6);
        for (int i = 0; i < kSealed; ++i) {
            sealed.push_back("cripto/" + std::to_string(i) + ".png");
            test_support::write_file(images_dir / (sealed.back() + ".cimg"), bytes);
        }
    }
    void clear_print_cache() const {
        std::error_code ec;
        fs::remove_all(data_dir / "print-cache", ec);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

print::PrintCatalogParams selection() {
    print::PrintCatalogParams params;
    params.limit = 5000;
    return params;
}

void BM_get_print_catalog_5000(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = print::get_print_catalog_cmd(fixture().app, selection());
        if (!rows || rows->size() != kProducts) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_baseline_print_query_5000(benchmark::State& state) {
    for (auto _ : state) {
        auto db = catalog::open_catalog_db(fixture().data_dir / "catalog.db");
        auto rows = print::query_print_rows(*db, selection());
        benchmark::DoNotOptimize(rows);
    }
}

std::vector<print::PrintRow> sealed_rows() {
    std::vector<print::PrintRow> rows;
    for (const auto& text : fixture().sealed) {
        print::PrintRow row;
        row.image = text;
        rows.push_back(row);
    }
    return rows;
}

void BM_print_images_16_cimg_workers(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fixture().clear_print_cache();
        auto rows = sealed_rows();
        state.ResumeTiming();
        print::prepare_print_images(rows, fixture().app);
        if (!rows.back().image) state.SkipWithError("not decrypted");
    }
}

void BM_baseline_16_cimg_one_thread(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fixture().clear_print_cache();
        state.ResumeTiming();
        for (const auto& text : fixture().sealed) {
            auto path = images::resolve_print_image(fixture().app, text);
            if (!path) state.SkipWithError(path.error().c_str());
        }
    }
}

void BM_export_excel_5000(benchmark::State& state) {
    const auto path = (fixture().folders.work() / "lista.xlsx").string();
    for (auto _ : state) {
        auto result = print::export_print_excel_cmd(fixture().app, selection(), path);
        if (!result || result->rows != kProducts) state.SkipWithError("wrong answer");
    }
}

void BM_baseline_xlsx_package_5000(benchmark::State& state) {
    print::SheetRows rows = {{"CODIGO", "LINHA", "GRUPO", "VEICULOS", "DETALHES", "SIMILARES"}};
    for (int p = 1; p <= kProducts; ++p) {
        const auto id = std::to_string(p);
        rows.push_back({"C-" + id, "LEVE", "GRUPO" + std::to_string(p % 40), "MODELO1 1.0 10/14\nMODELO18 1.0 10/14",
                        "detalhes", "A" + id + " B" + id});
    }
    for (auto _ : state) {
        auto package = print::xlsx_package(rows);
        benchmark::DoNotOptimize(package);
    }
}

BENCHMARK(BM_baseline_print_query_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_get_print_catalog_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_16_cimg_one_thread)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_print_images_16_cimg_workers)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_xlsx_package_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_export_excel_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    fixture();
    bench_support::initialize_interleaved(argc, argv);
    bench_support::MedianReporter reporter(bench_support::MedianReporter::Clock::real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    auto ratio = [&](const char* measured, const char* baseline) {
        if (!m.count(measured) || !m.count(baseline) || m[baseline] <= 0) return;
        std::printf("%s / %s = %.2f\n", measured, baseline, m[measured] / m[baseline]);
    };
    ratio("BM_get_print_catalog_5000", "BM_baseline_print_query_5000");
    ratio("BM_print_images_16_cimg_workers", "BM_baseline_16_cimg_one_thread");
    ratio("BM_export_excel_5000", "BM_baseline_xlsx_package_5000");
    benchmark::Shutdown();
    return 0;
}
