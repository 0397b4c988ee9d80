// The synchronisation's small rules: manifest paths, the download limit, the
// clean-up key, payload signatures and the texts that must never show credentials.
#include "catalog/catalog.h"
#include "common/assert_ok.h"
#include "common/files.h"
#include "platform/file_io.h"
#include "platform/runtime.h"
#include "sync/catalog_install.h"
#include "sync/diagnostics.h"
#include "sync/file_download.h"
#include "sync/image_download.h"
#include "sync/sync.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace catalog_sync;
using namespace std::string_literals;

TEST(ManifestPath, AcceptsRelativeNamesAndRefusesTheRest) {
    struct Case {
        std::string text;
        std::string expected;  // the path returned, or the whole error text
        bool ok;
    };
    const Case cases[] = {
        {"fotos\\a.jpg", "fotos/a.jpg", true},
        {"a/./b.jpg", "a/./b.jpg", true},
        {"a//b.jpg", "a//b.jpg", true},
        {" a.jpg ", " a.jpg ", true},
        {"https://cdn.example/x.jpg", "https://cdn.example/x.jpg", true},
        {"", "caminho vazio no manifest", false},
        {" \t", "caminho vazio no manifest", false},
        {"//server/share/a.jpg", "caminho absoluto no manifest: //server/share/a.jpg", false},
        {"\\\\server\\a.jpg", "caminho absoluto no manifest: \\\\server\\a.jpg", false},
        {"C:/x.jpg", "caminho absoluto no manifest: C:/x.jpg", false},
        {"C:x.jpg", "caminho inválido no manifest: C:x.jpg", false},
        {"/etc/passwd", "caminho inválido no manifest: /etc/passwd", false},
        {"\\a.jpg", "caminho inválido no manifest: \\a.jpg", false},
        {"./a.jpg", "caminho inválido no manifest: ./a.jpg", false},
        {"a/../../b.jpg", "caminho inválido no manifest: a/../../b.jpg", false},
        {"..", "caminho inválido no manifest: ..", false},
        {"a\0b.jpg"s, "caminho inválido no manifest: a\0b.jpg"s, false},
        {"a\nb.jpg", "caminho inválido no manifest: a\nb.jpg", false},
        {"a\x7f.jpg", "caminho inválido no manifest: a\x7f.jpg", false},
    };
    for (const auto& c : cases) {
        auto result = check_manifest_path(c.text);
        ASSERT_EQ(result.ok(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *result : result.error(), c.expected) << c.text;
    }
}

TEST(ImageConcurrency, DigitsWithOptionalPlusElseSixteen) {
    const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
        {std::nullopt, 16},
        {"", 16},
        {"3", 3},
        {"+3", 3},
        {"1", 1},
        {" 3", 16},
        {"3 ", 16},
        {"-3", 16},
        {"+", 16},
        {"-", 16},
        {"0", 16},
        {"00", 16},
        {"3a", 16},
        {"++3", 16},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 16},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(image_concurrency(value), expected) << value.value_or("<unset>");
}

TEST(CleanupKey, DropsEmptyAndDotSegmentsOnBothSides) {
    const std::pair<std::string, std::string> cases[] = {
        {"FOTOS/A1.JPG", "fotos/a1.jpg"},
        {".\\./fotos\\a.jpg", "fotos/a.jpg"},
        {"/a//b/./c.jpg", "a/b/c.jpg"},
        {"Ç/Ã.JPG", "Ç/Ã.jpg"},
        {"", ""},
        {"./", ""},
        {"/", ""},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(normalize_manifest_path(text), key) << text;
}

TEST(KnownPayload, SignaturesNeedTheirFullLength) {
    const std::pair<std::string, bool> cases[] = {
        {"\xFF\xD8\xFF", true},
        {"BM", true},
        {"CIMG", true},
        {"GIF89a...", true},
        {"\x89PNG\r\n\x1a\n", true},
        {"SQLite format 3\0"s, true},
        {"SQLite format 3", false},
        {"RIFF1234WEBP", true},
        {"RIFF1234WEBX", false},
        {"RIFF1234WEB", false},
        {"<html>", false},
        {"", false},
        {"\xFF\xD8", false},
    };
    for (const auto& [bytes, known] : cases) EXPECT_EQ(is_known_payload(bytes), known) << bytes;
}

TEST(EncodingNote, QuotedWithEscapesOrAbsent) {
    EXPECT_EQ(encoding_note_text("gzip"), "\"gzip\"");
    EXPECT_EQ(encoding_note_text("a\tb\"c\\"), "\"a\\tb\\\"c\\\\\"");
    EXPECT_EQ(encoding_note_text("gz\x80ip"), "(ausente)");
    EXPECT_EQ(encoding_note_text(std::nullopt), "(ausente)");
}

TEST(Texts, CredentialScrubbing) {
    EXPECT_EQ(scrub_credentials("falhou http://user:secret@host:8080/db (url https://u@h/x) e http://plain/p"),
              "falhou http://host:8080/db (url https://h/x) e http://plain/p");
}

}  // namespace

namespace {

TEST(SeedManifest, ReadsAndNamesTheSeedCataloguesVersion) {
    const std::filesystem::path data = std::filesystem::path(TEST_SOURCE_DIR) / ".." / ".." / "data";
    auto text = platform::file_io::read_file_bytes(data / "manifest.json");
    ASSERT_OK(text);
    auto manifest = catalog_sync::parse_catalog_manifest(*text);
    ASSERT_OK(manifest);
    // A copy: even a read-only look at a WAL-mode file leaves log files beside it.
    const test_support::TempDir scratch_dir("sync-seed-");
    const std::filesystem::path& scratch = scratch_dir.path();
    std::filesystem::copy_file(data / "catalog.db", scratch / "catalog.db");
    EXPECT_TRUE(catalog_sync::validate_catalog_db(scratch / "catalog.db"));
    {
        auto db = catalog::open_catalog_db(scratch / "catalog.db");
        ASSERT_OK(db);
        auto version = catalog::read_db_version(*db);
        ASSERT_OK(version);
        EXPECT_EQ(manifest->db.version, *version);
    }
}

}  // namespace

namespace {

// The photograph tasks wait for permits on the blocking pool; a queued job that no
// thread picks up would stall a run. Idle threads that were woken but have not yet
// taken their job must not count as free.
TEST(BlockingPool, EveryQueuedJobGetsAThreadAfterIdleWakeups) {
    platform::Runtime runtime(1);
    std::vector<std::future<void>> warm;
    for (int i = 0; i < 4; ++i) warm.push_back(runtime.spawn_blocking([] {}));
    for (auto& f : warm) f.get();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the four threads are idle now

    constexpr int kJobs = 8;
    // std's: a local cannot be declared guarded, so util's mutex would have nothing to check.
    std::mutex mutex;
    std::condition_variable all_in;
    int arrived = 0;
    std::vector<std::future<bool>> jobs;
    for (int i = 0; i < kJobs; ++i)
        jobs.push_back(runtime.spawn_blocking([&] {
            std::unique_lock lock(mutex);
            ++arrived;
            all_in.notify_all();
            return all_in.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == kJobs; });
        }));
    for (auto& job : jobs) EXPECT_TRUE(job.get()) << "a job waited for a thread while others held theirs";
}

}  // namespace
