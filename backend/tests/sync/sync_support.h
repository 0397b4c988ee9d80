// Shared pieces of the synchronisation tests: an isolated home, a loopback HTTP
// server with fault injection, catalogue fixtures and a snapshot of everything a
// failed run must leave alone.
#pragma once

#include "catalog/catalog.h"
#include "common/app_handle.h"
#include "common/assert_ok.h"
#include "common/files.h"
#include "common/isolated_folders.h"
#include "common/loopback_server.h"
#include "platform/runtime.h"
#include "platform/shell_handle.h"
#include "sync/http_clients.h"
#include "sync/manifest_fetch.h"
#include "util/config.h"
#include "util/mutex.h"
#include "util/rows.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sync_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::read_file;
using test_support::write_file;

inline const std::string& png_bytes() {
    static const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "fake image body";
    return png;
}

// A folder tree of its own with HOME, XDG_* and the working folder inside it, and
// no proxy that could send a request anywhere but loopback.
class IsolatedHome {
public:
    IsolatedHome() : folders_("sync-test-", {{"IMG_CONCURRENCY", std::nullopt}}) {
        fs::create_directories(resources());
    }
    const fs::path& root() const { return folders_.root(); }
    fs::path resources() const { return root() / "resources"; }
    fs::path data_dir() const { return folders_.data_home() / util::config::kAppIdentifier; }
    fs::path db_path() const { return data_dir() / "catalog.db"; }
    fs::path images_dir() const { return data_dir() / "images"; }

private:
    test_support::IsolatedFolders folders_;
};

// Events the shell would hand to the page.
class EventLog {
public:
    using Event = std::pair<std::string, nlohmann::ordered_json>;

    void add(std::string_view name, const nlohmann::ordered_json& payload) {
        util::MutexLock lock(mutex_);
        events_.emplace_back(std::string(name), payload);
        changed_.notify_all();
    }
    bool wait_for_count(std::size_t count, std::chrono::milliseconds limit = 20s) {
        util::MutexLock lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (events_.size() < count && changed_.wait_until(mutex_, until)) {}
        return events_.size() >= count;
    }
    std::size_t size() {
        util::MutexLock lock(mutex_);
        return events_.size();
    }
    // A copy of the index'th event; throws, failing the test, when there is none.
    Event event(std::size_t index) {
        util::MutexLock lock(mutex_);
        return events_.at(index);
    }

private:
    util::Mutex mutex_;
    util::ConditionVariable changed_;  // an event was added
    std::vector<Event> events_ UTIL_GUARDED_BY(mutex_);
};

inline platform::ShellHandle make_app(const IsolatedHome& home, std::shared_ptr<EventLog> log,
                                      std::shared_ptr<platform::Runtime> runtime, bool with_resources = true) {
    auto record = [log](std::string_view name, const nlohmann::ordered_json& payload) {
        log->add(name, payload);
        return true;
    };
    return test_support::app_handle(home.root() / "data",
                                    with_resources ? std::optional(home.resources()) : std::nullopt, std::move(runtime),
                                    record);
}

// A catalogue file with `products` products and db_version `version`, as bytes.
inline std::string make_catalog_bytes(const fs::path& scratch, std::int64_t version, int products = 2,
                                      const std::vector<std::pair<std::string, std::string>>& cache_rows = {}) {
    fs::create_directories(scratch.parent_path());
    fs::remove(scratch);
    {
        auto db = catalog::open_catalog_db(scratch);
        EXPECT_OK(db);
        EXPECT_TRUE(catalog::ensure_schema(*db));
        EXPECT_TRUE(db->exec("INSERT INTO brands(id, name) VALUES (1, 'MARCA')"));
        for (int i = 1; i <= products; ++i)
            EXPECT_TRUE(db->exec("INSERT INTO products(brand_id, code, description, pgroup) VALUES (1, 'P" +
                                 std::to_string(i) + "', 'Peca', 'FILTRO')"));
        for (const auto& [file, sha] : cache_rows)
            EXPECT_TRUE(db->exec("INSERT INTO images_cache(filename, sha256) VALUES ('" + file + "', '" + sha + "')"));
        EXPECT_TRUE(catalog::write_db_version(*db, version));
    }
    auto bytes = read_file(scratch);
    fs::remove(scratch);
    return bytes;
}

