// Fetching the manifest and downloading single files against a loopback server.
#include "common/assert_ok.h"
#include "common/compression_bombs.h"
#include "common/raw_response_server.h"
#include "sync/catalog_install.h"
#include "sync/file_download.h"
#include "sync/image_download.h"
#include "sync/sync.h"
#include "sync_support.h"
#include "util/sha256.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using namespace sync_test;
using catalog_sync::fetch_manifest;

// The seed declares version 3 and the remote manifest declares version 5, so the version shows
// which one a result came from.
const std::string kSeedText = R"({"db":{"version":3,"url":"http://127.0.0.1:9/seed.db"}})";
const std::string kRemoteText = R"({"db":{"version":5,"url":"http://127.0.0.1:9/remote.db"}})";

// The fixture gives each test its own home, loopback server, event log and runtime. The client is
// made in SetUp because ASSERT_OK needs a function returning void.
class FetchTest : public ::testing::Test {
protected:
    IsolatedHome home;
    TestServer server;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<platform::Runtime> runtime = std::make_shared<platform::Runtime>(2);
    std::shared_ptr<lib::http::Client> client;

    void SetUp() override {
        auto made = catalog_sync::make_client();
        ASSERT_OK(made);
        client = *made;
    }
    // Passing false builds an app without the resources folder, which means there is no seed.
    platform::ShellHandle app(bool with_resources = true) { return make_app(home, log, runtime, with_resources); }
    void with_seed() { write_file(home.resources() / "manifest.json", kSeedText); }
};

TEST_F(FetchTest, LocalFilesReportTheirOwnErrorsAndNeverUseTheSeed) {
    with_seed();
    write_file(home.root() / "work" / "m.json", kRemoteText);
    // This local copy starts with a byte order mark. It is refused below, while the same prefix
    // over HTTP is accepted in the charset test.
    write_file(home.root() / "work" / "bom.json", "\xEF\xBB\xBF" + kRemoteText);
    // The url field holds a byte that is not valid UTF-8 on its own, so reading the local file
    // fails.
    write_file(home.root() / "work" / "latin1.json", "{\"db\":{\"version\":1,\"url\":\"\xE7\"}}");
    write_file(home.root() / "work" / "bad.json", "{\"db\":1}");

    auto local = fetch_manifest(app(), *client, "m.json");
    ASSERT_OK(local);
    EXPECT_EQ(local->manifest.db.version, 5);
    // A local file's hash is taken over the file's text.
    EXPECT_EQ(local->hash, util::sha256_hex(kRemoteText));
    EXPECT_FALSE(local->from_seed);

    // Sources in upper-case HTTP or with a leading space are read as local file names and are
    // missing. Local failures keep their own text even though a seed exists.
    const std::pair<std::string, std::string> failures[] = {
        {"missing.json", "Falha ao ler manifest local: No such file or directory (os error 2)"},
        {"HTTP://127.0.0.1/m.json", "Falha ao ler manifest local: No such file or directory (os error 2)"},
        {" http://127.0.0.1/m.json", "Falha ao ler manifest local: No such file or directory (os error 2)"},
        {"latin1.json", "Falha ao ler manifest local: stream did not contain valid UTF-8"},
        {"bom.json", "Falha ao interpretar manifest local: expected value at line 1 column 1"},
        {"bad.json",
         "Falha ao interpretar manifest local: invalid type: integer `1`, expected struct ManifestDb at line 1 column "
         "7"},
    };
    for (const auto& [source, error] : failures) {
        auto result = fetch_manifest(app(), *client, source);
        ASSERT_FALSE(result) << source;
        EXPECT_EQ(result.error(), error);
    }
}

