// sync_from_manifest, the photograph downloads and the clean-up, end to end
// against a loopback server.
#include "sync/sync.h"

#include "common/assert_ok.h"
#include "common/call_command.h"
#include "common/child_process.h"
#include "common/running_child.h"
#include "platform/file_lock.h"
#include "shell/command_table.h"
#include "sync/catalog_hold.h"
#include "sync/catalog_install.h"
#include "sync/image_download.h"
#include "sync_support.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace sync_test;
using catalog_sync::sync_from_manifest;

struct Image {
    std::string file;
    std::optional<std::string> sha256;
};

class SyncTest : public ::testing::Test {
protected:
    std::unique_ptr<IsolatedHome> home = std::make_unique<IsolatedHome>();
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<platform::Runtime> runtime = std::make_shared<platform::Runtime>(4);

    std::string last_manifest;

    platform::ShellHandle app() { return make_app(*home, log, runtime); }

    std::string catalog(std::int64_t version, int products = 2,
                        const std::vector<std::pair<std::string, std::string>>& cache = {}) {
        return make_catalog_bytes(home->root() / "scratch" / "c.db", version, products, cache);
    }

    // A catalogue as a publisher's own database exports it: with its checksum rows and the
    // manifest hash it recorded. Made in `scratch`'s folder.
    std::string home_catalog_with_hash(const IsolatedHome& scratch, std::int64_t version,
                                       const std::vector<std::pair<std::string, std::string>>& rows,
                                       const std::string& hash) {
        const auto path = scratch.root() / "scratch" / "published.db";
        fs::create_directories(path.parent_path());
        write_file(path, make_catalog_bytes(scratch.root() / "scratch" / "c.db", version, 2, rows));
        {
            auto db = catalog::open_catalog_db(path);
            EXPECT_OK(db);
            EXPECT_TRUE(catalog::write_manifest_hash(*db, hash));
        }
        auto bytes = read_file(path);
        fs::remove(path);
        return bytes;
    }

    // The bytes of a SQLite file made by `sql` alone (no catalogue schema).
    std::string plain_database(const std::string& sql) {
        auto path = home->root() / "scratch" / "plain.db";
        fs::create_directories(path.parent_path());
        {
            auto db = util::sql::Connection::open(path, 6 /* READWRITE | CREATE */, 1000);
            EXPECT_TRUE(db->exec(sql));
        }
        auto bytes = read_file(path);
        fs::remove(path);
        return bytes;
    }

    // Publishes a manifest at /manifest.json with the database at /catalog.db.
    std::string publish(std::int64_t version, std::optional<std::vector<Image>> images = std::nullopt,
                        std::optional<std::string> sha = std::nullopt, std::string db_path = "/catalog.db") {
        nlohmann::ordered_json m;
        m["db"] = {{"version", version}, {"url", server->url(db_path)}};
        if (sha) m["db"]["sha256"] = *sha;
        if (images) {
            nlohmann::ordered_json files = nlohmann::ordered_json::array();
            for (const auto& image : *images) {
                nlohmann::ordered_json item{{"file", image.file}};
                if (image.sha256) item["sha256"] = *image.sha256;
                files.push_back(item);
            }
            m["images"] = {{"base_url", server->url("/img/")}, {"files", files}};
        }
        last_manifest = m.dump();
        server->set("/manifest.json", Route().content(last_manifest).type("application/json"));
        return server->url("/manifest.json");
    }

    // The checksum of what serve_images() serves under `name`.
    static std::string sha(const std::string& name) { return util::sha256_hex(png_bytes() + name); }
    static std::string upper(std::string text) {
        for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    void serve_images(const std::vector<std::string>& names, std::chrono::milliseconds service = 0ms) {
        for (const auto& name : names)
            server->set("/img/" + name, Route().content(png_bytes() + name).service(service));
    }

    util::Result<catalog_sync::SyncResult> run(const std::string& url, std::optional<bool> skip = false) {
        return sync_from_manifest(app(), url, skip);
    }

    // A valid local catalogue v7, synchronised once from its manifest, with
    // photographs, a launch folder and a manifest copy.
    std::string prepare_synced_local() {
        server->set("/catalog.db", Route().content(catalog(7)));
        serve_images({"a.jpg", "b.jpg"});
        auto url = publish(7, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", std::nullopt}});
        auto first = run(url);
        EXPECT_OK(first);
        write_file(home->images_dir() / "Lançamentos" / "novo.jpg", png_bytes());
        return url;
    }

    std::string meta(const std::string& key) {
        auto db = catalog::open_catalog_db(home->db_path());
        auto value = db->prepare("SELECT value FROM meta WHERE key = ?1");
        (*value)->bind(1, std::string_view(key));
        auto row = (*value)->step();
        return row && *row ? (*value)->column_text(0) : "<none>";
    }

    std::vector<std::pair<std::string, std::string>> cache_rows() {
        auto db = catalog::open_catalog_db(home->db_path());
        auto rows = db->prepare("SELECT filename, sha256 FROM images_cache ORDER BY filename");
        std::vector<std::pair<std::string, std::string>> out;
        while (true) {
            auto more = (*rows)->step();
            if (!more || !*more) break;
            out.emplace_back((*rows)->column_text(0), (*rows)->column_text(1));
        }
        return out;
    }
};

TEST_F(SyncTest, FirstRunInstallsRecordsAndCopiesTheManifest) {
    server->set("/catalog.db", Route().content(catalog(5)));
    serve_images({"a.jpg", "sub/b.png"});
    auto url = publish(8, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"sub\\b.png", std::nullopt}});
    auto result = run(url, std::nullopt);
    ASSERT_OK(result);
    EXPECT_TRUE(result->updated_db);
    EXPECT_EQ(result->downloaded_images, 2u);
    EXPECT_EQ(result->db_version, 8);  // raised to the manifest's version
    EXPECT_EQ(read_file(home->images_dir() / "sub" / "b.png"), png_bytes() + "sub/b.png");
    EXPECT_EQ(meta("manifest_hash"), util::sha256_hex(last_manifest));
    auto copy = catalog_sync::parse_catalog_manifest(read_file(home->data_dir() / "manifest.json"));
    ASSERT_OK(copy);
    EXPECT_EQ(copy->db.version, 8);
    EXPECT_EQ(cache_rows(), (std::vector<std::pair<std::string, std::string>>{{"a.jpg", sha("a.jpg")}}));
    EXPECT_FALSE(fs::exists(home->data_dir() / "images-download.tmp"));
    EXPECT_FALSE(fs::exists(catalog_sync::download_temp_path(home->db_path())));
    EXPECT_EQ(log->size(), 0u);  // no event when the command waits for the photographs

    // A published file newer than its manifest keeps its own version.
    server->set("/catalog.db", Route().content(catalog(9)));
    auto newer = run(publish(8 + 1));
    ASSERT_OK(newer);
    EXPECT_EQ(newer->db_version, 9);
}

