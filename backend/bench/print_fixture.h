// What the print benchmarks share (print_answer_bench, export_bench, pdf_save_bench):
// isolated folders with a shell handle on them, the benchmark catalogue, one page
// call as a front-end runs it, the bare print query the answer and the export are
// measured against, and the run of the registered benchmarks with their ratios.
#pragma once

#include "bench_support.h"
#include "catalog/catalog.h"
#include "common/cimg_writer.h"
#include "common/files.h"
#include "common/isolated_folders.h"
#include "platform/shell_handle.h"
#include "print/print.h"
#include "print/print_query.h"
#include "shell/app_host.h"
#include "shell/command_table.h"
#include "util/config.h"
#include "util/json_depth.h"
#include "util/json_text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace print_bench {

namespace fs = std::filesystem;

inline constexpr const char* kKey = "benchmark key";
inline constexpr int kProducts = 5000;       // the small selection: line LEVE, with photographs
inline constexpr int kAllProducts = 100000;  // the whole catalogue
inline constexpr int kSealed = 16;

// Isolated folders (the image key in DESCRYPT_KEY) and a shell handle on them.
struct BenchFolders {
    test_support::IsolatedFolders folders{"print-bench-", {{"DESCRYPT_KEY", kKey}}};
    fs::path data_dir = folders.data_home() / util::config::kAppIdentifier;
    fs::path images_dir = data_dir / "images";
    platform::ShellHandle app = platform::ShellHandle::from_process(std::nullopt, nullptr);
};

// The folders with the catalogue: 100,000 products with three vehicles each, the
// first 5000 on line LEVE with a photograph each, the rest on line PESADA; and 16
// encrypted photographs.
struct Catalogue : BenchFolders {
    std::vector<std::string> sealed;

    Catalogue() {
        const std::string photo = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4000, 'p');
        std::string sql = "BEGIN; INSERT INTO brands(id, name) VALUES (1, 'ACME');";
        for (int v = 1; v <= 50; ++v)
            sql += "INSERT INTO vehicles(id, name, make, category) VALUES (" + std::to_string(v) + ", 'MODELO" +
                   std::to_string(v) + " 1.0 10/14', 'MARCA" + std::to_string(v % 7) + "', 'LEVE');";
        for (int v = 51; v <= 100; ++v)
            sql += "INSERT INTO vehicles(id, name, make, category) VALUES (" + std::to_string(v) + ", 'PESADO" +
                   std::to_string(v) + " 2.0 10/14', 'MARCA" + std::to_string(v % 7) + "', 'PESADA');";
        for (int p = 1; p <= kAllProducts; ++p) {
            const auto id = std::to_string(p);
            const int first_vehicle = p <= kProducts ? 1 : 51;
            sql += "INSERT INTO products(id, brand_id, code, description, pgroup, similar, details) VALUES (" + id +
                   ", 1, 'C-" + id + "', 'Peca " + id + "', 'GRUPO" + std::to_string(p % 40) + "', 'REF:A" + id +
                   ", B" + id + "', 'detalhes');";
            for (int k = 0; k < 3; ++k)
                sql += "INSERT INTO product_vehicles VALUES (" + id + ", " +
                       std::to_string((p + k * 17) % 50 + first_vehicle) + ");";
            if (p > kProducts) continue;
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

// Made on first use, once per program.
inline Catalogue& catalogue() {
    static Catalogue instance;
    return instance;
}

inline print::PrintCatalogParams selection() {
    print::PrintCatalogParams params;
    params.lines = {"LEVE"};
    params.limit = 5000;
    return params;
}

// One page call as a front-end runs it: the request text, handed over as the host
// holds the body it has read, checked for depth and parsed, the command run through
// the application's table, the answer written for the wire.
inline std::string page_call_on(const platform::ShellHandle& app, std::string&& request) {
    if (!util::json_depth::check(request)) std::abort();
    auto message = shell::read_page_message(util::json_text::parse(std::move(request)));
    const auto* entry = shell::command_table().find(message->cmd);
    shell::Call call{message->cmd, std::move(message->payload), app, shell::Responder()};
    return shell::encode_reply(entry->run(call));
}

// The print statement over the whole catalogue, with nothing else.
inline std::vector<print::PrintRow> bare_query_all() {
    auto db = catalog::open_catalog_db(catalogue().data_dir / "catalog.db");
    auto rows = print::query_print_rows(*db, print::PrintCatalogParams{});
    if (!rows || rows->size() != kAllProducts) std::abort();
    return std::move(*rows);
}

// The baseline of the print answer and of the export over the whole catalogue.
inline void BM_baseline_print_query_100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bare_query_all());
}

// Runs the benchmarks the command line selects, their repetitions interleaved;
// each one's median (wall clock) in its own unit.
inline std::map<std::string, double> run_benchmarks(int argc, char** argv) {
    bench_support::initialize_interleaved(argc, argv);
    bench_support::MedianReporter reporter(bench_support::MedianReporter::Clock::real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.medians;
}

// "measured / baseline = r", when both ran.
inline void print_ratio(const std::map<std::string, double>& medians, const char* measured, const char* baseline) {
    const auto m = medians.find(measured), b = medians.find(baseline);
    if (m == medians.end() || b == medians.end() || b->second <= 0) return;
    std::printf("%s / %s = %.2f\n", measured, baseline, m->second / b->second);
}

}  // namespace print_bench
