// The print commands, each against a baseline timed in the same run. On a
// 5000-product selection: the print query with its image work against the bare
// query, the parallel decryption of 16 encrypted photographs against resolving
// them one after another on the calling thread, and the spreadsheet export
// against building the same package in memory from ready rows (which is mostly
// deflate at the ZIP library's default level). On all 100,000 products: the
// print answer as the page receives it and the export against the bare query,
// and a 35 MB PDF saved through its command against decoding and writing it.
// After the table, the memory each of these needs at its peak (all resident pages,
// and the anonymous ones without the mapped catalogue file), measured in a
// child process per case.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "common/cimg_writer.h"
#include "common/files.h"
#include "common/isolated_folders.h"
#include "catalog/catalog.h"
#include "images/cimg.h"
#include "images/images.h"
#include "platform/shell_handle.h"
#include "util/config.h"
#include "print/excel_export.h"
#include "print/print.h"
#include "print/print_images.h"
#include "print/print_query.h"
#include "print/xlsx_writer.h"
#include "shell/app_host.h"
#include "shell/command_table.h"
#include "util/base64.h"
#include "util/json_depth.h"
#include "util/json_text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "benchmark key";
constexpr int kProducts = 5000;       // the small selection: line LEVE, with photographs
constexpr int kAllProducts = 100000;  // the whole catalogue
constexpr int kSealed = 16;
constexpr std::size_t kPdfBytes = 26u << 20;  // 34.6 MB as Base64

struct Fixture {
    test_support::IsolatedFolders folders{"print-bench-", {{"DESCRYPT_KEY", kKey}}};
    fs::path data_dir, images_dir;
    platform::ShellHandle app = platform::ShellHandle::from_process(std::nullopt, nullptr);
    std::vector<std::string> sealed;
    std::string pdf_request;  // {"cmd":"save_pdf_base64","payload":{...}} as the page sends it

    Fixture() {
        data_dir = folders.data_home() / util::config::kAppIdentifier;
        images_dir = data_dir / "images";
        app = platform::ShellHandle::from_process(std::nullopt, nullptr);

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

        std::string pdf = "%PDF-1.7\n";
        pdf.resize(kPdfBytes, 'x');
        pdf_request = R"({"cmd":"save_pdf_base64","payload":{"path":")" + (folders.work() / "catalogo.pdf").string() +
                      R"(","dataBase64":")" + util::base64_encode(pdf) + R"("}})";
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
    params.lines = {"LEVE"};
    params.limit = 5000;
    return params;
}

// One page call as a front-end runs it: the request text, handed over as the host
// holds the body it has read, checked for depth and parsed, the command run through
// the application's table, the answer written for the wire.
std::string page_call(std::string&& request) {
    if (!util::json_depth::check(request)) std::abort();
    auto message = shell::read_page_message(util::json_text::parse(std::move(request)));
    const auto* entry = shell::command_table().find(message->cmd);
    shell::Call call{message->cmd, std::move(message->payload), fixture().app, shell::Responder()};
    return shell::encode_reply(entry->run(call));
}

const std::string kWholeCatalog = R"({"cmd":"get_print_catalog_cmd","payload":{"params":{}}})";

std::string export_request() {
    return R"({"cmd":"export_print_excel_cmd","payload":{"params":{},"path":")" +
           (fixture().folders.work() / "todos.xlsx").string() + R"("}})";
}

std::vector<print::PrintRow> bare_query_all() {
    auto db = catalog::open_catalog_db(fixture().data_dir / "catalog.db");
    auto rows = print::query_print_rows(*db, print::PrintCatalogParams{});
    if (!rows || rows->size() != kAllProducts) std::abort();
    return std::move(*rows);
}

void BM_baseline_print_query_100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bare_query_all());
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
        benchmark::DoNotOptimize(shell::wire_json(nlohmann::ordered_json(rows)));
    }
}

void BM_export_excel_100k(benchmark::State& state) {
    const auto request = export_request();
    for (auto _ : state)
        if (!page_call(std::string(request)).starts_with(R"({"ok":true)")) state.SkipWithError("wrong answer");
}

void BM_save_pdf_base64_35mb(benchmark::State& state) {
    for (auto _ : state)
        if (page_call(std::string(fixture().pdf_request)) != R"({"ok":true,"value":null})")
            state.SkipWithError("not saved");
}

// Decoding the same text and writing the bytes, with nothing else.
void BM_baseline_decode_and_write_35mb(benchmark::State& state) {
    const auto& request = fixture().pdf_request;
    const auto start = request.find("dataBase64") + 13;
    const std::string_view text(request.data() + start, request.size() - start - 3);
    const auto path = fixture().folders.work() / "direto.pdf";
    for (auto _ : state) {
        auto bytes = util::base64_decode_strict(text);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes->data(), 1, bytes->size(), file);
        std::fclose(file);
    }
}

