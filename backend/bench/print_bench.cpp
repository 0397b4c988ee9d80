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
//
// Then the floors a user would pick, each beside the figure it replaces: the print
// answer as whole processes (the command as the page calls it, its reply sent to a
// file) against a program on the same SQLite writing the same JSON by hand, with
// each process's peak resident set; the export against its own query plus
// deflating the same sheet at the level the package uses; and save_pdf_base64 of a real PDF of photographs through
// the bridge host, the whole call timed from curl's start to its end, against
// `base64 -d` of the same text into a file.
#include "bench_support.h"
#include "catalog/catalog.h"
#include "common/bridge_host_process.h"
#include "common/cimg_writer.h"
#include "common/files.h"
#include "common/isolated_folders.h"
#include "images/cimg.h"
#include "images/images.h"
#include "platform/shell_handle.h"
#include "print/excel_export.h"
#include "print/print.h"
#include "print/print_images.h"
#include "print/print_query.h"
#include "print/xlsx_writer.h"
#include "process_bench.h"
#include "shell/app_host.h"
#include "shell/command_table.h"
#include "util/base64.h"
#include "util/config.h"
#include "util/json_depth.h"
#include "util/json_text.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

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
std::string page_call_on(const platform::ShellHandle& app, std::string&& request) {
    if (!util::json_depth::check(request)) std::abort();
    auto message = shell::read_page_message(util::json_text::parse(std::move(request)));
    const auto* entry = shell::command_table().find(message->cmd);
    shell::Call call{message->cmd, std::move(message->payload), app, shell::Responder()};
    return shell::encode_reply(entry->run(call));
}

std::string page_call(std::string&& request) { return page_call_on(fixture().app, std::move(request)); }

// A child process: one page call on the fixture's folders (which it inherits through
// the environment), the reply sent to standard output.
int page_call_child(std::string request) {
    const auto app = platform::ShellHandle::from_process(std::nullopt, nullptr);
    const std::string reply = page_call_on(app, std::move(request));
    if (!reply.starts_with(R"({"ok":true)")) return 1;
    return std::fwrite(reply.data(), 1, reply.size(), stdout) == reply.size() && std::fflush(stdout) == 0 ? 0 : 1;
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

// The export's own statement, then deflating its sheet: the floor of the export.
void BM_baseline_export_query_100k(benchmark::State& state) {
    for (auto _ : state) {
        auto db = catalog::open_catalog_db(fixture().data_dir / "catalog.db");
        auto rows = print::query_export_rows(*db, print::PrintCatalogParams{});
        if (!rows || rows->size() != kAllProducts) state.SkipWithError("wrong rows");
        benchmark::DoNotOptimize(rows);
    }
}

const std::string& export_sheet_xml() {
    static const std::string xml = [] {
        auto db = catalog::open_catalog_db(fixture().data_dir / "catalog.db");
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

using bench_process::file_text;

// The print statement's text with its values in place, as the command runs it.
std::string traced_print_sql() {
    auto db = catalog::open_catalog_db(fixture().data_dir / "catalog.db");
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
    const std::string db = (fixture().data_dir / "catalog.db").string();
    const std::string sql = traced_print_sql();
    const std::vector<std::vector<std::string>> programs = {
        {BENCH_JSON_FLOOR, "query", db, sql},
        {BENCH_JSON_FLOOR, "print", db, sql, fixture().images_dir.string()},
        {self, "--page-call", kWholeCatalog},
    };
    bench_process::report_against_floors(
        "get_print_catalog_cmd, 100k products", programs,
        {"bare query (same SQLite)", "same SQLite, JSON by hand", "get_print_catalog_cmd"},
        fixture().folders.work().string());
}

// --- save_pdf_base64 of a PDF of photographs through the bridge host ---------------

constexpr int kPhotographs = 24;  // about 1.7 MB each: a 40 MB document

// The width and height of a JPEG from its frame header, or {0, 0}.
std::pair<int, int> jpeg_size(const std::string& jpeg) {
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return {0, 0};
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            const auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(jpeg[at + i])); };
            return {byte(7) << 8 | byte(8), byte(5) << 8 | byte(6)};
        }
        at += 2 + length;
    }
    return {0, 0};
}