TEST_F(SyncTest, FailedInstallsLoseNothingAndTheNextGoodRunSucceeds) {
    ShortTimeout limit(1500ms);
    const std::string good = catalog(8);
    std::string html(5000, 'x');
    html.replace(0, 15, "<!doctype html>");
    std::string empty_products = catalog(8, 0);
    std::string no_products_table =
        plain_database("CREATE TABLE other(x); INSERT INTO other VALUES (randomblob(5000));");
    struct Fault {
        const char* name;
        Route route;
        std::optional<std::string> sha;
        const char* error_part;
        bool download_stays = false;  // only a download that failed its checks stays beside catalog.db
    };
    const std::vector<Fault> faults = {
        {"404", Route().code(404).content("<html>"), std::nullopt, "404"},
        {"500", Route().code(500).content("oops"), std::nullopt, "500"},
        {"wrong checksum", Route().content(good), " " + std::string(64, 'A') + " ", "sha256 inválido para "},
        {"too small", Route().content(good.substr(0, 4095)), std::nullopt,
         "catalog.db invalido: arquivo muito pequeno (4095 bytes)", true},
        {"html page", Route().content(html), std::nullopt, "catalog.db invalido: cabecalho SQLite ausente", true},
        {"no products table", Route().content(no_products_table), std::nullopt, "no such table: products", true},
        {"empty products", Route().content(empty_products), std::nullopt,
         "catalog.db invalido: tabela products sem registros", true},
        {"cut short", Route().content(good).cut(5000), std::nullopt, ""},
        {"stalls", Route().content(good).stall(5000), std::nullopt, ""},
        {"endless", Route().content(good).endless(std::string(1 << 16, 'x')), std::nullopt, "Operation timed out"},
        {"never answers", Route().content(good).delay(10s), std::nullopt, ""},
        {"redirect loop", Route().code(302).header("Location", "/catalog.db"), std::nullopt, ""},
        {"redirect to file", Route().code(302).header("Location", "file:///etc/hostname"), std::nullopt, ""},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        server.reset();  // a fresh server and home per case
        home.reset();
        home = std::make_unique<IsolatedHome>();
        server = std::make_unique<TestServer>();
        auto url = prepare_synced_local();
        const auto before = Snapshot::take(*home);
        ASSERT_TRUE(before.files.count("Lançamentos/novo.jpg"));

        server->set("/catalog.db", fault.route);
        url = publish(8, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", std::nullopt}, {"c.jpg", std::nullopt}},
                      fault.sha);
        auto failed = run(url);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().rfind("Falha ao baixar catalog.db do manifest (versao remota 8, url " +
                                           server->url("/catalog.db") + "): ",
                                       0),
                  0u)
            << failed.error();
        EXPECT_NE(failed.error().find(fault.error_part), std::string::npos) << failed.error();
        EXPECT_EQ(fs::exists(catalog_sync::download_temp_path(home->db_path())), fault.download_stays);
        before.expect_unchanged(*home);

        server->set("/catalog.db", Route().content(good));
        serve_images({"c.jpg"});
        url = publish(8, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", std::nullopt}, {"c.jpg", std::nullopt}},
                      util::sha256_hex(good));
        auto next = run(url);
        ASSERT_OK(next);
        EXPECT_TRUE(next->updated_db);
        EXPECT_EQ(next->db_version, 8);
        EXPECT_FALSE(fs::exists(home->images_dir() / "Lançamentos"));  // removed with the new catalogue only
        EXPECT_TRUE(fs::exists(home->images_dir() / "c.jpg"));
    }
}

// A download that cannot be written whole (a full disk) or put in place leaves no
// temporary file to hold the room that the old catalogue needs to go on answering.
TEST_F(SyncTest, DownloadsThatCannotBeWrittenOrPutInPlaceLeaveNoTemporaryFile) {
    auto url = prepare_synced_local();
    const auto before = Snapshot::take(*home);
    const auto temp = catalog_sync::download_temp_path(home->db_path());
    const std::string large =
        plain_database("CREATE TABLE padding(b); INSERT INTO padding VALUES (randomblob(2000000));");
    const rlim_t room = 1 << 20;
    ASSERT_LT(fs::file_size(home->db_path()), room);
    ASSERT_GT(large.size(), room);
    server->set("/catalog.db", Route().content(large));
    url = publish(8);
    {
        FileSizeLimit small_disk(room);
        auto failed = run(url);
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().find("): File too large (os error 27)"), std::string::npos) << failed.error();
    }
    EXPECT_FALSE(fs::exists(temp));
    before.expect_unchanged(*home);

    // catalog.db a folder: every run fails at the swap, and none leaves its download.
    home = std::make_unique<IsolatedHome>();
    fs::create_directories(home->db_path() / "inside");
    server->set("/catalog.db", Route().content(catalog(8)));
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto failed = run(publish(8));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().rfind("Falha ao baixar catalog.db do manifest (versao remota 8, url ", 0), 0u)
            << failed.error();
        EXPECT_FALSE(fs::exists(catalog_sync::download_temp_path(home->db_path()))) << "attempt " << attempt;
        EXPECT_TRUE(fs::is_directory(home->db_path() / "inside"));
    }
}

TEST_F(SyncTest, FailedManifestFetchesLoseNothing) {
    ShortTimeout limit(1000ms);
    auto url = prepare_synced_local();
    const auto good_manifest = last_manifest;
    const std::pair<const char*, Route> faults[] = {
        {"404 without seed", Route().code(404)},
        {"500 without seed", Route().code(500)},
        {"html page", Route().content("<html>erro</html>").type("text/html")},
        {"stalls", Route().content(good_manifest).stall(20)},
        {"cut short", Route().content(good_manifest).cut(20)},
    };
    for (const auto& [name, route] : faults) {
        SCOPED_TRACE(name);
        const auto before = Snapshot::take(*home);
        server->set("/manifest.json", route);
        auto failed = run(url);
        ASSERT_FALSE(failed);
        before.expect_unchanged(*home);
        server->set("/manifest.json", Route().content(good_manifest));
        auto next = run(url);
        ASSERT_OK(next);
    }
}

