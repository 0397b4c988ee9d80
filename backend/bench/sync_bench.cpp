// Synchronisation benchmarks against a loopback server:
//  - 2,000 small photographs with checksums through download_manifest_images, against
//    `curl --parallel --parallel-max 16` fetching the same files followed by
//    `sha256sum --check` of them followed by flushing every file and folder as the run
//    does (ratio of medians), the same without the flushes, and what flushing costs;
//  - a second synchronisation of an unchanged 10,000-photograph manifest (requests, time);
//  - installing a 50 MB catalogue (time, and peak memory in a child process);
//  - compression bombs and endless bodies against the manifest, the database and a
//    photograph, and a legitimate 100 MB database, each in a child process (peak
//    memory, time, outcome);
//  - decoding an 8 MiB manifest body in each kind of encoding (throughput).
#include "catalog/catalog.h"
#include "common/compression_bombs.h"
#include "common/files.h"
#include "common/loopback_server.h"
#include "lib/charset.h"
#include "platform/runtime.h"
#include "platform/shell_handle.h"
#include "sync/catalog_hold.h"
#include "sync/catalog_install.h"
#include "sync/http_clients.h"
#include "sync/image_download.h"
#include "sync/manifest_fetch.h"
#include "sync/sync.h"
#include "util/config.h"
#include "util/sha256.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path make_temp_dir() { return test_support::make_temp_dir("sync-bench-"); }

struct Server {
    std::map<std::string, std::string> files;
    std::atomic<long> requests{0};
    // The handler captures `this`; the atomic member already keeps Server from being copied or
    // moved, so the captured pointer stays valid. Every GET is counted in `requests`, found or
    // not, and a path missing from `files` gets 404 with no body.
    test_support::LoopbackServer http{[this](httplib::Server& server) {
        // cpp-httplib serves connections on this pool of 32 threads, more than the 16 transfers
        // curl keeps open at once.
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
    }};

    std::string url(const std::string& path) const { return http.url(path); }
};

// For i = 37 this is the 8 bytes of the fixed prefix, then 2,000 copies of 'l' ('a' + 11): 2,008
// bytes. Photographs whose numbers differ by 26 have equal bodies.
std::string small_photo(int i) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2000, static_cast<char>('a' + i % 26));
}

// Registers each photograph on the server and lists it relative to base_url. For i = 37 the name
// is "d17/p37.png", served at "/img/d17/p37.png", so the files spread over 20 folders, d0 to d19.
// The checksum, when asked for, is taken of the exact bytes served.
catalog_sync::ManifestImages photo_block(Server& server, int count, bool with_sha) {
    catalog_sync::ManifestImages images;
    images.base_url = server.url("/img/");
    for (int i = 0; i < count; ++i) {
        std::string name = "d" + std::to_string(i % 20) + "/p" + std::to_string(i) + ".png";
        server.files["/img/" + name] = small_photo(i);
        images.files.push_back({name, with_sha
                                          ? std::optional<std::string>(util::sha256_hex(server.files["/img/" + name]))
                                          : std::nullopt});
    }
    return images;
}

// Builds a catalogue with one brand, one product and the given version. The results of the schema
// and of each statement are discarded, so nothing here reports a failure.
fs::path make_catalog(const fs::path& path, std::int64_t version, std::size_t padding_bytes) {
    fs::create_directories(path.parent_path());
    auto db = catalog::open_catalog_db(path);
    (void)catalog::ensure_schema(*db);
    (void)db->exec(
        "INSERT INTO brands(id, name) VALUES (1, 'MARCA');"
        "INSERT INTO products(brand_id, code, description) VALUES (1, 'P1', 'Peca');");
    if (padding_bytes) {
        (void)db->exec("CREATE TABLE padding(b BLOB)");
        // Adds one 1 MiB random row per step while fewer bytes than asked have been added. So 50
        // MiB gives 50 rows, and any nonzero size under 1 MiB still gives one.
        for (std::size_t done = 0; done < padding_bytes; done += 1 << 20)
            (void)db->exec("INSERT INTO padding VALUES (randomblob(1048576))");
    }
    (void)catalog::write_db_version(*db, version);
    return path;
}

// --- 2,000 photographs: ours against curl --parallel -------------------------------------