TEST_F(FetchTest, ErrorStatusesAndUnreachableHostsFallBackToTheSeed) {
    server.set("/500", Route().code(500).content("oops"));
    // These are a route that was never set, a 500 answer, a closed port and an address that does
    // not parse. Each counts as not reaching a manifest.
    const std::string sources[] = {server.url("/404"), server.url("/500"), "http://127.0.0.1:1/closed", "http://[::1"};
    for (const auto& source : sources) {
        auto none = fetch_manifest(app(), *client, source);
        ASSERT_FALSE(none) << source;
        EXPECT_EQ(none.error(), "Falha ao obter manifest e sem seed local");
    }
    with_seed();
    for (const auto& source : sources) {
        auto seeded = fetch_manifest(app(), *client, source);
        ASSERT_OK(seeded) << source;
        EXPECT_TRUE(seeded->from_seed);
        EXPECT_EQ(seeded->manifest.db.version, 3);
        EXPECT_EQ(seeded->hash, util::sha256_hex(kSeedText));
    }
    auto no_resources = fetch_manifest(app(false), *client, server.url("/404"));
    ASSERT_FALSE(no_resources);
    EXPECT_EQ(no_resources.error(), "Falha ao obter manifest e sem seed local");

    // A broken seed reports its own parse error, without the "sem seed" wording.
    write_file(home.resources() / "manifest.json", "{}");
    auto broken_seed = fetch_manifest(app(), *client, server.url("/404"));
    ASSERT_FALSE(broken_seed);
    EXPECT_EQ(broken_seed.error(), "missing field `db` at line 1 column 2");
}

TEST_F(FetchTest, ASilentServerMeansTheSeedButABrokenBodyDoesNot) {
    // With a 400 ms limit, the silent route's 5 s delay times out. That counts as no answer, so
    // the seed is used.
    ShortTimeout limit(400ms);
    // The client is made again so it picks up the short timeout. The one from SetUp predates it.
    client = *catalog_sync::make_client();
    with_seed();
    server.set("/silent", Route().content(kRemoteText).delay(5s));
    server.set("/stall", Route().content(kRemoteText).stall(10));
    server.set("/cut", Route().content(kRemoteText).cut(10));

    auto silent = fetch_manifest(app(), *client, server.url("/silent"));
    ASSERT_OK(silent);
    EXPECT_TRUE(silent->from_seed);
    // A server that started a body and then stalled or cut it answered, so the result is an error
    // and not the seed.
    for (const char* path : {"/stall", "/cut"}) {
        auto broken = fetch_manifest(app(), *client, server.url(path));
        ASSERT_FALSE(broken) << path;
        EXPECT_NE(broken.error(), "Falha ao obter manifest e sem seed local") << path;
        EXPECT_FALSE(broken.error().empty());
    }
    server.set("/html", Route().content("<html>erro</html>").type("text/html"));
    auto html = fetch_manifest(app(), *client, server.url("/html"));
    ASSERT_FALSE(html);
    // An HTML answer is parsed and fails. It does not fall back to the seed.
    EXPECT_EQ(html.error(), "expected value at line 1 column 1");
}

TEST_F(FetchTest, ManifestBombsAndEndlessBodiesStopAtTheCap) {
    // The cap is 1 MiB. The gzip bomb decodes to 64 MiB, the brotli bomb to 64 GiB, and the
    // endless body never ends.
    ManifestCap cap(1 << 20);
    with_seed();
    server.set("/gzip", Route().content(test_support::gzip_zeros().bomb(64 << 20)).header("Content-Encoding", "gzip"));
    server.set(
        "/br",
        Route().content(test_support::brotli_zeros().bomb(std::uint64_t(64) << 30)).header("Content-Encoding", "br"));
    server.set("/endless", Route().content("{\"db\":").endless(std::string(1 << 16, ' ')).type("application/json"));
    for (const char* path : {"/gzip", "/br", "/endless"}) {
        auto refused = fetch_manifest(app(), *client, server.url(path));
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(),
                  "Manifest recusado: o corpo da resposta passa de 1 MiB depois de descompactado (url " +
                      server.url(path) + ")");
        // One request per path means a refusal at the cap is never retried.
        EXPECT_EQ(server.requests(path), 1) << path;
    }
    // The padded body is exactly 1 << 20 bytes and is accepted, so a body equal to the cap passes.
    const std::string padded = kRemoteText + std::string((1 << 20) - kRemoteText.size(), ' ');
    server.set("/padded", Route().content(padded).type("application/json"));
    auto at_the_cap = fetch_manifest(app(), *client, server.url("/padded"));
    ASSERT_OK(at_the_cap);
    EXPECT_EQ(at_the_cap->hash, util::sha256_hex(padded));
}

