/*
 * Checks how serve_asset turns a request target into an entry of an asset table and answers with a
 * body, a content type and, for pages, a Content-Security-Policy. Each test builds an
 * OwnedAssetTable, either the shared fixture or a small one from a path-to-text map. It passes
 * table() with a policy, or {} where the policy is not under test. The tests cover path
 * normalising and the start-page fallback, the 500 when that page is absent, script hashes and
 * per-response nonces in the policy, and the table embedded in the build.
 */
#include "shell/asset_server.h"

#include "context/app_context.h"
#include "context/asset_pack.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using context::OwnedAssetTable;
using shell::serve_asset;
using Files = std::map<std::string, std::string>;

// The page names only a.js, yet the policy test expects the hashes of both scripts in the table.
const std::string kIndex = "<!doctype html><title>x</title><script type=module src=/assets/a.js></script>";

OwnedAssetTable fixture() {
    return OwnedAssetTable({
        {"/index.html", kIndex},
        {"/assets/a.js", "console.log('a')"},
        {"/assets/b.js", "console.log('b')"},
        {"/assets/s.css", "body{color:red}"},
        {"/images/branding.json", "{\"logo\":\"logo.png\"}"},
        {"/images/Peça 1.png", "png-bytes"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/about.html", "<p>about</p>"},
    });
}

// Query and fragment are dropped, percent escapes are decoded, and repeated slashes and ..
// segments are removed. A trailing slash is ignored, a bare name is tried with .html, and a folder
// with index.html. Anything still unmatched gets the start page with status 200.
TEST(AssetServer, ServingRuleMapsRequestsToEntries) {
    auto assets = fixture();
    struct Case {
        const char* target;
        const char* entry;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html/", "/index.html"},
        {"/images/branding.json?v=1712345678901", "/images/branding.json"},
        {"/images/branding.json#frag", "/images/branding.json"},
        {"/images/Pe%C3%A7a%201.png", "/images/Peça 1.png"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/images/header-logos/missing.png", "/index.html"},  // not embedded: the start page
        {"/assets//a.js", "/assets/a.js"},
        {"/../assets/a.js", "/assets/a.js"},
        {"/%FF.png", "/index.html"},  // invalid UTF-8 decodes to U+FFFD and matches nothing
    };
    for (const auto& c : cases) {
        auto response = serve_asset(assets.table(), {}, c.target);
        EXPECT_EQ(response.status, 200) << c.target;
        EXPECT_EQ(response.entry, c.entry) << c.target;
    }
    // %FF decodes to the three-byte UTF-8 replacement character, which is why /%FF.png above
    // matches no entry.
    EXPECT_EQ(shell::asset_key("/%FF"), "/\xEF\xBF\xBD");
}

TEST(AssetServer, AnswersBodiesWithTheirContentTypes) {
    auto assets = fixture();
    auto css = serve_asset(assets.table(), {}, "/assets/s.css");
    EXPECT_EQ(css.content_type, "text/css");
    EXPECT_EQ(css.body, "body{color:red}");
    EXPECT_FALSE(css.csp.has_value());
    EXPECT_EQ(serve_asset(assets.table(), {}, "/assets/a.js").content_type, "text/javascript");
    EXPECT_EQ(serve_asset(assets.table(), {}, "/images/branding.json").content_type, "application/json");
    // The start page gets an HTML type with a charset, and its body comes back unchanged since
    // kIndex holds no nonce placeholder.
    auto page = serve_asset(assets.table(), {}, "/");
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.body, kIndex);
}

// Without /index.html the fallback has nothing to serve, so the status is 500. The body names the
// path with its query already removed.
TEST(AssetServer, MissingStartPageIsStatus500) {
    OwnedAssetTable assets(Files{{"/assets/a.js", "x"}});
    auto response = serve_asset(assets.table(), {}, "/nothing/here?x=1");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "asset not found: /nothing/here");
}