void BM_get_print_catalog_5000(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = print::get_print_catalog_rows(fixture().app, selection());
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
BENCHMARK(BM_export_excel_100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_decode_and_write_35mb)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_save_pdf_base64_35mb)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
    return -1;
}

// Resident minus shared pages from /proc/self/statm, in KiB: the anonymous memory
// (heap, stacks, anonymous maps), without the mapped catalogue file's page cache.
long anonymous_kib() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    long size = 0, resident = 0, shared = 0;
    if (std::sscanf(text, "%ld %ld %ld", &size, &resident, &shared) != 3) return -1;
    return (resident - shared) * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The highest anonymous figure while it runs, sampled every half millisecond on a
// thread of its own (the kernel keeps a high-water mark only for the whole resident set).
class AnonymousPeak {
public:
    AnonymousPeak()
        : peak_(anonymous_kib()), sampler_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  sample();
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
              }
          }) {}
    long stop() {
        sampler_.request_stop();
        sampler_.join();
        sample();
        return peak_.load();
    }

private:
    void sample() {
        const long now = anonymous_kib();
        for (long seen = peak_.load(); now > seen && !peak_.compare_exchange_weak(seen, now);) {}
    }
    std::atomic<long> peak_;
    std::jthread sampler_;
};

struct Peaks {
    double resident_mib = -1;   // VmHWM over the resident size at the start
    double anonymous_mib = -1;  // the sampled anonymous peak over its start
};

// The memory a case adds at its peak, in MiB: run in a child whose peak is reset to
// its resident size first, so neither earlier cases nor the heap they left count.
Peaks peak_mib(const std::function<void()>& run) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);  // the parent's free heap would otherwise be reused without counting
        std::array<long, 2> added{};
        {
            AnonymousPeak anonymous;
            const long anonymous_start = anonymous_kib();
            std::ofstream("/proc/self/clear_refs") << "5";
            const long start = status_kib("VmRSS:");
            run();
            added = {status_kib("VmHWM:") - start, anonymous.stop() - anonymous_start};
        }
        if (write(pipe_ends[1], added.data(), sizeof added) != sizeof added) _exit(1);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::array<long, 2> added{-1024, -1024};
    if (read(pipe_ends[0], added.data(), sizeof added) != sizeof added) added = {-1024, -1024};
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return {static_cast<double>(added[0]) / 1024.0, static_cast<double>(added[1]) / 1024.0};
}

void report_peaks() {
    const auto export_text = export_request();
    struct Case {
        const char* name;
        std::function<void()> run;
        bool print_answer = false;  // also shown as multiples of the print answer's size
    };
    const Case cases[] = {
        {"bare print query, 100k rows", [] { benchmark::DoNotOptimize(bare_query_all()); }},
        {"get_print_catalog_cmd answer, 100k", [&] { benchmark::DoNotOptimize(page_call(std::string(kWholeCatalog))); },
         true},
        {"export_print_excel_cmd, 100k", [&] { benchmark::DoNotOptimize(page_call(std::string(export_text))); }},
        // The copy handed over stands for the body the host has read: it counts.
        {"save_pdf_base64, 35 MB body",
         [] { benchmark::DoNotOptimize(page_call(std::string(fixture().pdf_request))); }},
    };
    const auto answer_bytes = page_call(std::string(kWholeCatalog)).size();
    const double answer_mib = static_cast<double>(answer_bytes) / (1 << 20);
    std::printf("\npeak memory added (MiB); the print answer is %.1f MiB, the PDF request %.1f MiB\n", answer_mib,
                static_cast<double>(fixture().pdf_request.size()) / (1 << 20));
    std::printf("  %-40s %9s %9s\n", "", "resident", "anonymous");
    for (const auto& c : cases) {
        const auto peaks = peak_mib(c.run);
        std::printf("  %-40s %9.1f %9.1f\n", c.name, peaks.resident_mib, peaks.anonymous_mib);
        if (c.print_answer)
            std::printf("  %-40s %9.2f %9.2f\n", "  as multiples of the print answer", peaks.resident_mib / answer_mib,
                        peaks.anonymous_mib / answer_mib);
    }
}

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
    ratio("BM_get_print_catalog_100k_answer", "BM_baseline_print_query_100k");
    ratio("BM_get_print_catalog_100k_answer", "BM_baseline_query_and_json_100k");
    ratio("BM_export_excel_100k", "BM_baseline_print_query_100k");
    ratio("BM_save_pdf_base64_35mb", "BM_baseline_decode_and_write_35mb");
    report_peaks();
    benchmark::Shutdown();
    return 0;
}