// One route's behaviour, built with the setters below.
struct Route {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds head_delay{0};  // before anything is sent
    std::optional<std::size_t> stall_after;   // send this many bytes, then stall until stopped
    std::optional<std::size_t> cut_after;     // send this many bytes of a longer Content-Length, then close
    // Content-Encoding gzip on the body as it is (not gzip); identity requests get the plain body.
    bool false_gzip = false;
    std::optional<std::string> repeat;          // sent again and again after the body, without end
    std::chrono::milliseconds service_time{0};  // held while counted as in flight
    bool gated = false;                         // answered only once the test opens the server's gate

    Route code(int value) && {
        status = value;
        return std::move(*this);
    }
    Route content(std::string value) && {
        body = std::move(value);
        return std::move(*this);
    }
    Route type(std::string value) && {
        content_type = std::move(value);
        return std::move(*this);
    }
    Route header(std::string name, std::string value) && {
        headers.emplace_back(std::move(name), std::move(value));
        return std::move(*this);
    }
    Route delay(std::chrono::milliseconds value) && {
        head_delay = value;
        return std::move(*this);
    }
    Route stall(std::size_t bytes) && {
        stall_after = bytes;
        return std::move(*this);
    }
    Route cut(std::size_t bytes) && {
        cut_after = bytes;
        return std::move(*this);
    }
    Route endless(std::string unit) && {
        repeat = std::move(unit);
        return std::move(*this);
    }
    Route gzip_lie() && {
        false_gzip = true;
        return std::move(*this);
    }
    Route service(std::chrono::milliseconds value) && {
        service_time = value;
        return std::move(*this);
    }
    Route gate() && {
        gated = true;
        return std::move(*this);
    }
};

class TestServer {
public:
    TestServer()
        : server_([this](httplib::Server& http) {
              http.new_task_queue = [] { return new httplib::ThreadPool(48); };
              http.set_keep_alive_timeout(1);
              http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
          }) {}
    ~TestServer() { stop(); }