struct PhotoFixture {
    // Members initialise in declaration order: root and server must exist before photo_block fills
    // server.files and the image list.
    fs::path root = make_temp_dir();
    Server server;
    // With checksums, which the constructor dereferences for sha256sum's list.
    catalog_sync::ManifestImages images = photo_block(server, 2000, true);
    std::shared_ptr<platform::Runtime> runtime = std::make_shared<platform::Runtime>();
    fs::path curl_config = root / "curl.cfg";
    fs::path checksums = root / "sha256sums.txt";  // what sha256sum --check compares, as the manifest gives it

    // Writes curl's config, one url/output pair per photograph under curl/, and the checksum list
    // in sha256sum's "hash, two spaces, name" form. Both streams close, and so flush, when the
    // constructor returns.
    PhotoFixture() {
        make_catalog(root / "data" / "catalog.db", 1, 0);
        std::ofstream cfg(curl_config);
        std::ofstream sums(checksums);
        for (const auto& item : images.files) {
            cfg << "url = \"" << server.url("/img/" + item.file) << "\"\noutput = \""
                << (root / "curl" / item.file).string() << "\"\n";
            sums << *item.sha256 << "  " << item.file << "\n";
        }
    }
    // Removes the catalogue, curl/, flushed/ and any images left by the last run, all under root.
    ~PhotoFixture() { fs::remove_all(root); }

    // Every photograph fetched into curl/ by curl, 16 at a time, then checked against its checksum.
    std::string curl_then_check() const {
        // sha256sum runs only when curl exited 0. --fail turns a 404 or other HTTP error into a
        // nonzero exit. The cd makes the checksum list's relative names resolve under curl/.
        return "curl --silent --no-progress-meter --fail --create-dirs --parallel --parallel-max 16 "
               "--noproxy '*' --config '" +
               curl_config.string() + "' >/dev/null 2>&1 && cd '" + (root / "curl").string() +
               "' && sha256sum --check --quiet '" + checksums.string() + "' >/dev/null 2>&1";
    }
};

// One fixture serves all four photograph benchmarks. It is built on the first call, which each
// benchmark makes before its timed loop, and destroyed at program exit.
PhotoFixture& photos() {
    static PhotoFixture fixture;
    return fixture;
}

void BM_Photos2000_Ours(benchmark::State& state) {
    auto& f = photos();
    for (auto _ : state) {
        // Removing the images and making the client stay out of the time, so every repetition
        // downloads all 2,000 files from nothing.
        state.PauseTiming();
        fs::remove_all(f.root / "data" / "images");
        auto client = catalog_sync::make_client();
        state.ResumeTiming();
        // force is false, but with the folder emptied nothing can be skipped; hence the check for
        // exactly 2,000 downloads.
        catalog_sync::ImageRunInputs inputs{.images_dir = f.root / "data" / "images",
                                            .db_path = f.root / "data" / "catalog.db",
                                            .client = *client,
                                            .images = f.images,
                                            .force = false};
        auto totals = catalog_sync::download_manifest_images(inputs, *f.runtime);
        if (totals.downloaded != 2000) state.SkipWithError("not every photograph was downloaded");
    }
}

// The floor: the same files fetched as fast as curl can, then every one checked against its checksum.
// It flushes nothing, where the run flushes every photograph and folder: a reference only.
void BM_Photos2000_CurlThenSha256sum(benchmark::State& state) {
    auto& f = photos();
    const std::string command = f.curl_then_check();
    for (auto _ : state) {
        state.PauseTiming();
        // curl/ is removed untimed, so every repetition fetches each file again.
        fs::remove_all(f.root / "curl");
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl or sha256sum failed");
    }
}

// Flushes every photograph of the fixture under `folder`, 16 at a time as the run's
// downloads do, then their 20 folders; false when one could not be flushed.
bool flush_photographs(const PhotoFixture& f, const fs::path& folder) {
    // Work is handed out by one shared counter: each thread takes next++ until the index passes
    // the end, so each file is flushed by exactly one thread.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < 16; ++t)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < f.images.files.size(); i = next++) {
                // Opened for writing only so that fsync can be called on it. A missing file or a
                // failed flush clears ok without stopping the other threads.
                const int fd = ::open((folder / f.images.files[i].file).c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0 || ::fsync(fd) != 0) ok = false;
                if (fd >= 0) ::close(fd);
            }
        });
    for (auto& worker : workers) worker.join();
    // The folders are named from i % 20 in photo_block, so d0 to d19 hold every photograph. They
    // are flushed only after all workers have joined.
    for (int d = 0; d < 20; ++d) {
        const int fd = ::open((folder / ("d" + std::to_string(d))).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) ok = false;
        if (fd >= 0) ::close(fd);
    }
    return ok;
}

