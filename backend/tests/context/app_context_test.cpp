/*
 * Tests the application context that is built from build-time configuration. build_app_context
 * gives the compiled-in context. build_app_context_from takes a configuration JSON text, the
 * embedded assets and the icon bytes, so a test can edit the generated shell configuration and
 * check either the result or the ContextError it throws. The remaining tests check commands with
 * check_command against the context's granted set, decode the updater's minisign key layer by
 * layer, and pin how SemVer parses and orders versions.
 */
#include "context/app_context.h"

#include "common/assert_ok.h"
#include "context/generated.h"
#include "context/permissions.h"
#include "util/base64.h"

#include <gtest/gtest.h>

namespace {

// Pins each compiled-in value. The window's four sizes are compared as one tuple, so a single
// failure shows all of them. The CSP directive names and the updater keys are compared as whole
// lists, so their order counts too.
TEST(AppContext, CarriesTheBuildTimeConfiguration) {
    const auto ctx = context::build_app_context();
    EXPECT_EQ(ctx.product_name, "catalogo_tamvik");
    EXPECT_EQ(ctx.version, APP_VERSION);
    EXPECT_EQ(ctx.identifier, "com.catalogo-tamvik");
    EXPECT_EQ(ctx.package.version.major, 1u);
    EXPECT_EQ(ctx.package.version.minor, 5u);
    EXPECT_EQ(ctx.package.version.patch, 20u);
    EXPECT_EQ(ctx.package.description, "Catalogo Eletronico Tamvik");
    EXPECT_EQ(ctx.dist_dir, "../dist");
    EXPECT_EQ(ctx.bundle_icons.size(), 5u);
    ASSERT_EQ(ctx.windows.size(), 1u);
    const auto& w = ctx.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Catálogo de Peças - Tamvik");
    EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1280, 900, 1024, 700));
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
    EXPECT_FALSE(w.center || w.fullscreen || w.maximized);
    std::vector<std::string> order;
    for (const auto& d : ctx.csp) order.push_back(d.name);
    EXPECT_EQ(order, (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "connect-src",
                                               "object-src", "base-uri", "frame-ancestors"}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : ctx.plugin_config.at("updater").items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"active", "dialog", "endpoints", "pubkey"}));
    // The updater is the only plug-in that carries settings.
    EXPECT_EQ(ctx.plugin_config.size(), 1u);
}

TEST(AppContext, GrantedSetLetsThePageThroughAndRefusesTheRest) {
    const auto ctx = context::build_app_context();
    // Asserted, not expected, because every check below dereferences ctx.granted.
    ASSERT_TRUE(ctx.granted);
    // The same caller shape the grants in permissions_test accept: main in both labels, and local.
    const context::CallerInfo main_page{"main", "main", true};
    for (const char* name :
         {"plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:dialog|save", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:updater|check",
          "plugin:updater|download_and_install"})
        EXPECT_OK(context::check_command(*ctx.granted, name, main_page)) << name;
    // Process control, plug-ins nobody registered and near-miss names stay out.
    for (const char* name : {"plugin:process|restart", "plugin:process|exit", "plugin:nothing|at_all",
                             "plugin:store|get", "plugin:app|Version", "plugin:app|version "}) {
        auto refused = context::check_command(*ctx.granted, name, main_page);
        ASSERT_FALSE(refused.ok()) << name;
        EXPECT_EQ(refused.error(), std::string("Command ") + name + " not allowed by ACL");
    }
    // Nothing is denied explicitly, and every grant is a plug-in command, so the shell adds no
    // commands of its own here.
    EXPECT_TRUE(ctx.granted->denied.empty());
    for (const auto& [name, grants] : ctx.granted->allowed) EXPECT_TRUE(name.starts_with("plugin:")) << name;
}

TEST(AppContext, UpdaterSettingsHoldAnHttpsFeedAndAMinisignKey) {
    const auto settings = context::build_app_context().updater_settings();
    ASSERT_EQ(settings.endpoints.size(), 1u);
    EXPECT_TRUE(settings.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(settings.endpoints[0].ends_with("/releases/latest/download/latest.json"));
    // 152 base64 characters decode to a 114-byte public-key file.
    ASSERT_EQ(settings.pubkey.size(), 152u);
    auto file = util::base64_decode(settings.pubkey);
    ASSERT_TRUE(file);
    std::string text(file->begin(), file->end());
    EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key "));
    // The key line is the 56 base64 characters after the first newline. They decode to 42 bytes:
    // the "Ed" tag, an 8-byte key id and a 32-byte Ed25519 key.
    auto key = util::base64_decode(text.substr(text.find('\n') + 1, 56));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 42u);
    EXPECT_EQ(std::string(key->begin(), key->begin() + 2), "Ed");
}