TEST_F(FetchTest, BodiesAreDecodedByCharsetAndByteOrderMark) {
    const std::string latin1 = "{\"db\":{\"version\":1,\"url\":\"\xE7\"}}";
    // A declared iso-8859-1 charset decodes the byte into UTF-8. application/json without a
    // charset is read as UTF-8 and the bad byte is replaced.
    server.set("/latin1", Route().content(latin1).type("text/plain; charset=iso-8859-1"));
    server.set("/json", Route().content(latin1).type("application/json"));
    server.set("/bom", Route().content("\xEF\xBB\xBF" + kRemoteText).type("application/json"));
    std::string utf16 = "\xFF\xFE";
    // Putting a zero byte after each ASCII character, behind the FF FE mark, gives UTF-16 little
    // endian text. The mark wins over the declared windows-1252.
    for (char c : kRemoteText) utf16 += std::string{c, '\0'};
    server.set("/utf16", Route().content(utf16).type("application/json; charset=windows-1252"));

    auto decoded = fetch_manifest(app(), *client, server.url("/latin1"));
    ASSERT_OK(decoded);
    EXPECT_EQ(decoded->manifest.db.url, "\xC3\xA7");
    auto replaced = fetch_manifest(app(), *client, server.url("/json"));
    ASSERT_OK(replaced);
    EXPECT_EQ(replaced->manifest.db.url, "\xEF\xBF\xBD");
    for (const char* path : {"/bom", "/utf16"}) {
        auto marked = fetch_manifest(app(), *client, server.url(path));
        ASSERT_OK(marked) << path;
        EXPECT_EQ(marked->manifest.db.version, 5);
        // Both hashes equal the plain text's hash, so the hash is taken after the mark is removed
        // and the text is decoded.
        EXPECT_EQ(marked->hash, util::sha256_hex(kRemoteText)) << path;
    }
}

TEST_F(FetchTest, RedirectsAreFollowedOnlyOverHttp) {
    server.set("/m.json", Route().content(kRemoteText));
    server.set("/moved", Route().code(302).header("Location", "/m.json"));
    server.set("/loop", Route().code(302).header("Location", "/loop"));
    write_file(home.root() / "secret.json", kRemoteText);
    server.set("/file", Route().code(302).header("Location", "file://" + (home.root() / "secret.json").string()));
    with_seed();

    auto moved = fetch_manifest(app(), *client, server.url("/moved"));
    ASSERT_OK(moved);
    EXPECT_FALSE(moved->from_seed);
    EXPECT_EQ(moved->manifest.db.version, 5);
    for (const char* path : {"/loop", "/file"}) {
        auto refused = fetch_manifest(app(), *client, server.url(path));
        ASSERT_OK(refused);
        EXPECT_TRUE(refused->from_seed) << path;
    }
}

// Heads served byte for byte whose body has no one length: fields or members that
// disagree, a folded value, or a body shorter than its one length.
struct LengthCase {
    const char* name;
    std::string fields;   // between the status line and "Connection: close"
    std::string wire;     // what follows the head
    std::string refusal;  // the client's words after the address; empty: the body is taken
};

// png_bytes() plus 27 bytes gives 50, so png_bytes() is 23 bytes long.
const std::string kNewPhoto = png_bytes() + std::string(27, 'n');  // 50 bytes

const std::vector<LengthCase>& refused_lengths() {
    static const std::vector<LengthCase> cases = {
        {"two lengths", "Content-Length: 5000\r\nContent-Length: 50\r\n", kNewPhoto,
         "ambiguous length: Content-Length values differ (5000 and 50)"},
        {"a folded length", "Content-Length: 50\r\n 00\r\n", kNewPhoto,
         "ambiguous length: Content-Length \"50 00\" is not one decimal number"},
        {"a list", "Content-Length: 50, 5000\r\n", kNewPhoto,
         "ambiguous length: Content-Length values differ (50 and 5000)"},
        {"a shorter body", "Content-Length: 80\r\n", kNewPhoto, "transfer closed with 30 bytes remaining to read"},
    };
    return cases;
}

std::string raw_response(const LengthCase& c) {
    // Connection: close makes the server end the body by closing the socket, so only the length
    // fields can disagree with it.
    return "HTTP/1.1 200 OK\r\n" + c.fields + "Connection: close\r\n\r\n" + c.wire;
}