// The durable floor, the same work as the run's to the same point: curl and sha256sum as
// above, then every file flushed and its folder, as the run leaves its photographs.
void BM_Photos2000_CurlSha256sumFlushed(benchmark::State& state) {
    auto& f = photos();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.root / "curl");
        state.ResumeTiming();
        // The flushes run only when curl and sha256sum both succeeded, and they fall inside the
        // timed part.
        if (std::system(f.curl_then_check().c_str()) != 0) state.SkipWithError("curl or sha256sum failed");
        else if (!flush_photographs(f, f.root / "curl")) state.SkipWithError("a file could not be flushed");
    }
}

// What the flushes of a run cost at most: each of the 2,000 photographs, as the run leaves
// them, flushed again 16 at a time, then their folders (on a quiet disk this is the
// journal's cost alone; the run's own flushes also carry the data).
void BM_Photos2000_FlushOnly(benchmark::State& state) {
    auto& f = photos();
    const fs::path folder = f.root / "flushed";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        // The files are rewritten from the server's bodies outside the time, so only
        // flush_photographs below is measured.
        for (const auto& item : f.images.files) {
            fs::create_directories((folder / item.file).parent_path());
            test_support::write_file(folder / item.file, f.server.files["/img/" + item.file]);
        }
        state.ResumeTiming();
        if (!flush_photographs(f, folder)) state.SkipWithError("a file could not be flushed");
    }
    // Only this benchmark uses flushed/, so it is removed here rather than left to the fixture.
    fs::remove_all(folder);
}

// --- a second synchronisation with nothing changed -------------------------------------------

void BM_UnchangedSync10000(benchmark::State& state) {
    const fs::path root = make_temp_dir();
    Server server;
    // The catalogue the synchronisation starts from is placed under this XDG_DATA_HOME, in the
    // folder named by util::config::kAppIdentifier.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path data_dir = root / "data" / util::config::kAppIdentifier;
    // Version 3, the same as the manifest below names. The server holds no "/catalog.db" body.
    make_catalog(data_dir / "catalog.db", 3, 0);
    auto images = photo_block(server, 10000, true);
    nlohmann::ordered_json manifest;
    manifest["db"] = {{"version", 3}, {"url", server.url("/catalog.db")}};
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& item : images.files) files.push_back({{"file", item.file}, {"sha256", *item.sha256}});
    manifest["images"] = {{"base_url", images.base_url}, {"files", files}};
    // The manifest's shape is {"db": {version, url}, "images": {base_url, files: [{file,
    // sha256}]}}, with every checksum present.
    server.files["/manifest.json"] = manifest.dump();

    auto runtime = std::make_shared<platform::Runtime>();
    auto app = platform::ShellHandle::from_process(
        root, [](std::string_view, const nlohmann::ordered_json&) { return true; }, runtime);
    // The first synchronisation is untimed and must bring all 10,000 photographs; otherwise the
    // second has nothing to leave unchanged.
    auto first = catalog_sync::sync_from_manifest(app, server.url("/manifest.json"), false);
    if (!first || first->downloaded_images != 10000) {
        state.SkipWithError("first synchronisation failed");
        return;
    }
    long photo_requests = 0;
    for (auto _ : state) {
        const long before = server.requests.load();
        auto again = catalog_sync::sync_from_manifest(app, server.url("/manifest.json"), false);
        // The difference counts every request the second synchronisation made, less one for the
        // manifest. For example, 10,001 requests would show every photograph fetched again.
        photo_requests = server.requests.load() - before - 1;  // all but the manifest
        if (!again || again->downloaded_images != 0) state.SkipWithError("second synchronisation downloaded");
    }
    // Only the last iteration's count is reported.
    state.counters["photo_requests"] = static_cast<double>(photo_requests);
    fs::remove_all(root);
}

// --- installing a 50 MB catalogue --------------------------------------------------------------