TEST_F(SyncTest, InvalidLocalCatalogueIsSeededWhenTheDownloadFails) {
    write_file(home->db_path(), "truncated");
    write_file(home->resources() / "catalog.db", catalog(2));
    std::string db_url = server->url("/missing.db");
    db_url.replace(0, 7, "http://leitor:segredo@");
    server->set("/manifest.json", Route().content(R"({"db":{"version":8,"url":")" + db_url + R"("}})"));
    auto failed = run(server->url("/manifest.json"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(
        failed.error().rfind(
            "Falha ao baixar catalog.db do manifest (versao remota 8, url " + server->url("/missing.db") + "): ", 0),
        0u)
        << failed.error();
    EXPECT_EQ(failed.error().find("segredo"), std::string::npos) << "credentials shown";
    EXPECT_TRUE(catalog_sync::validate_catalog_db(home->db_path())) << "seed copied over the broken file";
}

// The seed that stands in for a broken catalogue is a publisher's own database: its
// checksum rows and manifest hash describe the publisher's machine. Its copy keeps
// neither, so the next run fetches the photographs on disk whose bytes it never recorded.
TEST_F(SyncTest, ASeedCopiedOverABrokenCatalogueBringsNoneOfThePublishersRecords) {
    const std::string earlier = png_bytes() + "earlier";
    const std::string later = png_bytes() + "later";
    for (const char* name : {"a.jpg", "b.jpg"}) {
        write_file(home->images_dir() / name, earlier);
        server->set(std::string("/img/") + name, Route().content(later));
    }
    write_file(home->db_path(), "truncated");
    const auto url = publish(7, std::vector<Image>{{"a.jpg", util::sha256_hex(later)}, {"b.jpg", std::nullopt}});
    write_file(home->resources() / "catalog.db",
               home_catalog_with_hash(*home, 7, {{"a.jpg", util::sha256_hex(later)}, {"b.jpg", "x"}},
                                      util::sha256_hex(last_manifest)));
    ASSERT_FALSE(run(url));  // no catalogue at its address: the seed stands in
    ASSERT_TRUE(catalog_sync::validate_catalog_db(home->db_path()));
    EXPECT_TRUE(cache_rows().empty());
    EXPECT_EQ(meta("manifest_hash"), "<none>");

    auto next = run(url);
    ASSERT_OK(next);
    EXPECT_FALSE(next->updated_db);
    EXPECT_EQ(next->downloaded_images, 2u);
    for (const char* name : {"a.jpg", "b.jpg"}) EXPECT_EQ(read_file(home->images_dir() / name), later) << name;
}

TEST_F(SyncTest, ConcurrentRunsTakeTurns) {
    server->set("/catalog.db", Route().content(catalog(8)).service(300ms));
    auto url = publish(8);
    auto first = std::async(std::launch::async, [&] { return run(url); });
    auto second = std::async(std::launch::async, [&] { return run(url); });
    auto a = first.get();
    auto b = second.get();
    ASSERT_OK(a);
    ASSERT_OK(b);
    EXPECT_NE(a->updated_db, b->updated_db);  // the later run found the catalogue installed
    EXPECT_EQ(server->requests("/catalog.db"), 1);
    EXPECT_TRUE(catalog_sync::validate_catalog_db(home->db_path()));
}

// sync_from_manifest, waiting for the photographs (or, in the background, for their
// event), as catalog_invoke runs it on this test's data folder: the command line and its
// environment.
std::vector<std::string> sync_command(const IsolatedHome& home, const std::string& url, bool background = false) {
    const auto args = nlohmann::json{{"manifestUrl", url}, {"skipImages", background}}.dump();
    std::vector<std::string> command = {BUILD_DIR "/catalog_invoke", "--resource-dir", home.resources().string()};
    if (background) command.insert(command.end(), {"--wait-event", "images_downloaded"});
    command.insert(command.end(), {"sync_from_manifest", args});
    return command;
}
std::vector<std::string> child_environment(const IsolatedHome& home) {
    return {"HOME=" + (home.root() / "home").string(), "XDG_DATA_HOME=" + (home.root() / "data").string(),
            "XDG_CONFIG_HOME=" + (home.root() / "config").string(), "PATH=/usr/bin:/bin"};
}

// sync_from_manifest in a child catalog_invoke on this test's data folder, as a second
// copy of the application would run it.
test_support::ChildResult invoke_sync(const IsolatedHome& home, const std::string& url) {
    return test_support::run_child(sync_command(home, url), child_environment(home));
}

bool eventually(const std::function<bool()>& condition) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// Two copies of the application on one data folder: the second waits while the first
// installs, then finds the catalogue current and answers as such. The database is held
// back until the second has its manifest, so the runs overlap every time.
TEST_F(SyncTest, RunsOfTwoProcessesTakeTurns) {
    server->set("/catalog.db", Route().content(catalog(8)).gate());
    serve_images({"a.jpg", "b.jpg"});
    const auto url = publish(8, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", sha("b.jpg")}});
    auto first = std::async(std::launch::async, [&] { return invoke_sync(*home, url); });
    std::future<test_support::ChildResult> second;
    {
        struct OpenGate {
            TestServer& server;
            ~OpenGate() { server.open_gate(); }
        } open_gate{*server};
        ASSERT_TRUE(eventually([&] { return server->requests("/catalog.db") == 1; }));
        second = std::async(std::launch::async, [&] { return invoke_sync(*home, url); });
        ASSERT_TRUE(eventually([&] { return server->requests("/manifest.json") == 2; }));
        // Time for the second to reach the install, which without the lock would ask for the file again.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(server->requests("/catalog.db"), 1);
    }
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_EQ(a.out, "{\"ok\":true,\"value\":{\"updated_db\":true,\"downloaded_images\":2,\"db_version\":8}}\n")
        << a.err;
    EXPECT_EQ(b.out, "{\"ok\":true,\"value\":{\"updated_db\":false,\"downloaded_images\":0,\"db_version\":8}}\n")
        << b.err;
    EXPECT_EQ(server->requests("/catalog.db"), 1);
    EXPECT_EQ(server->requests("/img/a.jpg"), 1);
    EXPECT_TRUE(catalog_sync::validate_catalog_db(home->db_path()));
    EXPECT_EQ(read_file(home->images_dir() / "b.jpg"), png_bytes() + "b.jpg");
    EXPECT_EQ(meta("manifest_hash"), util::sha256_hex(last_manifest));
}

// A run that another holds up past the limit ends with a text saying so and touches
// nothing; once the other lets go, the run goes ahead.
TEST_F(SyncTest, TheWaitForAnotherRunIsBounded) {
    prepare_synced_local();
    server->set("/catalog.db", Route().content(catalog(9)));
    const auto url = publish(9);
    const auto before = Snapshot::take(*home);
    {
        const ShortTimeout limit(200ms);
        std::error_code error;
        auto other = platform::FileLock::acquire(catalog_sync::catalog_lock_path(home->db_path()), 0ms, error);
        ASSERT_TRUE(other) << error.message();
        const std::string busy =
            "Outra sincronização do catálogo ainda está em andamento; tente novamente em instantes";
        auto waited = run(url);
        ASSERT_FALSE(waited);
        EXPECT_EQ(waited.error(), busy);
        auto index = catalog_sync::index_images_from_manifest(app(), url);
        ASSERT_FALSE(index);
        EXPECT_EQ(index.error(), busy);
    }
    before.expect_unchanged(*home);
    auto after = run(url);
    ASSERT_OK(after);
    EXPECT_TRUE(after->updated_db);
    EXPECT_EQ(after->db_version, 9);
}

// Two overlapping runs in one process (the window's or the bridge host's): the second
// waits no longer than it would for another process, then answers the same text,
// while the first goes on with its photographs under the hold.
TEST_F(SyncTest, ASecondRunInTheSameProcessWaitsAsLongAsForAnotherProcess) {
    const ShortTimeout limit(1000ms);  // the hold's bound is twice this
    const test_support::ScopedEnv one_at_a_time(test_support::EnvChanges{{"IMG_CONCURRENCY", "1"}});
    server->set("/catalog.db", Route().content(catalog(7)));
    std::vector<std::string> names;
    std::vector<Image> images;
    for (int i = 0; i < 6; ++i) {
        names.push_back("p" + std::to_string(i) + ".jpg");
        images.push_back({names.back(), sha(names.back())});
    }
    serve_images(names, 600ms);  // 3.6 s of photographs, one after another
    const auto url = publish(7, images);
    auto first = std::async(std::launch::async, [&] { return run(url); });
    ASSERT_TRUE(eventually([&] { return server->requests("/img/p0.jpg") == 1; }));
    const auto started = std::chrono::steady_clock::now();
    auto second = run(url);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Outra sincronização do catálogo ainda está em andamento; tente novamente em instantes");
    EXPECT_GE(waited, 2 * 1000ms - 50ms);
    const auto a = first.get();
    ASSERT_OK(a);
    EXPECT_EQ(a->downloaded_images, 6u);
    EXPECT_EQ(server->requests("/img/p5.jpg"), 1);
}

// A photograph whose bytes do not have the manifest's checksum is never installed: the
// old one keeps its bytes, no cache row claims it, each run counts an error and asks
// again. One listed without a checksum is installed as it comes.
TEST_F(SyncTest, APhotographIsInstalledOnlyWithItsChecksum) {
    const std::string good = png_bytes() + std::string(30000, 'g');
    std::string other = good;
    other[100] = 'X';
    struct Case {
        const char* name;
        std::string served;
    };
    for (const auto& c : {Case{"other bytes of the same length", other},
                          Case{"a Content-Length of half the body", good.substr(0, good.size() / 2)}}) {
        SCOPED_TRACE(c.name);
        server.reset();
        home.reset();
        log = std::make_shared<EventLog>();
        home = std::make_unique<IsolatedHome>();
        server = std::make_unique<TestServer>();
        server->set("/catalog.db", Route().content(catalog(7)));
        write_file(home->images_dir() / "a.jpg", "old photograph");
        server->set("/img/a.jpg", Route().content(c.served));
        server->set("/img/b.jpg", Route().content(c.served));
        const auto url = publish(7, std::vector<Image>{{"a.jpg", util::sha256_hex(good)}, {"b.jpg", std::nullopt}});

        testing::internal::CaptureStderr();
        ASSERT_OK(run(url, true));
        ASSERT_TRUE(log->wait_for_count(1));
        ASSERT_OK(run(url, true));
        ASSERT_TRUE(log->wait_for_count(2));
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log->event(0).second.dump(), R"({"downloaded":1,"errors":1})");
        EXPECT_EQ(log->event(1).second.dump(), R"({"downloaded":0,"errors":1})");  // b.jpg is in place
        EXPECT_NE(diagnostics.find("Falha ao baixar imagem a.jpg: sha256 inválido para " +
                                   (home->images_dir() / "a.jpg").string() + ": esperado " + util::sha256_hex(good) +
                                   ", obtido " + util::sha256_hex(c.served) + "\n"),
                  std::string::npos)
            << diagnostics;
        EXPECT_EQ(read_file(home->images_dir() / "a.jpg"), "old photograph");
        EXPECT_EQ(read_file(home->images_dir() / "b.jpg"), c.served);
        EXPECT_TRUE(cache_rows().empty());
        EXPECT_EQ(server->requests("/img/a.jpg"), 2);

        server->set("/img/a.jpg", Route().content(good));
        ASSERT_OK(run(url, true));
        ASSERT_TRUE(log->wait_for_count(3));
        EXPECT_EQ(log->event(2).second.dump(), R"({"downloaded":1,"errors":0})");
        EXPECT_EQ(read_file(home->images_dir() / "a.jpg"), good);
        EXPECT_EQ(cache_rows(), (std::vector<std::pair<std::string, std::string>>{{"a.jpg", util::sha256_hex(good)}}));
    }
}

// The bytes are held to the checksum without the blanks around it, in either letter
// case; the cache keeps the manifest's text as given, so the same manifest fetches
// nothing again. A refusal shows the expected digits without the blanks.
TEST_F(SyncTest, AChecksumIsComparedWithoutTheBlanksAroundIt) {
    server->set("/catalog.db", Route().content(catalog(7)));
    serve_images({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const std::vector<Image> images = {{"a.jpg", " " + sha("a.jpg") + " "},
                                       {"b.jpg", "\t" + upper(sha("b.jpg"))},
                                       {"c.jpg", sha("c.jpg") + "\n"},
                                       {"d.jpg", " " + sha("not d.jpg")}};
    const auto url = publish(7, images);
    testing::internal::CaptureStderr();
    auto first = run(url);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_OK(first);
    EXPECT_EQ(first->downloaded_images, 3u);
    EXPECT_NE(diagnostics.find("Falha ao baixar imagem d.jpg: sha256 inválido para " +
                               (home->images_dir() / "d.jpg").string() + ": esperado " + sha("not d.jpg") +
                               ", obtido " + sha("d.jpg") + "\n"),
              std::string::npos)
        << diagnostics;
    EXPECT_EQ(cache_rows(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"a.jpg", *images[0].sha256}, {"b.jpg", *images[1].sha256}, {"c.jpg", *images[2].sha256}}));
    server->reset_counts();
    auto again = run(url);
    ASSERT_OK(again);
    EXPECT_EQ(again->downloaded_images, 0u);
    EXPECT_EQ(server->requests("/img/a.jpg") + server->requests("/img/b.jpg") + server->requests("/img/c.jpg"), 0);
}

// Without the cache table (a synchronisation would make it again) every photograph
// with a checksum is fetched, nothing is recorded, and the run still counts what it did.
TEST_F(SyncTest, ADatabaseWithoutTheCacheTableStillGetsItsPhotographs) {
    serve_images({"a.jpg", "b.jpg"});
    write_file(home->images_dir() / "a.jpg", "old photograph");
    fs::create_directories(home->db_path().parent_path());
    ASSERT_TRUE(catalog::open_catalog_db(home->db_path())->exec("CREATE TABLE other(x)"));
    auto client = catalog_sync::make_client();
    ASSERT_OK(client);
    const catalog_sync::ImageRunInputs inputs{
        .images_dir = home->images_dir(),
        .db_path = home->db_path(),
        .client = *client,
        .images = {server->url("/img/"), {{"a.jpg", sha("a.jpg")}, {"b.jpg", std::nullopt}}},
        .force = false};
    for (int run = 0; run < 2; ++run) {
        const auto totals = catalog_sync::download_manifest_images(inputs, *runtime);
        EXPECT_EQ(totals.downloaded, run == 0 ? 2u : 1u);  // then b.jpg is in place, without a checksum
        EXPECT_EQ(totals.errors, 0u);
    }
    EXPECT_EQ(server->requests("/img/a.jpg"), 2);
    EXPECT_EQ(read_file(home->images_dir() / "a.jpg"), png_bytes() + "a.jpg");
}

// Our command line started as a child that the test ends by its id with kill(), as a
// power cut or a kill would end the program; ended without a grace if the test stops first.
test_support::ChildSpec killed_sync_child(const IsolatedHome& home, const std::string& url) {
    test_support::ChildSpec spec;
    spec.argv = sync_command(home, url);
    spec.env = child_environment(home);
    spec.output = test_support::ChildStream::write("/dev/null");
    spec.error = test_support::ChildStream::write("/dev/null");
    spec.grace = 0ms;
    return spec;
}

// sync_from_manifest in a child that the library preloaded into it kills just before
// its `flush`th flush or rename; whether it was killed (false: it ended first).
bool sync_killed_at_flush(const IsolatedHome& home, const std::string& url, int flush, bool background = false) {
    test_support::ChildSpec spec = killed_sync_child(home, url);
    spec.argv = sync_command(home, url, background);
    spec.env->push_back("LD_PRELOAD=" KILL_AT_FLUSH_LIBRARY);
    spec.env->push_back("KILL_AT_FLUSH=" + std::to_string(flush));
    // A program built with the address sanitizer would refuse a library loaded before its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    spec.env->push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0");
    test_support::RunningChild child(std::move(spec));
    EXPECT_TRUE(child.started());
    const auto exit_code = child.wait();
    return !exit_code.has_value();
}

std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) found.push_back(entry.path());
    return found;
}