// A forced run over one photograph without a checksum, with an old file of its name.
catalog_sync::DownloadTotals fetch_old_photograph(const IsolatedHome& home, platform::Runtime& runtime,
                                                  const std::shared_ptr<lib::http::Client>& client,
                                                  const std::string& base_url) {
    // The old file is written again before each run, so finding it unchanged shows nothing was
    // written. force makes the run download even though the file exists.
    write_file(home.images_dir() / "a.jpg", "old photograph");
    const catalog_sync::ImageRunInputs inputs{.images_dir = home.images_dir(),
                                              .db_path = home.db_path(),
                                              .client = client,
                                              .images = {base_url, {{"a.jpg", std::nullopt}}},
                                              .force = true};
    return catalog_sync::download_manifest_images(inputs, runtime);
}

// Nothing of such a body is kept: the photograph keeps its old bytes and its run counts
// the failure, the manifest's failure is the client's text (the seed does not stand in for
// a server that answered), and the installed catalogue stays as it was.
TEST_F(FetchTest, ABodyWithoutOneLengthIsKeptNowhere) {
    with_seed();
    // A catalogue is installed first so the snapshot can show it was left untouched.
    write_file(home.db_path(), make_catalog_bytes(home.root() / "scratch" / "c.db", 1));
    {  // the brand groups a run builds before it installs anything
        auto db = catalog::open_catalog_db(home.db_path());
        ASSERT_OK(db);
        ASSERT_TRUE(catalog::ensure_schema(*db));
    }
    for (const auto& c : refused_lengths()) {
        SCOPED_TRACE(c.name);
        test_support::RawResponseServer raw(raw_response(c));
        const std::string reading = "error reading response body for url (";

        testing::internal::CaptureStderr();
        // A single run both reads the photograph and writes its diagnostics, which are captured
        // together.
        const auto totals = fetch_old_photograph(home, *runtime, client, raw.url());
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_EQ(totals.downloaded, 0u);
        EXPECT_EQ(totals.errors, 1u);
        // The image URL is raw.url() followed by a.jpg, so raw.url() ends with a slash.
        EXPECT_EQ(diagnostics, "Falha ao baixar imagem a.jpg: " + reading + raw.url() + "a.jpg): " + c.refusal + "\n");
        EXPECT_EQ(read_file(home.images_dir() / "a.jpg"), "old photograph");

        auto manifest = fetch_manifest(app(), *client, raw.url());
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), reading + raw.url() + "): " + c.refusal);

        const std::string db_url = raw.url() + "catalog.db";
        // The manifest comes from the normal test server, while its catalog.db points at the raw
        // server that sends the broken body.
        server.set("/manifest.json", Route().content(R"({"db":{"version":5,"url":")" + db_url + R"("}})"));
        const auto before = Snapshot::take(home);
        auto synced = catalog_sync::sync_from_manifest(app(), server.url("/manifest.json"), true);
        ASSERT_FALSE(synced);
        EXPECT_EQ(synced.error(), "Falha ao baixar catalog.db do manifest (versao remota 5, url " + db_url +
                                      "): " + reading + db_url + "): " + c.refusal);
        before.expect_unchanged(home);
        // The download's temporary file must not be left behind either.
        EXPECT_FALSE(fs::exists(catalog_sync::download_temp_path(home.db_path())));
    }
}

