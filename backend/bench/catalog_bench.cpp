// Catalogue commands through the dispatcher against the same SQL on one open
// connection, on a synthetic catalogue of 100,000 products, 5,000 vehicles and
// 500,000 product-vehicle links built in a temporary folder.
//
// Prints Google Benchmark's table (aggregates of the repetitions), then one line
// per query: the command's median, the bare query's median and their ratio. The
// medians are of CPU time: everything runs on the calling thread, and CPU time
// is less disturbed than wall time by other work on a shared machine.
//
// Then the unlimited search (all 100,000 rows) as whole processes on the same
// catalogue: the command as the page calls it (request parsed, answer written for
// the wire, sent to a file) against a program on the same SQLite that steps the
// bare query, and the same program writing the same JSON by hand; wall time and
// the process's peak resident set, medians of interleaved runs. The answer as it
// was written before, through a JSON tree of the rows, runs beside them.
#include "bench_support.h"
#include "catalog/catalog.h"
#include "catalog/search.h"
#include "common/files.h"
#include "platform/runtime.h"
#include "process_bench.h"
#include "shell/app_host.h"
#include "shell/command_table.h"
#include "shell/dispatch.h"
#include "shell/init_app.h"
#include "util/json_depth.h"
#include "util/json_text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct World {
    fs::path root;
    std::unique_ptr<platform::ShellHandle> app;
    std::unique_ptr<platform::Runtime> runtime;
    util::sql::Connection bare;  // the baseline's one connection, open for the whole run
};
World* world = nullptr;

void check(const util::Status& status, const char* what) {
    if (!status) {
        std::fprintf(stderr, "catalog_bench: %s: %s\n", what, status.error().c_str());
        std::exit(1);
    }
}

void build_catalogue(const fs::path& db_path) {
    auto db = catalog::open_catalog_db(db_path);
    if (!db) check(util::make_error(db.error()), "open");
    check(catalog::ensure_schema(*db), "schema");
    const std::string script = R"sql(
        BEGIN;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
        INSERT INTO brands(id, name) SELECT i, 'LINHA ' || printf('%02d', i) FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
        INSERT INTO vehicles(id, name, make, category)
        SELECT i,
               'MODELO' || i || ' ' || (1 + i % 3) || '.' || (i % 10) || ' ' ||
                   printf('%02d', (i * 7) % 25) || '/' || printf('%02d', (i * 7) % 25 + 1 + i % 6),
               'MARCA' || (i % 40), CASE WHEN i % 5 = 0 THEN 'PESADO' ELSE 'LEVE' END
        FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
        INSERT INTO products(id, brand_id, code, description, application, details, oem, similar, pgroup)
        SELECT i, 1 + i % 50, 'C' || printf('%06d', i),
               CASE i % 8 WHEN 0 THEN 'FILTRO DE OLEO' WHEN 1 THEN 'PASTILHA DE FREIO' WHEN 2 THEN 'BOMBA D AGUA'
                          WHEN 3 THEN 'JUNTA DO CABECOTE' WHEN 4 THEN 'VELA DE IGNICAO' WHEN 5 THEN 'AMORTECEDOR'
                          WHEN 6 THEN 'SENSOR DE ROTACAO' ELSE 'CORREIA DENTADA' END || ' ' || (i % 997),
               'APLICACAO ' || i, 'DETALHE ' || (i % 13), 'OEM' || (i * 31 % 100000), 'SIM' || (i * 17 % 100000),
               CASE i % 6 WHEN 0 THEN 'FILTROS' WHEN 1 THEN 'FREIOS' WHEN 2 THEN 'ARREFECIMENTO'
                          WHEN 3 THEN 'MOTOR' WHEN 4 THEN 'IGNICAO' ELSE 'SUSPENSAO' END
        FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000),
                       k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 4)
        INSERT INTO product_vehicles(product_id, vehicle_id) SELECT i, (i * 7 + j * 131) % 5000 + 1 FROM n, k;
        COMMIT;
    )sql";
    check(db->exec(script), "fill");
    check(catalog::ensure_schema(*db), "schema");
}

void set_up() {
    world = new World;
    world->root = test_support::make_temp_dir("catalog-bench-");
    auto env = std::make_shared<platform::ShellEnvironment>();
    env->local_data_dir = world->root / "local";
    env->emit = [](std::string_view, const nlohmann::ordered_json&) { return true; };
    world->app = std::make_unique<platform::ShellHandle>(env);
    world->runtime = std::make_unique<platform::Runtime>(2);

    auto paths = catalog::resolve_app_paths(*world->app);
    if (!paths) check(util::make_error(paths.error()), "paths");
    std::fprintf(stderr, "building the catalogue in %s ...\n", world->root.c_str());
    build_catalogue(paths->db_path);
    auto bare = catalog::open_catalog_db(paths->db_path);
    if (!bare) check(util::make_error(bare.error()), "open");
    world->bare = std::move(bare).value();
}