long status_kib(const char* field) {
    // Matches lines that begin with `field` and parses the number after it. For example, "VmHWM:
    // 10240 kB" gives 10240, in kB. Returns -1 when the field is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// In a fresh process (re-executed), so the high-water mark is the install's alone.
int install_child(const char* url, const char* db_path) {
    auto hold = catalog_sync::CatalogHold::take(db_path);
    if (!hold) return 1;
    // VmHWM is the process's peak resident set so far, so the later figure minus this one is what
    // the install added.
    const long before = status_kib("VmHWM:");
    auto client = catalog_sync::make_client();
    catalog_sync::ManifestDb db{1, url, std::nullopt};
    const auto start = Clock::now();
    auto status = catalog_sync::install_catalog_db(**client, db, db_path, {}, *hold);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // One line of four fields, which BM_Install50MB's fscanf reads in this order. The last field
    // is 1 on success.
    std::printf("%ld %ld %.6f %d\n", before, status_kib("VmHWM:"), seconds, status ? 1 : 0);
    return status ? 0 : 1;
}

void BM_Install50MB(benchmark::State& state) {
    const fs::path root = make_temp_dir();
    Server server;
    // Version 2 is published against the live version 1. 50 << 20 of padding gives 50 one-MiB
    // rows, so the file is a little over 50 MiB.
    const auto source = make_catalog(root / "published" / "catalog.db", 2, 50u << 20);
    {
        std::ifstream in(source, std::ios::binary);
        server.files["/catalog.db"] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    const double file_mib = static_cast<double>(server.files["/catalog.db"].size()) / (1 << 20);
    make_catalog(root / "live" / "catalog.db", 1, 0);
    // The child is this same binary, run through popen's shell with each argument in single
    // quotes.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    double peak_delta_mib = 0;
    for (auto _ : state) {
        const std::string command = "'" + self + "' --install-child '" + server.url("/catalog.db") + "' '" +
                                    (root / "live" / "catalog.db").string() + "'";
        FILE* child = popen(command.c_str(), "r");
        long before = 0, after = 0;
        double seconds = 0;
        int ok = 0;
        // Needs all four fields and a nonzero success flag; otherwise the benchmark stops after
        // closing the pipe.
        if (!child || std::fscanf(child, "%ld %ld %lf %d", &before, &after, &seconds, &ok) != 4 || !ok) {
            if (child) pclose(child);
            state.SkipWithError("install failed");
            break;
        }
        pclose(child);
        // Manual time is the child's own measure of the install, without process start or taking
        // the hold.
        state.SetIterationTime(seconds);
        peak_delta_mib = static_cast<double>(after - before) / 1024.0;
    }
    state.counters["file_MiB"] = file_mib;
    state.counters["peak_delta_MiB"] = peak_delta_mib;
    // Peak memory as a multiple of the file. For example, a 60 MiB rise for a 50 MiB catalogue
    // gives 1.2.
    state.counters["peak_per_copy"] = peak_delta_mib / file_mib;
    fs::remove_all(root);
}

// --- compression bombs and endless bodies --------------------------------------------------------

// A hostile server: every body carries its coding label whatever the request asks for,
// and an endless body goes on until the client leaves.
struct HostileServer {
    struct Body {
        std::string head;
        // When set, the response is chunked: `head` first, then this string again and again.
        std::optional<std::string> repeat;  // sent without end after `head`
        std::string coding;
    };
    std::map<std::string, Body> bodies;
    test_support::LoopbackServer http{[this](httplib::Server& server) {
        server.new_task_queue = [] { return new httplib::ThreadPool(8); };
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = bodies.find(req.path);
            if (it == bodies.end()) {
                res.status = 404;
                return;
            }
            const Body& body = it->second;
            // The label is sent whenever `coding` is non-empty, whatever Accept-Encoding the
            // request had.
            if (!body.coding.empty()) res.set_header("Content-Encoding", body.coding);
            if (!body.repeat) {
                res.set_content(body.head, "application/octet-stream");
                return;
            }
            // cpp-httplib calls the provider repeatedly with the bytes sent so far as `offset`; 0
            // sends the head, and every later call sends the repeat. Returning sink.write's result
            // ends the stream only when a write fails. `body` refers into `bodies`, whose entries
            // keep their address while others are inserted.
            res.set_chunked_content_provider("application/octet-stream",
                                             [&body](std::size_t offset, httplib::DataSink& sink) {
                                                 const std::string& next = offset == 0 ? body.head : *body.repeat;
                                                 return sink.write(next.data(), next.size());
                                             });
        });
    }};
    std::string url(const std::string& path) const { return http.url(path); }
};