// One length, equal ones, or chunks (which override every length) bring the photograph as
// today; a coded body's length counts its bytes on the wire, not the decoded ones.
TEST_F(FetchTest, APhotographWithOneLengthOrChunksArrives) {
    write_file(home.db_path(), make_catalog_bytes(home.root() / "scratch" / "c.db", 1));
    // coded is gzip of 1 MiB of zero bytes. Its Content-Length is the compressed size, and the
    // file must hold the 1 MiB that the body decodes to.
    const std::string coded = test_support::gzip_zeros().bomb(1 << 20);
    const std::pair<LengthCase, std::string> cases[] = {
        {{"one length", "Content-Length: 50\r\n", kNewPhoto, ""}, kNewPhoto},
        {{"equal lengths", "Content-Length: 50\r\nContent-Length: 50\r\n", kNewPhoto, ""}, kNewPhoto},
        {{"chunks over two lengths", "Transfer-Encoding: chunked\r\nContent-Length: 5000\r\nContent-Length: 50\r\n",
          "32\r\n" + kNewPhoto + "\r\n0\r\n\r\n", ""},
         kNewPhoto},
        {{"a gzip body", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(coded.size()) + "\r\n", coded,
          ""},
         std::string(1 << 20, '\0')},
    };
    for (const auto& [c, arrives] : cases) {
        SCOPED_TRACE(c.name);
        test_support::RawResponseServer raw(raw_response(c));
        const auto totals = fetch_old_photograph(home, *runtime, client, raw.url());
        EXPECT_EQ(totals.downloaded, 1u);
        EXPECT_EQ(totals.errors, 0u);
        // A plain boolean check keeps a failed comparison of the 1 MiB case from printing both
        // bodies.
        EXPECT_TRUE(read_file(home.images_dir() / "a.jpg") == arrives);
    }
}

class FileDownloadTest : public FetchTest {};

TEST_F(FileDownloadTest, ErrorStatusWritesNothing) {
    // The parent folders do not exist yet. A 404 creates none of them, and an empty body creates
    // the folders and a file of zero bytes.
    const auto destination = home.root() / "out" / "deep" / "a.png";
    auto status = catalog_sync::download_to_file(*client, server.url("/missing.png"), destination);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("404"), std::string::npos) << status.error();
    EXPECT_FALSE(fs::exists(home.root() / "out"));

    server.set("/empty", Route().content(""));
    ASSERT_TRUE(catalog_sync::download_to_file(*client, server.url("/empty"), destination));
    EXPECT_EQ(fs::file_size(destination), 0u);
}

TEST_F(FileDownloadTest, MislabelledGzipIsFetchedOnceMoreWithoutCoding) {
    // gzip_lie labels a body as gzip when it is not, so decoding fails and the client retries
    // asking for identity.
    server.set("/a.png", Route().content(png_bytes()).gzip_lie());
    server.set("/page.png", Route().content("<html>erro</html>").gzip_lie());
    const auto destination = home.root() / "out" / "a.png";

    testing::internal::CaptureStderr();
    auto raw = catalog_sync::download_to_file(*client, server.url("/a.png"), destination);
    auto page = catalog_sync::download_to_file(*client, server.url("/page.png"), home.root() / "out" / "page.png");
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    ASSERT_OK(raw);
    EXPECT_EQ(read_file(destination), png_bytes());
    EXPECT_EQ(*raw, util::sha256_hex(png_bytes()));  // of the bytes kept, not of what the broken decoding wrote
    auto encodings = server.accept_encodings("/a.png");
    ASSERT_EQ(encodings.size(), 2u);
    EXPECT_EQ(encodings[1], "identity");
    EXPECT_NE(diagnostics.find("download_to_file: decode HTTP falhou para " + server.url("/a.png") +
                               " (content-encoding=\"gzip\"); tentando modo bruto: "),
              std::string::npos)
        << diagnostics;
    // The raw retry of the page gets HTML, which is refused, and no file is left at its
    // destination.
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(),
              "fallback bruto retornou payload inesperado para " + (home.root() / "out" / "page.png").string());
    EXPECT_FALSE(fs::exists(home.root() / "out" / "page.png"));
}