// A run killed while a photograph's body arrives leaves its staging folder; the next
// run removes it, and leaves alone the folder of a run that is still going.
TEST_F(SyncTest, StagingLeftByAKilledRunGoesWithTheNextRun) {
    server->set("/catalog.db", Route().content(catalog(7)));
    const std::string body = png_bytes() + std::string(20000, 's');
    server->set("/img/slow.jpg", Route().content(body).stall(5000));
    const auto url = publish(7, std::vector<Image>{{"slow.jpg", util::sha256_hex(body)}});
    const auto staging = home->data_dir() / "images-download.tmp";
    // A body arriving in a folder that was not there before: the new child's.
    const auto new_part = [&](const std::vector<fs::path>& before) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".part" &&
                std::find(before.begin(), before.end(), it->path().parent_path()) == before.end())
                return true;
        return false;
    };
    for (int interrupted = 0; interrupted < 2; ++interrupted) {
        const auto before = entries_of(staging);
        test_support::RunningChild child(killed_sync_child(*home, url));
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(eventually([&] { return new_part(before); }));
        child.kill();
    }
    ASSERT_EQ(entries_of(staging).size(), 1u);  // the second child already removed the first's
    fs::create_directories(staging / "live");
    std::error_code error;
    auto live = platform::FileLock::acquire(staging / "live" / "owner.lock", 0ms, error);
    ASSERT_TRUE(live) << error.message();

    server->set("/img/slow.jpg", Route().content(body));
    auto result = run(url);
    ASSERT_OK(result);
    EXPECT_EQ(result->downloaded_images, 1u);
    EXPECT_EQ(entries_of(staging), std::vector<fs::path>{staging / "live"});
    live.reset();
    auto again = run(url);  // nothing to fetch: the sweep alone
    ASSERT_OK(again);
    EXPECT_FALSE(fs::exists(staging));
}

