// The print answer, against baselines timed in the same run. On a 5000-product
// selection: the print query with its image work against the bare query, and the
// parallel decryption of 16 encrypted photographs against resolving them one after
// another on the calling thread. On all 100,000 products: the print answer as the
// page receives it against the bare query, and against the bare query with its rows
// written as JSON. After the table, the memory the bare query and the answer need at
// their peak (all resident pages, and the anonymous ones without the mapped catalogue
// file), measured in a child process per case.
//
// Then the floor a user would pick, beside the figure it replaces: the print answer
// as whole processes (the command as the page calls it, its reply sent to a file)
// against a program on the same SQLite writing the same JSON by hand, with each
// process's peak resident set.
#include "images/images.h"
#include "print/print_images.h"
#include "print_fixture.h"
#include "process_bench.h"
#include "util/wire_json.h"

#include <sqlite3.h>

namespace {

using namespace print_bench;

const std::string kWholeCatalog = R"({"cmd":"get_print_catalog_cmd","payload":{"params":{}}})";

std::string page_call(std::string&& request) { return page_call_on(catalogue().app, std::move(request)); }

// A child process: one page call on the catalogue's folders (which it inherits
// through the environment), the reply sent to standard output.
int page_call_child(std::string request) {
    const auto app = platform::ShellHandle::from_process(std::nullopt, nullptr);
    const std::string reply = page_call_on(app, std::move(request));
    if (!reply.starts_with(R"({"ok":true)")) return 1;
    return std::fwrite(reply.data(), 1, reply.size(), stdout) == reply.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

void BM_get_print_catalog_100k_answer(benchmark::State& state) {
    for (auto _ : state) {
        auto answer = page_call(std::string(kWholeCatalog));
        if (!answer.starts_with(R"({"ok":true)")) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(answer);
    }
}

// The bare query, then the same rows written as JSON through the library's tree.
void BM_baseline_query_and_json_100k(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = bare_query_all();
        benchmark::DoNotOptimize(util::wire_json(nlohmann::ordered_json(rows)));
    }
}

void BM_get_print_catalog_5000(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = print::get_print_catalog_rows(catalogue().app, selection());
        if (!rows || rows->size() != kProducts) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_baseline_print_query_5000(benchmark::State& state) {
    for (auto _ : state) {
        auto db = catalog::open_catalog_db(catalogue().data_dir / "catalog.db");
        auto rows = print::query_print_rows(*db, selection());
        benchmark::DoNotOptimize(rows);
    }
}

std::vector<print::PrintRow> sealed_rows() {
    std::vector<print::PrintRow> rows;
    for (const auto& text : catalogue().sealed) {
        print::PrintRow row;
        row.image = text;
        rows.push_back(row);
    }
    return rows;
}

void BM_print_images_16_cimg_workers(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        catalogue().clear_print_cache();
        auto rows = sealed_rows();
        state.ResumeTiming();
        print::prepare_print_images(rows, catalogue().app);
        if (!rows.back().image) state.SkipWithError("not decrypted");
    }
}

void BM_baseline_16_cimg_one_thread(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        catalogue().clear_print_cache();
        state.ResumeTiming();
        for (const auto& text : catalogue().sealed) {
            auto path = images::resolve_print_image(catalogue().app, text);
            if (!path) state.SkipWithError(path.error().c_str());
        }
    }
}

BENCHMARK(BM_baseline_print_query_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_get_print_catalog_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_16_cimg_one_thread)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_print_images_16_cimg_workers)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_print_query_100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_query_and_json_100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_get_print_catalog_100k_answer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void report_peaks() {
    const auto answer_bytes = page_call(std::string(kWholeCatalog)).size();
    const double answer_mib = static_cast<double>(answer_bytes) / (1 << 20);
    char heading[128];
    std::snprintf(heading, sizeof heading, "peak memory added (MiB); the print answer is %.1f MiB", answer_mib);
    bench_process::report_peaks(
        heading,
        {
            {"bare print query, 100k rows", [] { benchmark::DoNotOptimize(bare_query_all()); }},
            {"get_print_catalog_cmd answer, 100k",
             [] { benchmark::DoNotOptimize(page_call(std::string(kWholeCatalog))); }, answer_mib, "the print answer"},
        });
}

// The print statement's text with its values in place, as the command runs it.
std::string traced_print_sql() {
    auto db = catalog::open_catalog_db(catalogue().data_dir / "catalog.db");
    std::string sql;
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            auto& out = *static_cast<std::string*>(context);
            if (!out.empty()) return 0;
            if (char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
                out = expanded;
                sqlite3_free(expanded);
            }
            return 0;
        },
        &sql);
    if (!print::visit_print_rows(*db, print::PrintCatalogParams{}, [](const print::PrintRowView&) {})) std::abort();
    return sql;
}

void report_print_answer_processes(const std::string& self) {
    const std::string db = (catalogue().data_dir / "catalog.db").string();
    const std::string sql = traced_print_sql();
    const std::vector<std::vector<std::string>> programs = {
        {BENCH_JSON_FLOOR, "query", db, sql},
        {BENCH_JSON_FLOOR, "print", db, sql, catalogue().images_dir.string()},
        {self, "--page-call", kWholeCatalog},
    };
    bench_process::report_against_floors(
        "get_print_catalog_cmd, 100k products", programs,
        {"bare query (same SQLite)", "same SQLite, JSON by hand", "get_print_catalog_cmd"},
        catalogue().folders.work().string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--page-call") return page_call_child(argv[2]);
    const std::string self = fs::canonical("/proc/self/exe").string();
    catalogue();
    const auto medians = run_benchmarks(argc, argv);
    print_ratio(medians, "BM_get_print_catalog_5000", "BM_baseline_print_query_5000");
    print_ratio(medians, "BM_print_images_16_cimg_workers", "BM_baseline_16_cimg_one_thread");
    print_ratio(medians, "BM_get_print_catalog_100k_answer", "BM_baseline_print_query_100k");
    print_ratio(medians, "BM_get_print_catalog_100k_answer", "BM_baseline_query_and_json_100k");
    report_peaks();
    report_print_answer_processes(self);
    benchmark::Shutdown();
    return 0;
}