// A PDF with one page per photograph, each JPEG embedded as it is (DCTDecode).
std::string pdf_of_photographs(const std::vector<std::string>& jpegs) {
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    auto begin_object = [&] {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n";
    };
    begin_object();
    pdf += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin_object();
    pdf += "<< /Type /Pages /Count " + std::to_string(jpegs.size()) + " /Kids [";
    for (std::size_t i = 0; i < jpegs.size(); ++i) pdf += std::to_string(3 + 3 * i) + " 0 R ";
    pdf += "] >>\nendobj\n";
    for (std::size_t i = 0; i < jpegs.size(); ++i) {
        const auto [width, height] = jpeg_size(jpegs[i]);
        const std::string w = std::to_string(width * 72 / 300), h = std::to_string(height * 72 / 300);
        const std::string contents = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
        begin_object();
        pdf += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 " +
               std::to_string(5 + 3 * i) + " 0 R >> >> /Contents " + std::to_string(4 + 3 * i) + " 0 R >>\nendobj\n";
        begin_object();
        pdf += "<< /Length " + std::to_string(contents.size()) + " >>\nstream\n" + contents + "\nendstream\nendobj\n";
        begin_object();
        pdf += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
               std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
               std::to_string(jpegs[i].size()) + " >>\nstream\n";
        pdf += jpegs[i];
        pdf += "\nendstream\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The photographs, made once by ImageMagick into the build folder and kept there.
std::vector<std::string> photographs() {
    const fs::path folder = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / "photographs";
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    std::vector<std::vector<std::string>> missing;
    for (int i = 0; i < kPhotographs; ++i) {
        paths.push_back(folder / ("photo-" + std::to_string(i) + ".jpg"));
        if (!fs::exists(paths.back()))
            missing.push_back({"/usr/bin/convert", "-seed", std::to_string(100 + i), "-size", "2000x1500",
                               "plasma:fractal", "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "92",
                               paths.back().string()});
    }
    if (!missing.empty()) std::fprintf(stderr, "making %zu photographs in %s ...\n", missing.size(), folder.c_str());
    std::vector<std::thread> makers;
    std::atomic<std::size_t> next{0};
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        makers.emplace_back([&] {
            for (std::size_t i = next++; i < missing.size(); i = next++) bench_process::run(missing[i]);
        });
    for (auto& maker : makers) maker.join();
    std::vector<std::string> jpegs;
    for (const auto& path : paths) {
        jpegs.push_back(file_text(path));
        if (jpeg_size(jpegs.back()).first == 0) {
            std::fprintf(stderr, "print_bench: %s is not a JPEG\n", path.c_str());
            std::exit(1);
        }
    }
    return jpegs;
}

// The bridge host on the fixture's folders: this process's environment.
std::vector<std::string> environment_lines() {
    std::vector<std::string> lines;
    for (char** line = environ; *line; ++line) lines.emplace_back(*line);
    return lines;
}

void report_pdf_through_host() {
    const std::string pdf = pdf_of_photographs(photographs());
    const auto work = fixture().folders.work();
    const auto body_path = work / "save-body.json", base64_path = work / "pdf.b64";
    const auto saved = work / "fotos.pdf", decoded = work / "decodificado.pdf";
    const std::string text = util::base64_encode(pdf);
    test_support::write_file(base64_path, text);
    std::string body =
        R"({"cmd":"save_pdf_base64","payload":{"path":")" + saved.string() + R"(","dataBase64":")" + text + R"("}})";
    test_support::write_file(body_path, body);

    test_support::BridgeHostProcess host(BENCH_BRIDGE_HOST, environment_lines());
    const std::vector<std::string> curl = {"/usr/bin/curl",
                                           "-s",
                                           "-o",
                                           (work / "save-answer.json").string(),
                                           "-w",
                                           "%{time_total}",
                                           "-H",
                                           "X-Bridge-Token: " + host.token,
                                           "-H",
                                           "Origin: " + host.origin,
                                           "-H",
                                           "Content-Type: application/json",
                                           "--data-binary",
                                           "@" + body_path.string(),
                                           host.origin + "/__bridge/invoke"};
    // The same call with the body streamed from the file as it is sent (-T) rather than read whole first.
    std::vector<std::string> curl_streamed = curl;
    curl_streamed.erase(curl_streamed.end() - 3, curl_streamed.end() - 1);
    curl_streamed.insert(curl_streamed.end() - 1, {"-X", "POST", "-H", "Expect:", "-T", body_path.string()});
    const std::vector<std::string> base64_d = {"/usr/bin/base64", "-d", base64_path.string()};
    const auto timer_out = work / "curl-timer.txt";
    std::vector<double> whole, curl_timer, streamed, floor, client;
    bool ok = true;
    httplib::Client in_process(host.origin);
    in_process.set_read_timeout(60, 0);
    in_process.set_write_timeout(60, 0);
    const httplib::Headers headers = {{"X-Bridge-Token", host.token}, {"Origin", host.origin}};
    for (int r = 0; r < 7; ++r) {
        const auto call = bench_process::run(curl, timer_out.string());
        ok = ok && call.ok && file_text(work / "save-answer.json") == R"({"ok":true,"value":null})";
        whole.push_back(call.seconds);
        curl_timer.push_back(std::atof(file_text(timer_out).c_str()));
        const auto upload = bench_process::run(curl_streamed, timer_out.string());
        ok = ok && upload.ok && file_text(work / "save-answer.json") == R"({"ok":true,"value":null})";
        streamed.push_back(upload.seconds);
        const auto plain = bench_process::run(base64_d, decoded.string());
        ok = ok && plain.ok;
        floor.push_back(plain.seconds);
        const auto start = std::chrono::steady_clock::now();
        const auto answer = in_process.Post("/__bridge/invoke", headers, body, "application/json");
        client.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ok = ok && answer && answer->body == R"({"ok":true,"value":null})";
    }
    ok = ok && file_text(saved) == pdf && file_text(decoded) == pdf;
    const double floor_s = bench_process::median(floor);
    std::printf(
        "\nsave_pdf_base64 through catalog_bridge_host, a %.1f MB PDF of %d photographs (%.1f MB body), "
        "median of 7%s\n",
        static_cast<double>(pdf.size()) / 1e6, kPhotographs, static_cast<double>(body.size()) / 1e6,
        ok ? "" : "  (FAILED: a call failed or a file differs)");
    std::printf("  %-44s %9.3f s\n", "base64 -d of the same text into a file", floor_s);
    for (const auto& [name, values] : std::vector<std::pair<const char*, const std::vector<double>*>>{
             {"whole call: curl --data-binary, start to end", &whole},
             {"  curl's own timer (time_total)", &curl_timer},
             {"whole call: curl -T, the body sent as read", &streamed},
             {"  an HTTP client holding the body", &client}})
        std::printf("  %-44s %9.3f s %8.2fx\n", name, bench_process::median(*values),
                    bench_process::median(*values) / floor_s);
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
    if (argc == 3 && std::string(argv[1]) == "--page-call") return page_call_child(argv[2]);
    const std::string self = fs::canonical("/proc/self/exe").string();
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
    if (m.count("BM_export_excel_100k") && m.count("BM_baseline_export_query_100k") &&
        m.count("BM_baseline_deflate_sheet_100k") && m.count("BM_baseline_deflate_sheet_100k_level6")) {
        const double export_ms = m["BM_export_excel_100k"], query_ms = m["BM_baseline_export_query_100k"];
        std::printf(
            "BM_export_excel_100k / (BM_baseline_export_query_100k + BM_baseline_deflate_sheet_100k) = %.2f "
            "(the floors before: with the sheet deflated at level 6, %.2f; the print query, above)\n",
            export_ms / (query_ms + m["BM_baseline_deflate_sheet_100k"]),
            export_ms / (query_ms + m["BM_baseline_deflate_sheet_100k_level6"]));
    }
    ratio("BM_save_pdf_base64_35mb", "BM_baseline_decode_and_write_35mb");
    report_peaks();
    report_print_answer_processes(self);
    report_pdf_through_host();
    benchmark::Shutdown();
    return 0;
}