TEST(AssetServer, HtmlCarriesThePolicyWithQuotedScriptHashes) {
    auto assets = fixture();
    const auto ctx = context::build_app_context();
    auto page = serve_asset(assets.table(), ctx.csp, "/index.html");
    ASSERT_TRUE(page.csp);
    // Both scripts' hashes appear, each in single quotes after 'self' in script-src, with a listed
    // before b.
    const std::string a = context::sha256_source("console.log('a')"), b = context::sha256_source("console.log('b')");
    EXPECT_EQ(*page.csp,
              "default-src 'self'; script-src 'self' '" + a + "' '" + b +
                  "'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: http://asset.localhost data: blob: "
                  "https:; connect-src 'self' ipc: http://ipc.localhost https://api.forja.tamvik-pecas.example "
                  "https://forja.tamvik-pecas.example https://*.arquivos.tamvik-cdn.example "
                  "https://*.objetos.tamvik-nuvem.example; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    // One changed byte of a script changes its hash.
    OwnedAssetTable changed(Files{{"/index.html", kIndex}, {"/assets/a.js", "console.log('A')"}});
    // Changing the one byte a to A in a.js leaves the old hash of a.js nowhere in the policy.
    EXPECT_EQ(serve_asset(changed.table(), ctx.csp, "/").csp->find(a), std::string::npos);
}

TEST(AssetServer, NoncePlaceholdersGetFreshNoncesInThePolicy) {
    OwnedAssetTable assets(Files{{"/index.html",
                                  "<script nonce=\"__WEBSHELL_SCRIPT_NONCE__\">1</script>"
                                  "<style nonce=\"__WEBSHELL_STYLE_NONCE__\"></style>"}});
    // This policy lacks 'self'. The served one puts 'self' first in each directive and appends the
    // nonce after the given sources.
    context::CspPolicy policy = {{"script-src", {"'none'"}}, {"style-src", {"'unsafe-inline'"}}};
    auto first = serve_asset(assets.table(), policy, "/");
    auto second = serve_asset(assets.table(), policy, "/");
    EXPECT_EQ(first.body.find("__WEBSHELL"), std::string::npos);
    // Two serves of the same page differ, so a nonce is drawn per response, not per table.
    EXPECT_NE(first.body, second.body);
    // 7 is the length of nonce=" so at points into the first nonce, the script's. The test then
    // looks for it in script-src.
    const auto at = first.body.find("nonce=\"") + 7;
    const std::string nonce = first.body.substr(at, first.body.find('"', at) - at);
    EXPECT_NE(first.csp->find("script-src 'self' 'none' 'nonce-" + nonce + "'"), std::string::npos) << *first.csp;
    EXPECT_NE(first.csp->find("style-src 'self' 'unsafe-inline' 'nonce-"), std::string::npos) << *first.csp;
}

TEST(AssetTable, EmbeddedTableHasTheStartPageAndBranding) {
    const auto& table = context::embedded_assets();
    ASSERT_TRUE(table.get("/index.html"));
    ASSERT_TRUE(table.get("/images/branding.json"));
    auto logo = table.get("/images/logo.png");
    ASSERT_TRUE(logo);
    // Bytes 1 to 3 of a PNG file's signature spell PNG.
    EXPECT_EQ(logo->substr(1, 3), "PNG");
    // Paths strictly increase, so the files are sorted and no path occurs twice.
    for (std::size_t i = 1; i < table.files.size(); ++i) EXPECT_LT(table.files[i - 1].path, table.files[i].path);
    std::size_t scripts = 0;
    for (const auto& file : table.files) scripts += file.path.ends_with(".js");
    // There is one hash per .js file, matching the policy test where every script's hash appears.
    EXPECT_EQ(table.script_hashes.size(), scripts);

    // Served though nothing asks: the manifest sample and the two template images (from public/,
    // so a dist/ built before they were added lacks them: rebuild the page).
    auto sample = serve_asset(table, {}, "/manifest.sample.json");
    ASSERT_EQ(sample.entry, "/manifest.sample.json");
    EXPECT_EQ(sample.content_type, "application/json");
    const auto manifest = nlohmann::json::parse(sample.body);
    // The sample manifest has db version 1 and no sha256, either for the database or for any of
    // its three images.
    EXPECT_EQ(manifest["db"]["version"], 1);
    EXPECT_FALSE(manifest["db"].contains("sha256"));
    ASSERT_EQ(manifest["images"]["files"].size(), 3u);
    for (const auto& image : manifest["images"]["files"]) EXPECT_FALSE(image.contains("sha256"));
    for (const char* svg : {"/modelo-logo.svg", "/modelo-icone.svg"})
        EXPECT_EQ(serve_asset(table, {}, svg).content_type, "image/svg+xml") << svg;
}

}  // namespace