// One call through the dispatcher; the synchronous commands answer before it returns.
shell::Reply dispatch(const std::string& name, const json& payload) {
    shell::Reply reply;
    shell::Call call{name, payload, *world->app, shell::Responder([&reply](shell::Reply r) { reply = std::move(r); })};
    if (!shell::dispatch_command(call, shell::command_table(), *world->runtime)) std::exit(1);
    return reply;
}

void run_command(benchmark::State& state, const std::string& name, const json& payload) {
    shell::Reply last;
    for (auto _ : state) {
        shell::Reply reply = dispatch(name, payload);
        if (!reply.ok) {
            state.SkipWithError(reply.error_text().c_str());
            return;
        }
        benchmark::DoNotOptimize(reply);
        last = std::move(reply);
    }
    const auto value = last.result();  // an answer written as wire text is read back once, untimed
    state.counters["rows"] = static_cast<double>(value.is_array() ? value.size() : 1);
}

// The search statement for these parameters, stepped on the one open connection.
void run_bare_search(benchmark::State& state, const catalog::SearchParams& params) {
    std::optional<std::string> name;
    if (params.vehicle_id) {
        auto stmt = world->bare.prepare("SELECT name FROM vehicles WHERE id = ?1");
        (*stmt)->bind(1, *params.vehicle_id);
        if ((*stmt)->step().value()) name = (*stmt)->column_text(0);
        (*stmt)->reset();
    }
    const auto query = catalog::build_search_query(params, name, catalog::years::current_year());
    std::size_t items = 0;
    for (auto _ : state) {
        auto stmt = world->bare.prepare(query.sql);
        util::rows::bind_all(**stmt, query.params);
        std::vector<catalog::SearchRow> found;
        while ((*stmt)->step().value())
            found.push_back(catalog::SearchRow{(*stmt)->column_int64(0), (*stmt)->column_text(1),
                                               (*stmt)->column_text(2), (*stmt)->column_text(3),
                                               (*stmt)->column_optional_text(4)});
        (*stmt)->reset();
        items = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = static_cast<double>(items);
}

void run_bare_texts(benchmark::State& state, const std::string& sql) {
    for (auto _ : state) {
        auto stmt = world->bare.prepare(sql);
        std::vector<std::string> found;
        while ((*stmt)->step().value()) found.push_back((*stmt)->column_text(0));
        (*stmt)->reset();
        benchmark::DoNotOptimize(found);
    }
}

const std::string kUnlimitedSearch = R"({"cmd":"search_products_cmd","payload":{"params":{}}})";

platform::ShellHandle handle_on(const fs::path& root) {
    auto env = std::make_shared<platform::ShellEnvironment>();
    env->local_data_dir = root / "local";
    env->emit = [](std::string_view, const nlohmann::ordered_json&) { return true; };
    return platform::ShellHandle(env);
}

// A child process: one page call on the catalogue under `root`, as a front-end runs it
// (the request checked for depth and parsed, the command run, the reply written), the
// reply sent to standard output. With `tree`, the rows go through a JSON tree instead,
// as the answer was written before it was streamed.
int page_call_child(const fs::path& root, const std::string& request, bool tree) {
    const auto app = handle_on(root);
    std::string reply;
    if (tree) {
        auto db = catalog::open_catalog_for_query(app);
        if (!db) return 1;
        auto rows = catalog::search_products(*db, {});
        if (!rows) return 1;
        reply = shell::encode_reply(shell::Reply::success(nlohmann::ordered_json(std::move(*rows))));
    } else {
        std::string text = request;
        if (!util::json_depth::check(text)) return 1;
        auto message = shell::read_page_message(util::json_text::parse(std::move(text)));
        if (!message) return 1;
        const auto* entry = shell::command_table().find(message->cmd);
        if (!entry) return 1;
        shell::Call call{message->cmd, std::move(message->payload), app, shell::Responder()};
        reply = shell::encode_reply(entry->run(call));
    }
    if (!reply.starts_with(R"({"ok":true)")) return 1;
    return std::fwrite(reply.data(), 1, reply.size(), stdout) == reply.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

void report_unlimited_search(const std::string& self) {
    auto paths = catalog::resolve_app_paths(*world->app);
    if (!paths) return;
    const std::string db = paths->db_path.string();
    const std::string sql = catalog::build_search_query({}, std::nullopt, 0).sql;
    const std::string root = world->root.string();
    const std::vector<std::vector<std::string>> programs = {
        {BENCH_JSON_FLOOR, "query", db, sql},
        {BENCH_JSON_FLOOR, "search", db, sql},
        {self, "--page-call", root, kUnlimitedSearch},
        {self, "--tree-answer", root, kUnlimitedSearch},
    };
    bench_process::report_against_floors("unlimited search, 100k rows", programs,
                                         {"bare query (same SQLite)", "same SQLite, JSON by hand",
                                          "search_products_cmd", "  before: rows through a JSON tree"},
                                         root);
}

struct SearchCase {
    const char* label;
    catalog::SearchParams params;
    json payload;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::string(argv[1]) == "--page-call" || std::string(argv[1]) == "--tree-answer"))
        return page_call_child(argv[2], argv[3], std::string(argv[1]) == "--tree-answer");
    const std::string self = fs::canonical("/proc/self/exe").string();
    bench_support::initialize_interleaved(argc, argv);
    set_up();

    const std::vector<SearchCase> searches = {
        {"text", {.code_query = "filtro", .limit = 200}, {{"params", {{"code_query", "filtro"}, {"limit", 200}}}}},
        {"year_word", {.code_query = "2012", .limit = 200}, {{"params", {{"code_query", "2012"}, {"limit", 200}}}}},
        {"text_and_year",
         {.code_query = "bomba 08", .limit = 200},
         {{"params", {{"code_query", "bomba 08"}, {"limit", 200}}}}},
        {"brand_group",
         {.brand_id = 7, .group = "filtros", .limit = 200},
         {{"params", {{"brand_id", 7}, {"group", "filtros"}, {"limit", 200}}}}},
        {"vehicle", {.vehicle_id = 1234, .limit = 200}, {{"params", {{"vehicle_id", 1234}, {"limit", 200}}}}},
    };
    std::vector<std::pair<std::string, std::string>> pairs;  // command benchmark, bare benchmark
    auto add = [](const std::string& name, auto body, benchmark::TimeUnit unit) {
        benchmark::RegisterBenchmark(name.c_str(), body)
            ->Unit(unit)
            ->Repetitions(11)
            ->ReportAggregatesOnly(true)
            ->MinTime(0.2);
    };
    for (const auto& s : searches) {
        const std::string command = std::string("search_cmd/") + s.label, bare = std::string("search_bare/") + s.label;
        add(
            command, [payload = s.payload](benchmark::State& st) { run_command(st, "search_products_cmd", payload); },
            benchmark::kMillisecond);
        add(
            bare, [params = s.params](benchmark::State& st) { run_bare_search(st, params); }, benchmark::kMillisecond);
        pairs.emplace_back(command, bare);
    }
    add(
        "get_brands_cmd", [](benchmark::State& st) { run_command(st, "get_brands_cmd", json::object()); },
        benchmark::kMicrosecond);
    add(
        "get_brands_bare",
        [](benchmark::State& st) { run_bare_texts(st, "SELECT id, name FROM brands ORDER BY name"); },
        benchmark::kMicrosecond);
    pairs.emplace_back("get_brands_cmd", "get_brands_bare");
    add(
        "get_groups_cmd", [](benchmark::State& st) { run_command(st, "get_groups_cmd", json::object()); },
        benchmark::kMillisecond);
    add(
        "get_groups_cmd/brand",
        [](benchmark::State& st) {
            run_command(st, "get_groups_cmd", {{"brandId", 7}});
        },
        benchmark::kMillisecond);
    add(
        "init_app", [](benchmark::State& st) { run_command(st, "init_app", json::object()); }, benchmark::kMillisecond);

    bench_support::MedianReporter reporter(bench_support::MedianReporter::Clock::cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-28s %14s %14s %8s\n", "query (median CPU time)", "command", "bare query", "ratio");
    for (const auto& [command, bare] : pairs) {
        auto c = reporter.medians.find(command), b = reporter.medians.find(bare);
        if (c == reporter.medians.end() || b == reporter.medians.end()) continue;
        std::printf("%-28s %11.3f %-2s %11.3f %-2s %8.2f\n", command.c_str(), c->second,
                    reporter.units[command].c_str(), b->second, reporter.units[bare].c_str(), c->second / b->second);
    }
    for (const char* single : {"get_groups_cmd", "get_groups_cmd/brand", "init_app"})
        if (auto it = reporter.medians.find(single); it != reporter.medians.end())
            std::printf("%-28s %11.3f %-2s\n", single, it->second, reporter.units[single].c_str());

    report_unlimited_search(self);

    world->bare.close();
    std::error_code ec;
    fs::remove_all(world->root, ec);
    benchmark::Shutdown();
    return 0;
}