// No cache row claims bytes it was not written for: neither after a run killed between
// putting a photograph in place and writing its rows, nor after one that fetched it
// without a checksum. Going back to the earlier manifest then brings the earlier bytes.
TEST_F(SyncTest, NoCacheRowOutlivesTheBytesItWasWrittenFor) {
    const std::string earlier = png_bytes() + "earlier";
    const std::string later = png_bytes() + "later";
    using Rows = std::vector<std::pair<std::string, std::string>>;
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed after the new photograph was in place" : "listed without a checksum");
        server.reset();
        home = std::make_unique<IsolatedHome>();
        server = std::make_unique<TestServer>();
        const auto photograph = home->images_dir() / "x.jpg";
        server->set("/catalog.db", Route().content(catalog(7)));
        server->set("/img/x.jpg", Route().content(earlier));
        ASSERT_OK(run(publish(7, std::vector<Image>{{"x.jpg", util::sha256_hex(earlier)}})));
        ASSERT_EQ(cache_rows(), (Rows{{"x.jpg", util::sha256_hex(earlier)}}));

        server->set("/img/x.jpg", Route().content(later));
        if (killed) {
            // slow.jpg holds the run in its download phase until the kill.
            const std::string slow = png_bytes() + std::string(20000, 's');
            server->set("/img/slow.jpg", Route().content(slow).stall(5000));
            const auto url = publish(
                7, std::vector<Image>{{"x.jpg", util::sha256_hex(later)}, {"slow.jpg", util::sha256_hex(slow)}});
            test_support::RunningChild child(killed_sync_child(*home, url));
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(eventually([&] { return read_file(photograph) == later; }));
            child.kill();
        } else {
            auto changed = run(publish(7, std::vector<Image>{{"x.jpg", std::nullopt}}));
            ASSERT_OK(changed);
            ASSERT_EQ(changed->downloaded_images, 1u);
            ASSERT_EQ(read_file(photograph), later);
        }
        EXPECT_TRUE(cache_rows().empty());

        server->set("/img/x.jpg", Route().content(earlier));
        auto back = run(publish(7, std::vector<Image>{{"x.jpg", util::sha256_hex(earlier)}}));
        ASSERT_OK(back);
        EXPECT_EQ(back->downloaded_images, 1u);
        EXPECT_EQ(read_file(photograph), earlier);
        EXPECT_EQ(cache_rows(), (Rows{{"x.jpg", util::sha256_hex(earlier)}}));
    }
}

// Kill points, one trial each: `trial(flush)` starts from the state `prepare` left in a
// fresh data folder and reports whether its child was killed at that flush or rename.
// Trials go on until a child runs to its end; answers how many were killed.
int trials_at_every_kill_point(IsolatedHome& template_home, std::unique_ptr<IsolatedHome>& home,
                               const std::function<bool(int)>& trial) {
    int killed = 0;
    for (int flush = 1; flush < 400; ++flush) {
        SCOPED_TRACE("killed at flush or rename " + std::to_string(flush));
        home = std::make_unique<IsolatedHome>();
        fs::copy(template_home.data_dir(), home->data_dir(), fs::copy_options::recursive);
        if (!trial(flush)) return killed;
        ++killed;
        if (::testing::Test::HasFatalFailure()) return killed;
    }
    ADD_FAILURE() << "the run never ended";
    return killed;
}

// The published catalogue is the publisher's own database, exported whole: a checksum
// row for every photograph and the hash of the very manifest that lists it stand in it
// for the publisher's machine. An install killed at any of its flushes or renames (or
// a run killed after it) never lets them stand for this machine's photographs: the next
// complete run brings every photograph's new bytes.
TEST_F(SyncTest, AnInstallKilledAtAnyFlushKeepsNoneOfThePublishersRecords) {
    const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg"};  // c.jpg is listed without a checksum
    const auto bytes = [](const std::string& name, const std::string& edition) { return png_bytes() + edition + name; };
    const auto listing = [&](const std::string& edition) {
        std::vector<Image> images;
        for (const auto& name : names)
            images.push_back(
                {name, name == "c.jpg" ? std::nullopt : std::optional(util::sha256_hex(bytes(name, edition)))});
        return images;
    };
    server->set("/catalog.db", Route().content(catalog(7)));
    for (const auto& name : names) server->set("/img/" + name, Route().content(bytes(name, "earlier")));
    ASSERT_OK(run(publish(7, listing("earlier"))));
    const auto earlier = std::move(home);

    for (const auto& name : names) server->set("/img/" + name, Route().content(bytes(name, "later")));
    const auto url = publish(8, listing("later"));
    std::vector<std::pair<std::string, std::string>> publishers_rows;
    for (const auto& image : listing("later")) publishers_rows.emplace_back(image.file, image.sha256.value_or("x"));
    const auto published = home_catalog_with_hash(*earlier, 8, publishers_rows, util::sha256_hex(last_manifest));
    server->set("/catalog.db", Route().content(published));

    const int killed = trials_at_every_kill_point(*earlier, home, [&](int flush) {
        const bool was_killed = sync_killed_at_flush(*home, url, flush);
        EXPECT_OK(run(url));
        for (const auto& name : names) EXPECT_EQ(read_file(home->images_dir() / name), bytes(name, "later")) << name;
        return was_killed;
    });
    EXPECT_GT(killed, 10);  // the download, the records written into it, the rename and what follows
}