// One case in this (fresh) process: what it fetched, how it ended, and whether the
// data folder holds anything it should not. The address space is capped at 6 GiB, so
// that a build without bounds runs out of memory here rather than taking the machine.
int bomb_child(const std::string& which, const std::string& url, const fs::path& root) {
    // The 6 GiB cap is both soft and hard, so allocations past it fail.
    rlimit space{rlim_t(6) << 30, rlim_t(6) << 30};
    setrlimit(RLIMIT_AS, &space);
    const fs::path data = root / "data";
    // Only database and photograph cases write what they receive to disk.
    const bool file_bomb = which.starts_with("database_") || which.starts_with("photograph_");
    // Files go to disk as they arrive, so an endless one is cut at a shorter limit to spare the disk.
    if (file_bomb && which.find("endless") != std::string::npos)
        catalog_sync::testing::set_request_timeout(std::chrono::seconds(5));
    auto client = catalog_sync::make_client();
    const long before = status_kib("VmHWM:");
    const auto start = Clock::now();
    std::string outcome;
    bool refused = false;
    if (which.starts_with("manifest_")) {
        auto app = platform::ShellHandle::from_process(
            root, [](std::string_view, const nlohmann::ordered_json&) { return true; }, nullptr);
        auto fetched = catalog_sync::fetch_manifest(app, **client, url);
        refused = !fetched;
        outcome = fetched ? "read" : fetched.error();
    } else if (which.starts_with("database_")) {
        auto hold = catalog_sync::CatalogHold::take(data / "catalog.db");
        // When the hold cannot be taken, its error becomes the outcome and no install is tried.
        auto status =
            hold ? catalog_sync::install_catalog_db(**client, {1, url, std::nullopt}, data / "catalog.db", {}, *hold)
                 : util::Status(std::move(hold).take_error());
        refused = !status;
        outcome = status ? "installed" : status.error();
        // After the attempt, the outcome also tells whether the download's temporary file remains
        // and whether the live catalogue still validates.
        const auto temp = catalog_sync::download_temp_path(data / "catalog.db");
        outcome += std::string("; temporary file ") + (fs::exists(temp) ? "left" : "absent");
        outcome += std::string("; live catalogue ") +
                   (catalog_sync::validate_catalog_db(data / "catalog.db") ? "valid" : "INVALID");
    } else {
        // A url ending ".../img/bomb.jpg" gives the base ".../img/", up to and including the last
        // '/'. Its one file, "bomb.jpg", has no checksum.
        catalog_sync::ManifestImages images{url.substr(0, url.rfind('/') + 1), {{"bomb.jpg", std::nullopt}}};
        auto runtime = std::make_shared<platform::Runtime>(4);
        catalog_sync::ImageRunInputs inputs{.images_dir = data / "images",
                                            .db_path = data / "catalog.db",
                                            .client = *client,
                                            .images = images,
                                            .force = true};
        auto totals = catalog_sync::download_manifest_images(inputs, *runtime);
        // Refused exactly when the run counts one error for its one file.
        refused = totals.errors == 1;
        std::error_code ec;
        outcome = refused ? "refused" : "written";
        outcome += std::string("; photograph ") + (fs::exists(data / "images" / "bomb.jpg", ec) ? "present" : "absent");
        // Removed so the next repetition finds no photograph left over.
        fs::remove_all(data / "images", ec);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The parent reads the outcome up to the end of the line, so newlines inside it become spaces.
    for (char& c : outcome)
        if (c == '\n') c = ' ';
    // Five fields. The exit code is 0 even when refused; refusal is told by the fourth field.
    std::printf("%ld %ld %.3f %d %s\n", before, status_kib("VmHWM:"), seconds, refused ? 1 : 0, outcome.c_str());
    return 0;
}

void BM_Bomb(benchmark::State& state, const std::string& which) {
    const fs::path root = make_temp_dir();
    HostileServer server;
    const auto gzip = test_support::gzip_zeros();
    const auto brotli = test_support::brotli_zeros();
    // Every body is registered in every case, but only the path for `which` is requested.
    server.bodies["/manifest_gzip_4GiB"] = {gzip.bomb(std::uint64_t(4) << 30), std::nullopt, "gzip"};
    server.bodies["/manifest_br_64GiB"] = {brotli.bomb(std::uint64_t(64) << 30), std::nullopt, "br"};
    // An opening that never closes, then 64 KiB of spaces without end and no coding.
    server.bodies["/manifest_endless"] = {"{\"db\":", std::string(1 << 16, ' '), ""};
    server.bodies["/database_gzip_endless"] = {gzip.head, gzip.unit, "gzip"};
    server.bodies["/database_br_endless"] = {brotli.head, brotli.unit, "br"};
    server.bodies["/img/bomb.jpg"] = {gzip.head, gzip.unit, "gzip"};
    make_catalog(root / "data" / "catalog.db", 1, 0);
    std::string path = "/" + which;
    // The legitimate case is a 100 MiB-padded version 2 catalogue, served plainly under its own
    // path.
    if (which == "database_legit_100MB") {
        const auto source = make_catalog(root / "published" / "catalog.db", 2, 100u << 20);
        std::ifstream in(source, std::ios::binary);
        server.bodies[path] = {std::string(std::istreambuf_iterator<char>(in), {}), std::nullopt, ""};
    }
    // The child builds the photograph's address from the url's folder plus "bomb.jpg", so
    // photograph cases must request /img/bomb.jpg.
    if (which.starts_with("photograph_")) path = "/img/bomb.jpg";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (auto _ : state) {
        const std::string command =
            "'" + self + "' --bomb-child " + which + " '" + server.url(path) + "' '" + root.string() + "'";
        FILE* child = popen(command.c_str(), "r");
        long before = 0, after = 0;
        double seconds = 0;
        int refused = 0;
        char outcome[4096] = {0};
        // Fewer than 4 fields is a failure. The outcome may be empty and is cut at 4,095
        // characters plus the terminator.
        if (!child ||
            std::fscanf(child, "%ld %ld %lf %d %4095[^\n]", &before, &after, &seconds, &refused, outcome) < 4) {
            if (child) pclose(child);
            state.SkipWithError("the child gave no figures");
            break;
        }
        pclose(child);
        state.SetIterationTime(seconds);
        // An absolute peak, not a difference as in the install benchmark.
        state.counters["peak_MiB"] = static_cast<double>(after) / 1024.0;
        state.counters["refused"] = refused;
        std::printf("%s: peak %.0f MiB, %.2f s, %s\n", which.c_str(), static_cast<double>(after) / 1024.0, seconds,
                    outcome);
    }
    fs::remove_all(root);
}

// Each name is the child's case. Apart from the photograph case, each is also the path the server
// answers.
const char* const kBombCases[] = {
    "manifest_gzip_4GiB",  "manifest_br_64GiB",       "manifest_endless",     "database_gzip_endless",
    "database_br_endless", "photograph_gzip_endless", "database_legit_100MB",
};

// --- decoding an 8 MiB response body -----------------------------------------------------------

// A body of `unit` repeated to 8 MiB: each unit mixes ASCII, the encoding's own characters and,
// for the legacy ones, a malformed sequence.
void BM_DecodeBody8MiB(benchmark::State& state, const char* label, const std::string& unit) {
    std::string body;
    while (body.size() < (8u << 20)) body += unit;
    std::size_t text_bytes = 0;
    for (auto _ : state) {
        auto text = lib::charset::decode_to_utf8(body, label);
        text_bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Throughput is counted on the input bytes; text_MiB is the last iteration's output size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["text_MiB"] = static_cast<double>(text_bytes) / (1 << 20);
}

// Each label goes to decode_to_utf8 as written. The utf-16le unit holds zero bytes, so it is built
// with its explicit length of 22.
const std::pair<const char*, std::string> kBodies[] = {
    {"utf-8",
     "{\"code\": \"P1\", \"description\": \"Pe\xC3\xA7"
     "a \xE2\x82\xAC\"}, "},
    {"windows-1252",
     "{\"code\": \"P1\", \"description\": \"Pe\xE7"
     "a \x80\"}, "},
    {"shift_jis", "{\"d\": \"\x82\xA0\x88\x9F\xB1 \x81\x20\"}, "},
    {"euc-jp", "{\"d\": \"\xA4\xA2\xB0\xA1\x8E\xB1\x8F\xB0\xA1 \xA1\x20\"}, "},
    {"iso-2022-jp", "{\"d\": \"\x1B$B\x30\x21\x30\x22\x1B(B \x1B$A\"}, "},
    {"gb18030", "{\"d\": \"\xC4\xE3\x81\x30\x81\x30\x95\x32\x82\x36 \x80\x81\x20\"}, "},
    {"big5", "{\"d\": \"\xA4\x40\xA4\x41\x88\x62 \xD0\x8C\x77\"}, "},
    {"euc-kr", "{\"d\": \"\xB0\xA1\xB0\xA2 \xC9\x41\"}, "},
    {"utf-16le", std::string("{\0\"\0d\0\"\0:\0 \0\xE7\0\x3D\xD8\x00\xDE\x00\xD8}\0", 22)},
    {"koi8-r", "{\"d\": \"\xC1\xC2\xD7\"}, "},
};

// Prints the ratio of the two photograph medians after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each median aggregate's real time, in the benchmark's unit (milliseconds here), keyed
    // by function name, then prints as usual. Medians exist only for the repeated benchmarks.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints after the console's own output. Each line appears only when its medians were
    // recorded, and a ratio only when its divisor is positive.
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ours = medians_.find("BM_Photos2000_Ours");
        auto durable = medians_.find("BM_Photos2000_CurlSha256sumFlushed");
        auto curl = medians_.find("BM_Photos2000_CurlThenSha256sum");
        auto flush = medians_.find("BM_Photos2000_FlushOnly");
        if (ours != medians_.end() && durable != medians_.end() && durable->second > 0)
            std::printf(
                "photographs with checksums, flushed: ours / (curl --parallel-max 16 + sha256sum + the same "
                "flushes) = %.2f (median %.1f ms vs %.1f ms; target <= 1.2)\n",
                ours->second / durable->second, ours->second, durable->second);
        if (ours != medians_.end() && curl != medians_.end() && curl->second > 0)
            std::printf(
                "photographs with checksums: ours / (curl --parallel-max 16 + sha256sum, flushing nothing) = %.2f "
                "(median %.1f ms vs %.1f ms; a reference)\n",
                ours->second / curl->second, ours->second, curl->second);
        if (flush != medians_.end())
            std::printf("photographs: flushing the 2,000 files and their folders alone, median %.1f ms\n",
                        flush->second);
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // The child modes are checked before benchmark::Initialize, so the library never sees these
    // arguments. The install and bomb benchmarks re-execute this binary with them.
    if (argc == 4 && std::string(argv[1]) == "--install-child") return install_child(argv[2], argv[3]);
    if (argc == 5 && std::string(argv[1]) == "--bomb-child") return bomb_child(argv[2], argv[3], argv[4]);
    // Removing the proxy settings sends requests to the loopback server directly, in this process
    // and in the children and curl it starts.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        unsetenv(proxy);
    // Removed so that no value from the caller's shell is inherited here or by the children.
    unsetenv("IMG_CONCURRENCY");
    // Seven repetitions of one iteration each; the library's median across them is what
    // RatioReporter divides.
    benchmark::RegisterBenchmark("BM_Photos2000_Ours", BM_Photos2000_Ours)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(7);
    benchmark::RegisterBenchmark("BM_Photos2000_CurlThenSha256sum", BM_Photos2000_CurlThenSha256sum)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(7);
    benchmark::RegisterBenchmark("BM_Photos2000_CurlSha256sumFlushed", BM_Photos2000_CurlSha256sumFlushed)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(7);
    benchmark::RegisterBenchmark("BM_Photos2000_FlushOnly", BM_Photos2000_FlushOnly)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(7);
    benchmark::RegisterBenchmark("BM_UnchangedSync10000", BM_UnchangedSync10000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    // Manual time, taken from the child's report.
    benchmark::RegisterBenchmark("BM_Install50MB", BM_Install50MB)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    // Registered as "BM_Bomb/manifest_gzip_4GiB" and so on, with the case name copied into the
    // registration.
    for (const char* which : kBombCases) {
        const std::string name = std::string("BM_Bomb/") + which;
        benchmark::RegisterBenchmark(name.c_str(), BM_Bomb, std::string(which))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    for (const auto& [label, unit] : kBodies) {
        const std::string name = std::string("BM_DecodeBody8MiB/") + label;
        // No iteration count is given, so the library chooses one.
        benchmark::RegisterBenchmark(name.c_str(), BM_DecodeBody8MiB, label, unit)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Runs through RatioReporter, so the ratios follow the table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