TEST(AppContext, UpdaterSettingsDoNotNeedActiveOrDialog) {
    // Rebuilds the context from the generated configuration with two updater keys removed. The
    // endpoints and the key must come out the same as in the full context.
    auto config = nlohmann::json::parse(context::generated::shell_config_json);
    config["updater"].erase("active");
    config["updater"].erase("dialog");
    const auto ctx = context::build_app_context_from(config.dump(), context::embedded_assets(),
                                                     context::generated::window_icon_rgba);
    const auto full = context::build_app_context().updater_settings();
    EXPECT_EQ(ctx.updater_settings().endpoints, full.endpoints);
    EXPECT_EQ(ctx.updater_settings().pubkey, full.pubkey);
}

TEST(AppContext, WindowIconIsTranslucentRgba) {
    const auto ctx = context::build_app_context();
    // 4096 bytes are 1024 RGBA pixels. The loop starts at 3 and steps by 4, so it reads only each
    // pixel's alpha byte.
    ASSERT_EQ(ctx.icon.rgba.size(), 4096u);
    int visible = 0;
    for (std::size_t i = 3; i < 4096; i += 4) {
        // No pixel is fully opaque, yet more than 100 of them are not fully transparent.
        EXPECT_LT(ctx.icon.rgba[i], 255);
        visible += ctx.icon.rgba[i] > 0;
    }
    EXPECT_GT(visible, 100);
}

TEST(AppContext, BrokenConstantsAreFatal) {
    std::string config(context::generated::shell_config_json);
    // Each `from` must occur in the configuration: replace at npos would throw std::out_of_range,
    // not ContextError, and the expectation would fail.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = config;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const auto& assets = context::embedded_assets();
    std::span<const std::uint8_t> icon(context::generated::window_icon_rgba);
    // The literal pieces join into the quoted version. "1.5" is a two-part version, which
    // SemVer::parse refuses (see below).
    EXPECT_THROW(context::build_app_context_from(with("\"" APP_VERSION "\"", "\"1.5\""), assets, icon),
                 context::ContextError);
    EXPECT_THROW(context::build_app_context_from(with("http://localhost:1420/", "not a url"), assets, icon),
                 context::ContextError);
    EXPECT_THROW(context::build_app_context_from("{", assets, icon), context::ContextError);
    // The unchanged configuration builds, so each throw above comes from its edit alone.
    EXPECT_NO_THROW(context::build_app_context_from(config, assets, icon));
}

TEST(SemVer, ParsesAndOrders) {
    using context::SemVer;
    EXPECT_FALSE(SemVer::parse("1.5"));
    EXPECT_FALSE(SemVer::parse("01.5.20"));
    EXPECT_FALSE(SemVer::parse("v1.5.20"));
    struct Case {
        const char *a, *b;
        // The expected sign of a.compare(b): 1 when a is newer, -1 when older, 0 when equal.
        int order;
    } cases[] = {{"1.5.21", "1.5.20", 1},
                 {"1.5.3", "1.5.20", -1},
                 {"1.10.0", "1.9.9", 1},
                 {"1.5.20", "1.5.20+build.7", 0},
                 {"1.5.20-beta.2", "1.5.20", -1},
                 {"1.5.20-beta.11", "1.5.20-beta.2", 1},
                 {"1.5.20-alpha", "1.5.20-alpha.1", -1}};
    // Build metadata is ignored (+build.7 compares equal). A pre-release sorts before its release.
    // Numeric identifiers compare as numbers (11 > 2). With an equal prefix, the pre-release with
    // fewer identifiers sorts first. Each string must parse, since the result is dereferenced.
    for (const auto& c : cases)
        EXPECT_EQ(SemVer::parse(c.a)->compare(*SemVer::parse(c.b)), c.order) << c.a << " " << c.b;
}

}  // namespace