// A run killed after it has replaced some of its photographs, at any of its flushes or
// renames, leaves the next run forced, so every photograph gets its bytes whichever
// manifest comes next: going back to the earlier one after the inline run (also when
// the later manifest gave checksums the earlier one does not), or the same one again
// after the background run, which used to find that manifest already recorded.
TEST_F(SyncTest, ARunKilledAmongItsPhotographsLeavesTheNextOneForced) {
    struct Case {
        const char* name;
        bool background;
        bool later_checksums;  // the later manifest gives each photograph its checksum
        bool back_to_earlier;  // the run after the kill is of the earlier manifest
    };
    const Case cases[] = {
        {"inline, then the earlier manifest", false, false, true},
        {"inline with checksums, then the earlier manifest without", false, true, true},
        {"in the background, then the same manifest", true, false, false},
    };
    const std::vector<std::string> names = {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"};
    const auto bytes = [](const std::string& name, const std::string& edition) { return png_bytes() + edition + name; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<TestServer>();
        home = std::make_unique<IsolatedHome>();
        const auto serve = [&](const std::string& edition) {
            for (const auto& name : names) server->set("/img/" + name, Route().content(bytes(name, edition)));
        };
        const auto listing = [&](const std::string& edition, bool checksums) {
            std::vector<Image> images;
            for (const auto& name : names)
                images.push_back(
                    {name, checksums ? std::optional(util::sha256_hex(bytes(name, edition))) : std::nullopt});
            return images;
        };
        server->set("/catalog.db", Route().content(catalog(7)));
        serve("earlier");
        const auto earlier_url = publish(7, listing("earlier", false));
        const auto earlier_manifest = last_manifest;
        ASSERT_OK(run(earlier_url));
        const auto earlier = std::move(home);
        serve("later");
        auto later_images = listing("later", c.later_checksums);
        // The later manifest's text differs either way.
        later_images.push_back(
            {"new.jpg", c.later_checksums ? std::optional(util::sha256_hex(bytes("new.jpg", "later"))) : std::nullopt});
        server->set("/img/new.jpg", Route().content(bytes("new.jpg", "later")));
        const auto later_url = server->url("/later.json");
        publish(7, later_images);
        const auto later_manifest = last_manifest;
        server->set("/later.json", Route().content(later_manifest).type("application/json"));
        server->set("/manifest.json", Route().content(earlier_manifest).type("application/json"));

        const int killed = trials_at_every_kill_point(*earlier, home, [&](int flush) {
            serve("later");
            const bool was_killed = sync_killed_at_flush(*home, later_url, flush, c.background);
            const std::string edition = c.back_to_earlier ? "earlier" : "later";
            serve(edition);
            EXPECT_OK(run(c.back_to_earlier ? earlier_url : later_url));
            for (const auto& name : names)
                EXPECT_EQ(read_file(home->images_dir() / name), bytes(name, edition)) << name;
            return was_killed;
        });
        EXPECT_GT(killed, 2 * static_cast<int>(names.size()));  // a flush and a rename for each photograph at least
    }
}

// Two spellings of one file: whichever of them a run replaces, no row under either
// name claims bytes that the file does not hold.
TEST_F(SyncTest, TwoNamesOfOneFileNeverKeepARowForTheOthersBytes) {
    server->set("/catalog.db", Route().content(catalog(7)));
    serve_images({"d/a.jpg", "d//a.jpg"});
    const auto every_row_describes_its_file = [&] {
        for (const auto& [file, checksum] : cache_rows())
            EXPECT_EQ(util::sha256_hex(read_file(home->images_dir() / file)), checksum) << file;
    };
    const Image one{"d/a.jpg", sha("d/a.jpg")};
    const Image other{"d//a.jpg", sha("d//a.jpg")};
    ASSERT_OK(run(publish(7, std::vector<Image>{one})));
    ASSERT_EQ(cache_rows().size(), 1u);

    // one's row matches and it is not fetched, but other replaces its file.
    ASSERT_OK(run(publish(7, std::vector<Image>{one, other})));
    EXPECT_EQ(read_file(home->images_dir() / "d/a.jpg"), png_bytes() + "d//a.jpg");
    every_row_describes_its_file();
    EXPECT_EQ(cache_rows().size(), 1u);

    // Both fetched into the one file: it holds one of them, so neither keeps a row.
    fs::remove(home->images_dir() / "d/a.jpg");
    auto both = run(publish(7, std::vector<Image>{one, other}));
    ASSERT_OK(both);
    EXPECT_EQ(both->downloaded_images, 2u);
    EXPECT_TRUE(cache_rows().empty());
}

// A file that an earlier manifest spelled another way keeps no row under that spelling
// once another replaces its bytes: after d/a.jpg, then the same file spelled otherwise
// with other bytes, going back to d/a.jpg fetches its bytes again.
TEST_F(SyncTest, ReplacingAFileRemovesItsRowsUnderEverySpelling) {
    const std::string first = png_bytes() + "first";
    const std::string second = png_bytes() + "second";
    using Rows = std::vector<std::pair<std::string, std::string>>;
    for (const std::string spelling : {"d//a.jpg", "d/./a.jpg", "d\\a.jpg"}) {
        SCOPED_TRACE(spelling);
        server = std::make_unique<TestServer>();
        home = std::make_unique<IsolatedHome>();
        server->set("/catalog.db", Route().content(catalog(7)));
        const auto serve = [&](const std::string& body) {
            for (const char* path : {"/img/d/a.jpg", "/img/d//a.jpg"}) server->set(path, Route().content(body));
        };
        const auto photograph = home->images_dir() / "d" / "a.jpg";
        serve(first);
        ASSERT_OK(run(publish(7, std::vector<Image>{{"d/a.jpg", util::sha256_hex(first)}})));
        serve(second);
        ASSERT_OK(run(publish(7, std::vector<Image>{{spelling, util::sha256_hex(second)}})));
        ASSERT_EQ(read_file(photograph), second);
        EXPECT_EQ(cache_rows(), (Rows{{spelling, util::sha256_hex(second)}}));

        serve(first);
        auto back = run(publish(7, std::vector<Image>{{"d/a.jpg", util::sha256_hex(first)}}));
        ASSERT_OK(back);
        EXPECT_EQ(back->downloaded_images, 1u);
        EXPECT_EQ(read_file(photograph), first);
        EXPECT_EQ(cache_rows(), (Rows{{"d/a.jpg", util::sha256_hex(first)}}));
    }
}

// A checksum of blanks only (or none at all) says nothing about the bytes: the photograph
// is installed unchecked, no row is kept for it, and a forced run (the manifest changed)
// fetches it again, as one listed without a checksum.
TEST_F(SyncTest, AChecksumOfBlanksOnlyCountsAsNone) {
    const std::string first = png_bytes() + "first";
    const std::string second = png_bytes() + "second";
    for (const std::string blanks : {"", " ", "\t \n", "\u3000"}) {
        SCOPED_TRACE("\"" + blanks + "\"");
        server = std::make_unique<TestServer>();
        home = std::make_unique<IsolatedHome>();
        server->set("/catalog.db", Route().content(catalog(7)));
        server->set("/img/a.jpg", Route().content(first));
        server->set("/img/b.jpg", Route().content(first));
        const auto url = publish(7, std::vector<Image>{{"a.jpg", blanks}});
        auto installed = run(url);
        ASSERT_OK(installed);
        EXPECT_EQ(installed->downloaded_images, 1u);
        EXPECT_TRUE(cache_rows().empty());

        server->set("/img/a.jpg", Route().content(second));
        auto unchanged = run(url);
        ASSERT_OK(unchanged);
        EXPECT_EQ(unchanged->downloaded_images, 0u);
        auto forced = run(publish(7, std::vector<Image>{{"a.jpg", blanks}, {"b.jpg", std::nullopt}}));
        ASSERT_OK(forced);
        EXPECT_EQ(read_file(home->images_dir() / "a.jpg"), second);
        EXPECT_TRUE(cache_rows().empty());
    }
}

// File names with "#", "?" or a "%" that starts no escape are requested with those
// characters in the path, not as a fragment, a query or a broken escape, and kept under
// the manifest's own text; a name listed already encoded is requested as listed.
TEST_F(SyncTest, NamesArriveUnderTheirOwnNames) {
    server->set("/catalog.db", Route().content(catalog(7)));
    struct Case {
        std::string file;    // as the manifest lists it, and as it is kept
        std::string served;  // the path the server sees, decoded
    };
    const std::vector<Case> cases = {
        {"TK-0012_visão#1.png", "TK-0012_visão#1.png"}, {"TK-0013?2.png", "TK-0013?2.png"},
        {"com espaço.png", "com espaço.png"},           {"TK-0014 100%.png", "TK-0014 100%.png"},
        {"TK-0015 50%x.png", "TK-0015 50%x.png"},       {"TK-0016%", "TK-0016%"},
        {"TK-0017%20b.png", "TK-0017 b.png"},
    };
    std::vector<Image> images;
    for (const auto& c : cases) {
        server->set("/img/" + c.served, Route().content(png_bytes() + c.file));
        images.push_back({c.file, sha(c.file)});
    }
    auto result = run(publish(7, images));
    ASSERT_OK(result);
    EXPECT_EQ(result->downloaded_images, cases.size());
    for (const auto& c : cases) EXPECT_EQ(read_file(home->images_dir() / c.file), png_bytes() + c.file) << c.file;
}

TEST_F(SyncTest, InstalledCatalogueKeepsThisMachinesChecksumCache) {
    auto url = prepare_synced_local();
    ASSERT_EQ(cache_rows(), (std::vector<std::pair<std::string, std::string>>{{"a.jpg", sha("a.jpg")}}));
    server->set("/catalog.db", Route().content(catalog(8, 2, {{"a.jpg", "publisher"}, {"z.jpg", "publisher"}})));
    server->reset_counts();
    auto result = run(publish(8, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", std::nullopt}}));
    ASSERT_OK(result);
    EXPECT_TRUE(result->updated_db);
    EXPECT_EQ(cache_rows(), (std::vector<std::pair<std::string, std::string>>{{"a.jpg", sha("a.jpg")}}));
    EXPECT_EQ(server->requests("/img/a.jpg"), 0);  // its cache row came along
}

TEST_F(SyncTest, UnchangedManifestDoesNothingAndAChangedOneForcesPhotographs) {
    auto url = prepare_synced_local();
    const auto before = Snapshot::take(*home);
    server->reset_counts();
    auto again = run(url);
    ASSERT_OK(again);
    EXPECT_FALSE(again->updated_db);
    EXPECT_EQ(again->downloaded_images, 0u);
    EXPECT_EQ(again->db_version, 7);
    EXPECT_EQ(server->total_requests(), 1);  // the manifest only
    before.expect_unchanged(*home, Snapshot::Bytes::may_differ);

    serve_images({"new.jpg"});
    server->reset_counts();
    auto changed = run(
        publish(7, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", std::nullopt}, {"new.jpg", sha("new.jpg")}}));
    ASSERT_OK(changed);
    EXPECT_FALSE(changed->updated_db);
    EXPECT_EQ(changed->downloaded_images, 2u);  // new.jpg, and b.jpg forced (no checksum)
    EXPECT_EQ(server->requests("/img/a.jpg"), 0);
    EXPECT_EQ(server->requests("/catalog.db"), 0);
    EXPECT_FALSE(fs::exists(home->images_dir() / "Lançamentos"));
    EXPECT_NE(read_file(home->data_dir() / "manifest.json").find("new.jpg"), std::string::npos);
}

TEST_F(SyncTest, TheSeedNeverOverridesANewerLocalCatalogue) {
    auto url = prepare_synced_local();
    serve_images({"P1.jpg"});
    url = publish(7, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", std::nullopt}, {"P1.jpg", std::nullopt}});
    ASSERT_TRUE(run(url));
    auto linked = catalog_sync::index_images_from_manifest(app(), url);
    ASSERT_OK(linked);
    ASSERT_EQ(linked->inserted, 1u);
    write_file(home->images_dir() / "Lançamentos" / "novo.jpg", png_bytes());
    write_file(
        home->resources() / "manifest.json",
        R"({"db":{"version":3,"url":"http://127.0.0.1:1/seed.db"},"images":{"base_url":"http://127.0.0.1:1/","files":[{"file":"a.jpg"}]}})");
    const auto before = Snapshot::take(*home);
    server->remove("/manifest.json");

    auto seeded = run(url, true);
    ASSERT_OK(seeded);
    EXPECT_FALSE(seeded->updated_db);
    EXPECT_EQ(seeded->db_version, 7);
    ASSERT_TRUE(log->wait_for_count(1));
    before.expect_unchanged(*home, Snapshot::Bytes::may_differ);  // hash, manifest copy, launch folder, photographs

    // Neither the images table nor the images folder follow the seed's list.
    auto index = catalog_sync::index_images_from_manifest(app(), url);
    ASSERT_FALSE(index);
    EXPECT_NE(index.error().find("Manifest remoto indisponível"), std::string::npos) << index.error();
    auto cleanup = catalog_sync::cleanup_images_from_manifest(app(), url);
    ASSERT_FALSE(cleanup);
    EXPECT_NE(cleanup.error().find("Manifest remoto indisponível"), std::string::npos) << cleanup.error();
    before.expect_unchanged(*home, Snapshot::Bytes::may_differ);
}

TEST_F(SyncTest, TheSeedNeverRebuildsTheImagesTableOfAnOlderCatalogue) {
    auto url = prepare_synced_local();
    serve_images({"P1.jpg"});
    url = publish(7, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", std::nullopt}, {"P1.jpg", std::nullopt}});
    ASSERT_TRUE(run(url));
    auto linked = catalog_sync::index_images_from_manifest(app(), url);
    ASSERT_OK(linked);
    ASSERT_EQ(linked->inserted, 1u);
    // A newer seed (an updated installation started offline) whose catalogue cannot be fetched.
    write_file(home->resources() / "manifest.json", R"({"db":{"version":9,"url":"http://127.0.0.1:1/seed.db"}})");
    server->remove("/manifest.json");

    ASSERT_FALSE(run(url, true));
    auto index = catalog_sync::index_images_from_manifest(app(), url);
    ASSERT_FALSE(index);
    EXPECT_NE(index.error().find("Manifest remoto indisponível"), std::string::npos) << index.error();
    auto db = catalog::open_catalog_db(home->db_path());
    EXPECT_EQ(*util::rows::single_integer(*db, "SELECT COUNT(*) FROM images"), 1);
}

TEST_F(SyncTest, DownloadLimitFollowsImgConcurrency) {
    server->set("/catalog.db", Route().content(catalog(7)));
    std::vector<Image> images;
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
        names.push_back("p" + std::to_string(i) + ".jpg");
        images.push_back({names.back(), sha(names.back())});
    }
    serve_images(names, 500ms);
    struct Case {
        const char* value;
        int limit;
        std::size_t photographs;
    };
    for (const auto& [value, limit, count] : {Case{"1", 1, 4}, Case{"+3", 3, 9}, Case{"x", 16, 24}}) {
        SCOPED_TRACE(value);
        setenv("IMG_CONCURRENCY", value, 1);
        fs::remove_all(home->images_dir());
        server->reset_counts();
        auto result = run(publish(7, std::vector<Image>(images.begin(), images.begin() + static_cast<long>(count))));
        ASSERT_OK(result);
        EXPECT_EQ(result->downloaded_images, count);
        EXPECT_LE(server->max_in_flight(), limit);
        // A loaded machine may start the last few requests late; half the limit still proves they overlap.
        EXPECT_GE(server->max_in_flight(), limit == 1 ? 1 : std::max(2, limit / 2));
    }
}

TEST_F(SyncTest, ChecksumCacheAndInvalidPaths) {
    server->set("/catalog.db", Route().content(catalog(7)));
    serve_images({"a.jpg", "b.jpg"});
    const std::vector<Image> images = {{"a.jpg", sha("a.jpg")},
                                       {"b.jpg", sha("b.jpg")},
                                       {"../escape.jpg", "x"},
                                       {"/etc/x.jpg", "x"},
                                       {"C:/x.jpg", "x"},
                                       {std::string("n\0ul.jpg", 8), "x"},
                                       {"  ", "x"}};
    testing::internal::CaptureStderr();
    auto first = run(publish(7, images), true);
    ASSERT_OK(first);
    ASSERT_TRUE(log->wait_for_count(1));
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log->event(0).first, "images_downloaded");
    EXPECT_EQ(log->event(0).second.dump(), R"({"downloaded":2,"errors":5})");
    EXPECT_NE(diagnostics.find("Ignorando caminho inválido no manifest: ../escape.jpg\n"), std::string::npos);
    EXPECT_EQ(diagnostics.find('\0'), std::string::npos);
    EXPECT_FALSE(fs::exists(home->data_dir() / "escape.jpg"));
    EXPECT_EQ(server->total_requests(), 4);  // the manifest, the catalogue and the two valid photographs

    // Same checksums: nothing fetched; a checksum differing in case: fetched again.
    server->reset_counts();
    auto second = run(publish(7, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"b.jpg", upper(sha("b.jpg"))}}));
    ASSERT_OK(second);
    EXPECT_EQ(second->downloaded_images, 1u);
    EXPECT_EQ(server->requests("/img/a.jpg"), 0);
    EXPECT_EQ(server->requests("/img/b.jpg"), 1);
}

TEST_F(SyncTest, AnAddressWithCredentialsKeepsThemOutOfFolderNames) {
    server->set("/catalog.db", Route().content(catalog(7)));
    serve_images({"P1.jpg"});
    const std::string address = server->url("/img/P1.jpg");
    const std::string file = "http://user:secret@" + address.substr(std::string("http://").size());
    auto url = publish(7, std::vector<Image>{{file, std::nullopt}});
    auto result = run(url);
    ASSERT_OK(result);
    EXPECT_EQ(result->downloaded_images, 1u);
    EXPECT_EQ(read_file(home->images_dir() / address), png_bytes() + "P1.jpg");
    for (const auto& entry : fs::recursive_directory_iterator(home->data_dir()))
        EXPECT_EQ(entry.path().string().find("secret"), std::string::npos) << entry.path();

    auto index = catalog_sync::index_images_from_manifest(app(), url);
    ASSERT_OK(index);
    EXPECT_EQ(index->matched, 1u);
    auto db = catalog::open_catalog_db(home->db_path());
    EXPECT_EQ(*util::rows::single_integer(*db, "SELECT COUNT(*) FROM images WHERE filename = '" + address + "'"), 1);
    auto cleanup = catalog_sync::cleanup_images_from_manifest(app(), url);
    ASSERT_OK(cleanup);
    EXPECT_EQ(cleanup->kept_files, 1u);
    EXPECT_EQ(cleanup->removed_files, 0u);
}

TEST_F(SyncTest, ARefusedRawRetryNamesThePhotographsOwnPath) {
    server->set("/catalog.db", Route().content(catalog(7)));
    server->set("/img/fotos/page.jpg", Route().content("<html>erro</html>").gzip_lie());
    testing::internal::CaptureStderr();
    auto result = run(publish(7, std::vector<Image>{{"fotos/page.jpg", std::nullopt}}));
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_OK(result);
    EXPECT_EQ(result->downloaded_images, 0u);
    EXPECT_NE(
        diagnostics.find("Falha ao baixar imagem fotos/page.jpg: fallback bruto retornou payload inesperado para " +
                         (home->images_dir() / "fotos/page.jpg").string() + "\n"),
        std::string::npos)
        << diagnostics;
}

TEST_F(SyncTest, BackgroundDownloadSendsOneEventPerRun) {
    server->set("/catalog.db", Route().content(catalog(7)));
    serve_images({"a.jpg"}, 300ms);
    auto url = publish(7, std::vector<Image>{{"a.jpg", sha("a.jpg")}, {"gone.jpg", sha("gone.jpg")}});
    testing::internal::CaptureStderr();
    auto result = run(url, true);
    ASSERT_OK(result);
    EXPECT_EQ(result->downloaded_images, 0u);
    EXPECT_FALSE(fs::exists(home->images_dir() / "a.jpg"));  // answered before the photographs
    ASSERT_TRUE(log->wait_for_count(1));
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log->event(0).second.dump(), R"({"downloaded":1,"errors":1})");
    EXPECT_NE(diagnostics.find("Falha ao baixar imagem gone.jpg: "), std::string::npos) << diagnostics;

    serve_images({"gone.jpg"});
    ASSERT_TRUE(run(url, true));
    ASSERT_TRUE(log->wait_for_count(2));
    ASSERT_TRUE(run(url, true));
    ASSERT_TRUE(log->wait_for_count(3));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(log->size(), 3u);
    EXPECT_EQ(log->event(1).second.dump(), R"({"downloaded":1,"errors":0})");
    EXPECT_EQ(log->event(2).second.dump(), R"({"downloaded":0,"errors":0})");
}

TEST_F(SyncTest, CleanupDuringABackgroundDownloadKeepsListedPhotographs) {
    server->set("/catalog.db", Route().content(catalog(7)));
    std::vector<Image> images;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("fotos/p" + std::to_string(i) + ".jpg");
        images.push_back({names.back(), sha(names.back())});
    }
    serve_images(names, 250ms);
    write_file(home->images_dir() / "old.jpg", "old");
    write_file(home->images_dir() / "FOTOS" / "keep.JPG", "keep");
    // Compared without empty and "." segments and ASCII case; its own download fails (not served).
    images.push_back({"fotos/.//KEEP.jpg", std::nullopt});
    auto url = publish(7, images);
    auto result = run(url, true);
    ASSERT_OK(result);

    auto cleanup = catalog_sync::cleanup_images_from_manifest(app(), url);
    ASSERT_OK(cleanup);
    EXPECT_EQ(cleanup->removed_files, 1u);
    EXPECT_EQ(cleanup->manifest_files, 7u);
    EXPECT_TRUE(fs::exists(home->images_dir() / "FOTOS" / "keep.JPG"));
    EXPECT_FALSE(fs::exists(home->images_dir() / "old.jpg"));

    ASSERT_TRUE(log->wait_for_count(1));
    EXPECT_EQ(log->event(0).second.dump(), R"({"downloaded":6,"errors":1})");
    EXPECT_EQ(read_file(home->images_dir() / "FOTOS" / "keep.JPG"), "keep");
    for (const auto& name : names) EXPECT_EQ(read_file(home->images_dir() / name), png_bytes() + name);
}

TEST_F(SyncTest, CleanupRefusalsAndCounts) {
    server->set("/catalog.db", Route().content(catalog(7)));
    ASSERT_TRUE(run(publish(7)));
    write_file(home->images_dir() / "a.jpg", "a");
    fs::create_directories(home->images_dir() / "empty");

    const std::pair<std::optional<std::vector<Image>>, std::string> refusals[] = {
        {std::nullopt, "Manifest não possui bloco de imagens"},
        {std::vector<Image>{}, "Manifest sem arquivos de imagens; abortando limpeza para evitar remoção total"},
        {std::vector<Image>{{"../a.jpg", std::nullopt}, {"/a.jpg", std::nullopt}},
         "Manifest sem arquivos de imagens; abortando limpeza para evitar remoção total"},
    };
    for (const auto& [images, error] : refusals) {
        auto refused = catalog_sync::cleanup_images_from_manifest(app(), publish(7, images));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), error);
        EXPECT_TRUE(fs::exists(home->images_dir() / "a.jpg"));
    }

    write_file(home->images_dir() / "sub" / "b.jpg", "b");
    auto counted = catalog_sync::cleanup_images_from_manifest(
        app(),
        publish(7, std::vector<Image>{{"A.JPG", std::nullopt}, {"a.jpg", std::nullopt}, {"c.jpg", std::nullopt}}));
    ASSERT_OK(counted);
    EXPECT_EQ(counted->removed_files, 1u);
    EXPECT_EQ(counted->kept_files, 1u);
    EXPECT_EQ(counted->total_scanned, 2u);
    EXPECT_EQ(counted->manifest_files, 2u);
    EXPECT_TRUE(fs::exists(home->images_dir() / "empty"));
    EXPECT_TRUE(fs::exists(home->images_dir() / "sub"));
}

TEST_F(SyncTest, IndexRebuildsTheImagesTableFromTheList) {
    server->set("/catalog.db", Route().content(catalog(7)));
    ASSERT_TRUE(run(publish(7)));
    auto none = catalog_sync::index_images_from_manifest(app(), publish(7));
    ASSERT_OK(none);
    EXPECT_EQ(none->scanned, 0u);
    auto indexed = catalog_sync::index_images_from_manifest(
        app(), publish(7, std::vector<Image>{
                              {"P1.jpg", std::nullopt}, {"x\\P2_a.png", std::nullopt}, {"../zz.jpg", std::nullopt}}));
    ASSERT_OK(indexed);
    EXPECT_EQ(indexed->scanned, 3u);
    EXPECT_EQ(indexed->matched, 2u);
}

TEST_F(SyncTest, CommandsAreTasksWithTheirKeys) {
    for (const char* name : {"sync_from_manifest", "index_images_from_manifest", "cleanup_images_from_manifest"}) {
        auto* entry = shell::command_table().find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->mode, shell::Mode::task);
        auto reply = entry->run(shell::Call{name, nlohmann::json::object(), app(), {}});
        EXPECT_EQ(reply.error_text(), std::string("invalid args `manifestUrl` for command `") + name + "`: command " +
                                          name + " missing required key manifestUrl");
    }
    server->set("/catalog.db", Route().content(catalog(7)));
    auto reply = test_support::call_command(
        "sync_from_manifest", nlohmann::json{{"manifestUrl", publish(7)}, {"skipImages", nullptr}}, app());
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value.dump(), R"({"updated_db":true,"downloaded_images":0,"db_version":7})");
}

}  // namespace
