/*
 * Tests the updater in four parts. parse_update_feed decides from a JSON feed and UpdaterOptions
 * whether a newer package is offered. check_update_address decides which feed addresses may be
 * used. check_for_update fetches a feed through the HTTP client. The plugin commands check and
 * download_and_install run through a test Host. ReleaseServer serves a feed and one package on
 * loopback, and UpdaterHost points the host's updater options at it with a minisign public key.
 * The commands must be called in order: check returns an rid, and download_and_install takes that
 * rid. Only a package whose signature verifies reaches the fake desktop's install record.
 */
#include "shell/updater.h"

#include "common/assert_ok.h"
#include "common/loopback_server.h"
#include "common/minisign_signer.h"
#include "common/tls_refusing_server.h"
#include "fake_desktop.h"
#include "lib/http_client.h"
#include "shell/command_table.h"
#include "shell/plugins.h"
#include "util/mutex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

namespace {

using nlohmann::json;

shell::UpdaterOptions options() {
    shell::UpdaterOptions o;
    // The feed built below has a single platform key, linux-x86_64, so this target matches it.
    o.current_version = "1.5.20";
    o.target = "linux-x86_64";
    return o;
}

json feed(const std::string& version, const std::string& url, const std::string& signature) {
    return {{"version", version},
            {"notes", "fixes"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", util::base64_encode(signature)}}}}}};
}

TEST(UpdateFeed, OffersOnlyNewerVersionsOverHttps) {
    const std::string sig = "untrusted comment: x\nAAAA\ntrusted comment: t\nAAAA\n";
    struct Case {
        std::string version;
        bool offered;
    } cases[] = {{"1.5.21", true}, {"v1.6.0", true}, {"1.5.20", false}, {"1.5.3", false}, {"1.5.20-rc.1", false}};
    for (const auto& c : cases) {
        auto offer = shell::parse_update_feed(feed(c.version, "https://a.example/p.deb", sig).dump(), options());
        // Not being offered is a success holding an empty optional, which is different from a
        // parse error.
        ASSERT_OK(offer) << c.version;
        EXPECT_EQ(offer->has_value(), c.offered) << c.version;
    }
    auto offer = shell::parse_update_feed(feed("v1.5.21", "https://a.example/p.deb", sig).dump(), options());
    EXPECT_EQ((*offer)->version, "1.5.21");
    EXPECT_EQ((*offer)->signature, sig);
    EXPECT_EQ((*offer)->body, "fixes");

    // An http package address, a file address, a target missing from the feed and broken JSON each
    // make the result an error.
    EXPECT_FALSE(shell::parse_update_feed(feed("1.6.0", "http://a.example/p.deb", sig).dump(), options()));
    EXPECT_FALSE(shell::parse_update_feed(feed("1.6.0", "file:///tmp/p.deb", sig).dump(), options()));
    auto other_platform = options();
    other_platform.target = "linux-riscv64";
    EXPECT_FALSE(shell::parse_update_feed(feed("1.6.0", "https://a.example/p.deb", sig).dump(), other_platform));
    EXPECT_FALSE(shell::parse_update_feed("{not json", options()));

    auto loopback = options();
    loopback.allow_loopback_http = true;
    EXPECT_TRUE(shell::check_update_address("https://a.example/latest.json", options()));
    // allow_loopback_http allows plain http only to loopback, and plain http to loopback is
    // refused without it.
    EXPECT_FALSE(shell::check_update_address("http://a.example/latest.json", loopback));
    EXPECT_FALSE(shell::check_update_address("http://127.0.0.1:8080/latest.json", options()));
    EXPECT_TRUE(shell::check_update_address("http://127.0.0.1:8080/latest.json", loopback));
    // The part before @ is user info, so the host here is other.example and the address is
    // refused.
    EXPECT_FALSE(shell::check_update_address("http://127.0.0.1:80@other.example/latest.json", loopback));
}

// Pre-release numbers compare by value however long they are, and below words.
TEST(UpdateFeed, PreReleaseNumbersOrderByValueAtAnyLength) {
    const std::string sig = "untrusted comment: x\nAAAA\ntrusted comment: t\nAAAA\n";
    struct Case {
        std::string current, offered_version;
        bool offered;
    } cases[] = {
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", true},
        {"1.0.0-100000000000000000000", "1.0.0-99999999999999999999", false},
        {"1.0.0-18446744073709551615", "1.0.0-18446744073709551616", true},  // past 64 bits
        {"1.0.0-rc.20000000000000000000", "1.0.0-rc.10000000000000000000", false},
        {"1.0.0-rc.100000000000000000000", "1.0.0-rc.100000000000000000000+build.2", false},
        {"1.0.0-rc.100000000000000000000", "1.0.0-rc.100000000000000000000.1", true},
        {"1.0.0-100000000000000000000", "1.0.0--x", true},  // a word sorts after any number, "-" or not
        {"1.0.0-100000000000000000000", "1.0.0", true},
    };
    for (const auto& c : cases) {
        auto current = options();
        current.current_version = c.current;
        auto offer = shell::parse_update_feed(feed(c.offered_version, "https://a.example/p.deb", sig).dump(), current);
        ASSERT_OK(offer) << c.current << " " << c.offered_version;
        EXPECT_EQ(offer->has_value(), c.offered) << c.current << " " << c.offered_version;
    }
    // An empty pre-release is refused. A core number past 64 bits is also refused, even though
    // pre-release numbers may have any length.
    for (const std::string version : {"1.6.0-", "1.18446744073709551616.0"}) {
        auto refused = shell::parse_update_feed(feed(version, "https://a.example/p.deb", sig).dump(), options());
        ASSERT_FALSE(refused) << version;
        EXPECT_EQ(refused.error(), "the update feed's version is not a semantic version: " + version);
    }
}

TEST(UpdateFeed, RefusesFeedsNestedTooDeep) {
    const std::string sig = "untrusted comment: x\nAAAA\ntrusted comment: t\nAAAA\n";
    auto with_extra_nested = [&](std::size_t levels) {
        std::string text = feed("1.6.0", "https://a.example/p.deb", sig).dump();
        // The inserted text is an "extra" key whose value is inner pairs of nested arrays.
        // Together with the feed object that makes levels depth, for example 1 + 255 = 256.
        const std::size_t inner = levels - 1;  // the feed's own object is the first level
        return text.insert(1, R"("extra":)" + std::string(inner, '[') + std::string(inner, ']') + ",");
    };
    auto at_limit = shell::parse_update_feed(with_extra_nested(256), options());
    ASSERT_OK(at_limit);
    EXPECT_TRUE(at_limit->has_value());
    // 257 is the first depth refused. 100000 must give the same message.
    for (std::size_t levels : {257, 100000}) {
        auto refused = shell::parse_update_feed(with_extra_nested(levels), options());
        ASSERT_FALSE(refused) << levels;
        EXPECT_EQ(refused.error(), "the update feed is refused: JSON nested deeper than 256 levels");
    }
}

// A release server on loopback: the feed and one package. The feed and a substitute package
// are set while it listens, so the handlers read them under a lock: the request that comes
// after a change reaches them over a socket, an order ThreadSanitizer does not see.
struct ReleaseServer {
    ReleaseServer(std::string package, const std::string& signature)
        : package(std::move(package)), server([this](httplib::Server& http) {
              http.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
                  util::MutexLock lock(mutex);
                  res.set_content(feed_text, "application/json");
              });
              http.Get("/catalogo_1.6.0_amd64.deb", [this](const httplib::Request&, httplib::Response& res) {
                  util::MutexLock lock(mutex);
                  // When a substitute has been set by serve, it is sent in place of the signed
                  // package.
                  res.set_content(served ? *served : this->package, "application/octet-stream");
              });
          }) {
        // The feed is built only after the server has its address, so the package URL points at
        // this same server.
        base = server.url("");
        util::MutexLock lock(mutex);
        feed_text = feed("1.6.0", base + "/catalogo_1.6.0_amd64.deb", signature).dump();
    }

    // What the download gets instead of the signed package.
    void serve(std::string bytes) {
        util::MutexLock lock(mutex);
        served = std::move(bytes);
    }

    std::string package;
    std::string base;
    util::Mutex mutex;
    std::optional<std::string> served UTIL_GUARDED_BY(mutex);
    std::string feed_text UTIL_GUARDED_BY(mutex);
    test_support::LoopbackServer server;  // last: it stops before what its handlers read goes
};

struct UpdaterHost : test_shell::Host {
    UpdaterHost(const ReleaseServer& release, const test_minisign::KeyPair& key) {
        // The options are set after the base Host is built and before any command runs. Loopback
        // http is allowed because ReleaseServer serves plain http on 127.0.0.1.
        host->updater_options().endpoints = {release.base + "/latest.json"};
        host->updater_options().allow_loopback_http = true;
        host->updater_options().pubkey = key.public_base64();
        host->updater_options().target = "linux-x86_64";
    }
};

TEST(Updater, InstallsOnlyAVerifiedPackage) {
    auto key = test_minisign::make_key();
    // The test expects at least three channel messages for this package: Started first, Finished
    // last, and at least one in between.
    const std::string package(200000, 'p');
    std::set<std::filesystem::path> folders;
    // Both signing modes, prehashed and not, must be accepted.
    for (bool prehashed : {false, true}) {
        ReleaseServer release(package, test_minisign::sign(key, package, prehashed));
        UpdaterHost h(release, key);
        auto offer = h.run("plugin:updater|check", json::object());
        ASSERT_TRUE(offer.ok) << offer.error_text();
        EXPECT_EQ(offer.value["version"], "1.6.0");
        EXPECT_EQ(offer.value["currentVersion"], "1.5.20");
        auto done =
            h.run("plugin:updater|download_and_install", {{"rid", offer.value["rid"]}, {"onEvent", "__CHANNEL__:7"}});
        ASSERT_TRUE(done.ok) << done.error_text();
        const auto asked = h.desktop.recorded();
        ASSERT_EQ(asked.installed.size(), 1u);
        EXPECT_EQ(asked.installed[0].filename(), "catalogo_1.6.0_amd64.deb");
        std::ifstream in(asked.installed[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
        ASSERT_GE(asked.channel_messages.size(), 3u);
        EXPECT_EQ(asked.channel_messages.front().first, 7);
        EXPECT_EQ(asked.channel_messages.front().second["event"], "Started");
        EXPECT_EQ(asked.channel_messages.back().second["event"], "Finished");
        // Each package gets a fresh folder that only this user can enter.
        const auto folder = asked.installed[0].parent_path();
        // A false second from insert would mean a folder was reused between the two runs.
        EXPECT_TRUE(folders.insert(folder).second) << folder;
        // The permissions must be exactly owner_all, with no group or other bits.
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
        std::filesystem::remove_all(folder);
    }
}

TEST(Updater, RefusesATamperedPackageOrAnotherKey) {
    auto key = test_minisign::make_key();
    auto stranger = test_minisign::make_key();
    const std::string package = "the real package";
    {
        ReleaseServer release(package, test_minisign::sign(key, package, true));
        // The substitute differs from the signed package only in its last byte.
        release.serve("the real packagf");
        UpdaterHost h(release, key);
        auto offer = h.run("plugin:updater|check", json::object());
        ASSERT_TRUE(offer.ok) << offer.error_text();
        auto done = h.run("plugin:updater|download_and_install", {{"rid", offer.value["rid"]}});
        EXPECT_EQ(done.error_text(), "the update's signature does not verify: the signature does not match the file");
        EXPECT_TRUE(h.desktop.recorded().installed.empty());
    }
    {
        ReleaseServer release(package, test_minisign::sign(key, package, false));
        // The package is signed with key, but the host trusts stranger's public key. Only the
        // failure is checked, not its wording.
        UpdaterHost h(release, stranger);
        auto offer = h.run("plugin:updater|check", json::object());
        auto done = h.run("plugin:updater|download_and_install", {{"rid", offer.value["rid"]}});
        EXPECT_FALSE(done.ok);
        EXPECT_TRUE(h.desktop.recorded().installed.empty());
    }
}

TEST(Updater, PlainHttpFeedIsRefusedInTheApplication) {
    auto key = test_minisign::make_key();
    ReleaseServer release("x", test_minisign::sign(key, "x", false));
    UpdaterHost h(release, key);
    // The option is turned off after construction, so check must refuse the loopback feed and name
    // its address.
    h.host->updater_options().allow_loopback_http = false;
    auto offer = h.run("plugin:updater|check", json::object());
    EXPECT_EQ(offer.error_text(), "the updater only uses https addresses: " + release.base + "/latest.json");
    // No check succeeded, so no rid exists and 99 is unknown.
    EXPECT_EQ(h.run("plugin:updater|download_and_install", {{"rid", 99}}).error_text(), "no update with rid 99");
}

// A certificate the client cannot trust is refused in the HTTP client's own detailed words,
// the same the catalogue's downloads pass on.
TEST(Updater, TellsWhyACertificateIsRefused) {
    test_support::TlsRefusingServer server;
    const std::string feed_url = server.url("/latest.json");
    auto client = lib::http::Client::create();
    ASSERT_OK(client);
    auto fetched = (*client)->get(feed_url);
    ASSERT_FALSE(fetched.ok());
    EXPECT_NE(fetched.failure->text.find("SSL certificate problem: self-signed certificate"), std::string::npos)
        << fetched.failure->text;

    auto o = options();
    o.endpoints = {feed_url};
    auto checked = shell::check_for_update(o);
    ASSERT_FALSE(checked);
    // check_for_update wraps the client's text as "request to <url> failed: <text>".
    EXPECT_EQ(checked.error(), "request to " + feed_url + " failed: SSL certificate problem: self-signed certificate");
}

}  // namespace