TEST_F(FileDownloadTest, AFailureWhileTheBodyIsWrittenLeavesNoPartialFile) {
    // The client is made again here so it uses the 500 ms limit.
    ShortTimeout limit(500ms);
    client = *catalog_sync::make_client();
    const std::string big = png_bytes() + std::string(1 << 20, 'x');
    server.set("/endless.png", Route().content(png_bytes()).endless(std::string(1 << 16, 'x')));
    server.set(
        "/bomb.png",
        Route().content(test_support::brotli_zeros().bomb(std::uint64_t(64) << 30)).header("Content-Encoding", "br"));
    server.set("/cut.png", Route().content(big).cut(1 << 16));
    server.set("/stall.png", Route().content(big).stall(1 << 16));
    server.set("/big.png", Route().content(big));
    struct Case {
        const char* path;
        const char* error_part;
        bool small_disk;  // writes past 64 KiB fail, as on a full disk
    };
    const Case cases[] = {
        {"/endless.png", "Operation timed out after", false},
        {"/bomb.png", "Operation timed out after", false},
        {"/cut.png", "error reading response body for url", false},
        {"/stall.png", "error reading response body for url", false},
        {"/big.png", "File too large (os error 27)", true},
    };
    for (const auto& c : cases) {
        // c.path + 1 skips the leading slash, so /endless.png becomes endless.png.part.
        const auto destination = home.root() / "out" / (std::string(c.path + 1) + ".part");
        testing::internal::CaptureStderr();
        // Result has no empty state, so it starts as a placeholder error.
        util::Result<std::string> status = util::make_error("not run");
        {
            std::optional<FileSizeLimit> small_disk;
            // The size limit is 64 << 10, which is 64 KiB. It lasts only for the download, so the
            // checks below are not affected by it.
            if (c.small_disk) small_disk.emplace(64 << 10);
            status = catalog_sync::download_to_file(*client, server.url(c.path), destination);
        }
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(status) << c.path;
        EXPECT_NE(status.error().find(c.error_part), std::string::npos) << c.path << ": " << status.error();
        EXPECT_FALSE(fs::exists(destination)) << c.path << ": the partial file stayed";
        EXPECT_EQ(server.requests(c.path), 1) << c.path << ": a bound is no decoding failure, so no raw retry";
        // No diagnostics at all means the raw-retry message was never printed.
        EXPECT_EQ(diagnostics, "") << c.path;
    }
}

// Peak resident memory of a child that fetches bombs: a manifest is refused at its cap
// and a file body goes to disk as it arrives, so neither grows with what the server sends.
TEST_F(FileDownloadTest, BombsLeaveThePeakMemoryBounded) {
    // 320 MiB is more than the 128 MiB growth the check allows, so keeping either gzip bomb in
    // memory would fail the test.
    constexpr std::uint64_t kBombBytes = std::uint64_t(320) << 20;
    server.set("/manifest-gzip",
               Route().content(test_support::gzip_zeros().bomb(kBombBytes)).header("Content-Encoding", "gzip"));
    server.set(
        "/manifest-br",
        Route().content(test_support::brotli_zeros().bomb(std::uint64_t(64) << 30)).header("Content-Encoding", "br"));
    server.set("/file-gzip",
               Route().content(test_support::gzip_zeros().bomb(kBombBytes)).header("Content-Encoding", "gzip"));
    server.set("/file-endless", Route().endless(std::string(1 << 16, '\0')));
    const auto peak_mib = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // ru_maxrss divided by 1024 turns KiB into MiB.
        return usage.ru_maxrss / 1024;  // KiB on Linux
    };
    // Inside the death-test child, gtest assertions do not reach the parent, so a failure prints
    // its reason and exits 1 instead.
    const auto check = [](bool ok, const std::string& what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what.c_str());
            std::_Exit(1);
        }
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    // Only the exit code is checked, so each step reports through check. before is read inside the
    // child, so the limit applies to what these fetches add. The gzip file must be written whole,
    // 320 MiB, while the peak stays under both bounds.
    EXPECT_EXIT(
        {
            const long before = peak_mib();
            ManifestCap cap(16 << 20);
            for (const char* path : {"/manifest-gzip", "/manifest-br"}) {
                // With a 16 MiB cap, both bombs must be refused with the cap's message.
                auto refused = fetch_manifest(app(), *client, server.url(path));
                check(!refused && refused.error().starts_with("Manifest recusado"), path);
            }
            const auto written = home.root() / "out" / "large.bin";
            auto large = catalog_sync::download_to_file(*client, server.url("/file-gzip"), written);
            check(large.ok() && fs::file_size(written) == kBombBytes, "the large file was not written whole");
            fs::remove(written);
            {
                ShortTimeout limit(500ms);
                auto quick = *catalog_sync::make_client();
                auto endless = catalog_sync::download_to_file(*quick, server.url("/file-endless"), written);
                check(!endless.ok() && !fs::exists(written), "the endless body was not refused");
            }
            const long after = peak_mib();
            check(after - before < 128 && after < 512,
                  "peak " + std::to_string(after) + " MiB, " + std::to_string(before) + " MiB before");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