    void stop() {
        {
            util::MutexLock lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_.stop();
    }

    std::string url(std::string_view path) const { return server_.url(path); }

    // Lets every gated request through, those waiting and those to come.
    void open_gate() {
        {
            util::MutexLock lock(mutex_);
            gate_open_ = true;
        }
        wake_.notify_all();
    }

    void set(const std::string& path, Route route) {
        util::MutexLock lock(mutex_);
        routes_[path] = std::move(route);
    }
    void remove(const std::string& path) {
        util::MutexLock lock(mutex_);
        routes_.erase(path);
    }
    int requests(const std::string& path) {
        util::MutexLock lock(mutex_);
        return counts_[path];
    }
    int total_requests() {
        util::MutexLock lock(mutex_);
        int total = 0;
        for (auto& [_, n] : counts_) total += n;
        return total;
    }
    int max_in_flight() const { return max_in_flight_.load(); }
    void reset_counts() {
        util::MutexLock lock(mutex_);
        counts_.clear();
        max_in_flight_ = 0;
    }
    std::vector<std::string> accept_encodings(const std::string& path) {
        util::MutexLock lock(mutex_);
        return encodings_[path];
    }

private:
    bool stopping() {
        util::MutexLock lock(mutex_);
        return stopping_;
    }
    // Waits until the server stops or the time passes; true when stopped.
    bool pause(std::chrono::milliseconds time) {
        util::MutexLock lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + time;
        while (!stopping_ && wake_.wait_until(mutex_, until)) {}
        return stopping_;
    }

    // A "%" in the request target that two hex digits do not follow.
    static bool has_stray_percent(std::string_view target) {
        for (std::size_t at = target.find('%'); at != std::string_view::npos; at = target.find('%', at + 1))
            if (at + 2 >= target.size() || !std::isxdigit(static_cast<unsigned char>(target[at + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(target[at + 2])))
                return true;
        return false;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        Route route;
        {
            util::MutexLock lock(mutex_);
            ++counts_[req.path];
            encodings_[req.path].push_back(req.get_header_value("Accept-Encoding"));
            if (has_stray_percent(req.target)) {  // as real servers answer it
                res.status = 400;
                return;
            }
            auto it = routes_.find(req.path);
            if (it == routes_.end()) {
                res.status = 404;
                res.set_content("<html>not found</html>", "text/html");
                return;
            }
            route = it->second;
        }
        const int now = ++in_flight_;
        int seen = max_in_flight_.load();
        while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {}
        struct Leave {
            std::atomic<int>& counter;
            ~Leave() { --counter; }
        } leave{in_flight_};
        if (route.head_delay.count() > 0 && pause(route.head_delay)) return;
        if (route.service_time.count() > 0) pause(route.service_time);
        if (route.gated) {
            util::MutexLock lock(mutex_);
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (!gate_open_ && !stopping_ && wake_.wait_until(mutex_, until)) {}
            if (!gate_open_ || stopping_) return;
        }
        res.status = route.status;
        for (auto& [name, value] : route.headers) res.set_header(name, value);
        if (route.false_gzip && req.get_header_value("Accept-Encoding") != "identity")
            res.set_header("Content-Encoding", "gzip");
        if (route.repeat) {
            auto body = std::make_shared<std::string>(route.body);
            auto unit = std::make_shared<std::string>(*route.repeat);
            res.set_chunked_content_provider(route.content_type,
                                             [this, body, unit](std::size_t offset, httplib::DataSink& sink) {
                                                 const std::string& next = offset < body->size() ? *body : *unit;
                                                 // Ends when the client goes away or the server stops.
                                                 return sink.write(next.data(), next.size()) && !stopping();
                                             });
            return;
        }
        if (route.stall_after || route.cut_after) {
            auto body = std::make_shared<std::string>(route.body);
            const std::size_t send = route.stall_after ? *route.stall_after : *route.cut_after;
            const bool stall = route.stall_after.has_value();
            res.set_content_provider(
                body->size(), route.content_type,
                [this, body, send, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < send) {
                        sink.write(body->data() + offset, send - offset);
                        return true;
                    }
                    if (stall) pause(60s);
                    return false;  // closes the connection short of Content-Length
                });
            return;
        }
        res.set_content(route.body, route.content_type);
    }

    util::Mutex mutex_;
    util::ConditionVariable wake_;  // the server is stopping, or the gate opened
    bool stopping_ UTIL_GUARDED_BY(mutex_) = false;
    bool gate_open_ UTIL_GUARDED_BY(mutex_) = false;
    std::map<std::string, Route> routes_ UTIL_GUARDED_BY(mutex_);
    std::map<std::string, int> counts_ UTIL_GUARDED_BY(mutex_);
    std::map<std::string, std::vector<std::string>> encodings_ UTIL_GUARDED_BY(mutex_);
    std::atomic<int> in_flight_{0};
    std::atomic<int> max_in_flight_{0};
    test_support::LoopbackServer server_;  // last: it stops before the state its handler uses goes
};

// Everything a failed synchronisation must leave as it was.
struct Snapshot {
    std::string catalog_bytes;
    bool wal_present = false;
    std::map<std::string, std::string> meta;
    std::vector<std::string> rows;  // every row of every table, as text
    std::optional<std::string> manifest_copy;
    std::map<std::string, std::string> files;  // under images/, by relative path

    static Snapshot take(const IsolatedHome& home) {
        Snapshot s;
        s.catalog_bytes = read_file(home.db_path());
        s.wal_present = fs::exists(home.db_path().string() + "-wal");
        if (fs::exists(home.data_dir() / "manifest.json"))
            s.manifest_copy = read_file(home.data_dir() / "manifest.json");
        if (fs::exists(home.images_dir()))
            for (auto& entry : fs::recursive_directory_iterator(home.images_dir()))
                if (entry.is_regular_file())
                    s.files[entry.path().lexically_relative(home.images_dir()).generic_string()] =
                        read_file(entry.path());
        // Read-write, so that closing it leaves no log files behind; nothing is written.
        auto db = util::sql::Connection::open(home.db_path(), 2 /* SQLITE_OPEN_READWRITE */, 5000);
        if (db) {
            std::vector<std::string> tables;
            if (auto list = db->prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
                while (true) {
                    auto more = (*list)->step();
                    if (!more || !*more) break;
                    tables.push_back((*list)->column_text(0));
                }
            for (const auto& table : tables) {
                auto columns = util::rows::single_integer(*db, "SELECT COUNT(*) FROM pragma_table_info(?1)", {table});
                if (auto all = db->prepare("SELECT * FROM \"" + table + "\" ORDER BY 1, 2"))
                    while (true) {
                        auto more = (*all)->step();
                        if (!more || !*more) break;
                        std::string row = table;
                        for (int i = 0; i < (columns ? *columns : 0); ++i) row += "|" + (*all)->column_text(i);
                        s.rows.push_back(row);
                    }
            }
            auto rows = db->prepare("SELECT key, value FROM meta");
            if (rows)
                while (true) {
                    auto more = (*rows)->step();
                    if (!more || !*more) break;
                    s.meta[(*rows)->column_text(0)] = (*rows)->column_text(1);
                }
        }
        return s;
    }

    // The live catalogue holds the same rows (byte for byte the same file, after a
    // failed run), still passes quick_check, and nothing else a run touches changed.
    enum class Bytes { same, may_differ };
    void expect_unchanged(const IsolatedHome& home, Bytes bytes = Bytes::same) const {
        auto now = take(home);
        if (bytes == Bytes::same) {
            EXPECT_TRUE(now.catalog_bytes == catalog_bytes) << "catalog.db changed";
        }
        EXPECT_EQ(now.rows, rows);
        EXPECT_EQ(now.wal_present, wal_present);
        EXPECT_EQ(now.meta, meta);
        EXPECT_EQ(now.manifest_copy, manifest_copy);
        EXPECT_EQ(now.files.size(), files.size());
        EXPECT_TRUE(now.files == files) << "photographs changed";
        auto db = util::sql::Connection::open(home.db_path(), 2, 5000);
        ASSERT_OK(db);
        auto check = db->prepare("PRAGMA quick_check");
        ASSERT_TRUE(check);
        auto row = (*check)->step();
        ASSERT_TRUE(row && *row);
        EXPECT_EQ((*check)->column_text(0), "ok");
    }
};

// Short request limit for the tests that wait for it; restored afterwards.
struct ShortTimeout {
    explicit ShortTimeout(std::chrono::milliseconds limit) { catalog_sync::testing::set_request_timeout(limit); }
    ~ShortTimeout() { catalog_sync::testing::set_request_timeout(0ms); }
};

// A lower cap on a manifest's decoded body, so that a bomb need not be large; restored afterwards.
struct ManifestCap {
    explicit ManifestCap(std::size_t bytes) { catalog_sync::testing::set_manifest_body_limit(bytes); }
    ~ManifestCap() { catalog_sync::testing::set_manifest_body_limit(0); }
};

// No file of the process may grow past `bytes` (writes beyond fail with EFBIG, as a
// full disk fails them with ENOSPC), for as long as this lives. Works unprivileged.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

}  // namespace sync_test
