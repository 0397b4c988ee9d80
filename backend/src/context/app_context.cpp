/*
 * Builds the application context from the embedded shell configuration JSON. It reads window
 * settings, the content security policy, package data and the updater's plugin configuration. It
 * also checks the development address, the version and the icon size, and builds the permission
 * catalogue with its granted command set. A missing or mistyped field, or a parse error, ends as a
 * ContextError. The file also parses and orders semantic versions, including pre-release
 * identifiers.
 */
#include "context/app_context.h"

#include "context/generated.h"

#include <algorithm>
#include <charconv>
#include <regex>

namespace context {
namespace {

using nlohmann::json;

// Throws with the key's name, so a missing nested key such as "title" under "window" is reported
// by name.
const json& member(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) throw ContextError(std::string("configuration lacks ") + key);
    return object.at(key);
}

// A number or boolean is refused, not converted.
std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) throw ContextError(std::string("configuration value ") + key + " is not a text");
    return value.get<std::string>();
}

// An absent key keeps the fallback. A present key of the wrong type throws a JSON type error,
// which is rewrapped at the end of build_app_context_from.
template <class T>
T value_or(const json& object, const char* key, T fallback) {
    if (!object.contains(key)) return fallback;
    return object.at(key).get<T>();
}

// Only "title" is required; every other field keeps WindowSettings' default when absent.
WindowSettings window_from(const json& w) {
    WindowSettings s;
    s.label = value_or<std::string>(w, "label", s.label);
    s.url = value_or<std::string>(w, "url", s.url);
    s.title = text(w, "title");
    s.width = value_or(w, "width", s.width);
    s.height = value_or(w, "height", s.height);
    s.min_width = value_or(w, "min_width", s.min_width);
    s.min_height = value_or(w, "min_height", s.min_height);
    s.resizable = value_or(w, "resizable", s.resizable);
    s.maximizable = value_or(w, "maximizable", s.maximizable);
    s.minimizable = value_or(w, "minimizable", s.minimizable);
    s.closable = value_or(w, "closable", s.closable);
    s.decorations = value_or(w, "decorations", s.decorations);
    s.center = value_or(w, "center", s.center);
    s.fullscreen = value_or(w, "fullscreen", s.fullscreen);
    s.maximized = value_or(w, "maximized", s.maximized);
    return s;
}

// Each host from the configuration is made an https source; the bucket and endpoint domains also
// allow any subdomain through "*.".
CspPolicy security_policy(const json& config) {
    const json& origins = member(config, "local_origins");
    const json& hosts = member(config, "remote_hosts");
    return {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "asset:", text(origins, "asset"), "data:", "blob:", "https:"}},
        {"connect-src",
         {"'self'", "ipc:", text(origins, "ipc"), "https://" + text(hosts, "release_api"),
          "https://" + text(hosts, "release_web"), "https://*." + text(hosts, "bucket_public_domain"),
          "https://*." + text(hosts, "s3_endpoint_domain")}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'none'"}},
        {"frame-ancestors", {"'none'"}},
    };
}

// The development address must be an absolute http(s) address with a host.
std::string checked_dev_url(const std::string& url) {
    static const std::regex shape(R"(^https?://[A-Za-z0-9.\-\[\]:]+(:[0-9]{1,5})?/.*$)");
    if (!std::regex_match(url, shape)) throw ContextError("the development address is not a URL: " + url);
    return url;
}

// Rejects leading zeros ("01") but accepts "0". from_chars fails on values above 64 bits, and the
// end check rejects trailing text such as "1a".
bool parse_number(std::string_view text, std::uint64_t& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Maps compare's arbitrary sign to -1, 0 or 1.
int sign(int value) { return (value > 0) - (value < 0); }

// Numbers of any length, by value: without leading zeros the longer is the larger, and
// numbers of one length order as their digits do.
int compare_numbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // "007" and "10" become "7" and "10", and the shorter is smaller, so -1.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

}  // namespace

// Build metadata after '+' is dropped, then everything after the first '-' is the pre-release.
// "1.2.3-beta.1+x" gives 1, 2, 3 and "beta.1". An empty pre-release, as in "1.2.3-", is refused.
std::optional<SemVer> SemVer::parse(std::string_view text) {
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    SemVer v;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (v.pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        if (!parse_number(text.substr(0, dot), *parts[i])) return std::nullopt;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return v;
}

int SemVer::compare(const SemVer& other) const {
    auto order = [](std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (int c = order(major, other.major)) return c;
    if (int c = order(minor, other.minor)) return c;
    if (int c = order(patch, other.patch)) return c;
    // A release ranks above any pre-release of the same numbers, so 1.0.0 is above 1.0.0-rc.
    if (pre.empty() || other.pre.empty()) return pre.empty() == other.pre.empty() ? 0 : (pre.empty() ? 1 : -1);
    // Dot-separated identifiers: numbers by value (of any length) and below words, words by
    // bytes; a shorter list that is a prefix of the other comes first.
    std::string_view a = pre, b = other.pre;
    while (true) {
        const auto cut_a = a.find('.'), cut_b = b.find('.');
        const auto id_a = a.substr(0, cut_a), id_b = b.substr(0, cut_b);
        const bool num_a = is_digits(id_a), num_b = is_digits(id_b);
        // A numeric identifier ranks below a word: "alpha.1" is below "alpha.beta".
        const int c = num_a && num_b ? compare_numbers(id_a, id_b) : num_a ? -1 : num_b ? 1 : sign(id_a.compare(id_b));
        if (c) return c;
        const bool last_a = cut_a == std::string_view::npos, last_b = cut_b == std::string_view::npos;
        // "alpha" is below "alpha.1".
        if (last_a || last_b) return last_a == last_b ? 0 : (last_a ? -1 : 1);
        a = a.substr(cut_a + 1);
        b = b.substr(cut_b + 1);
    }
}

// Without an updater entry, everything stays at defaults (inactive, no dialog, no endpoints, empty
// key). Endpoint entries that are not strings are skipped.
UpdaterSettings AppContext::updater_settings() const {
    UpdaterSettings settings;
    if (!plugin_config.contains("updater")) return settings;
    const auto& u = plugin_config["updater"];
    settings.active = u.value("active", false);
    settings.dialog = u.value("dialog", false);
    if (u.contains("endpoints") && u["endpoints"].is_array())
        for (const auto& endpoint : u["endpoints"])
            if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    settings.pubkey = u.value("pubkey", std::string());
    return settings;
}

// The parse runs in its own try, so a non-JSON text gets its own message.
AppContext build_app_context_from(std::string_view config_json, const AssetTable& assets,
                                  std::span<const std::uint8_t> icon_rgba) {
    json config;
    try {
        config = json::parse(config_json);
    } catch (const std::exception& error) {
        throw ContextError(std::string("the shell configuration is not JSON: ") + error.what());
    }
    try {
        AppContext ctx;
        ctx.product_name = text(config, "product_name");
        ctx.version = text(config, "version");
        ctx.identifier = text(config, "identifier");
        ctx.description = text(config, "description");
        ctx.windows.push_back(window_from(member(config, "window")));
        ctx.csp = security_policy(config);
        ctx.dev_url = checked_dev_url(text(config, "dev_url"));
        ctx.dist_dir = text(config, "dist_dir");
        ctx.bundle_icons = member(config, "bundle_icons").get<std::vector<std::string>>();
        const json& updater = member(config, "updater");
        nlohmann::ordered_json updater_value;
        // Carried for the record; the updater never reads them, so they may be left out.
        for (const char* flag : {"active", "dialog"})
            if (updater.contains(flag)) updater_value[flag] = updater.at(flag).get<bool>();
        // Unlike updater_settings, the build requires endpoints and pubkey.
        updater_value["endpoints"] = member(updater, "endpoints").get<std::vector<std::string>>();
        updater_value["pubkey"] = text(updater, "pubkey");
        ctx.plugin_config["updater"] = std::move(updater_value);
        // Only the table's address is kept, so the table must outlive the context.
        ctx.assets = &assets;
        auto version = SemVer::parse(ctx.version);
        if (!version) throw ContextError("the version is not a semantic version: " + ctx.version);
        ctx.package = PackageInfo{ctx.product_name, *version, text(config, "authors"), ctx.description,
                                  text(config, "backend_package")};
        // The granted set is computed before the catalogue pointer is moved into permissions;
        // after the move that pointer is empty.
        auto catalogue = std::make_shared<PermissionCatalogue>(build_permission_catalogue());
        ctx.granted = std::make_shared<GrantedCommandSet>(application_command_set(*catalogue));
        ctx.permissions = std::move(catalogue);
        // Exactly 32 × 32 × 4 = 4096 bytes.
        if (icon_rgba.size() != 32 * 32 * 4) throw ContextError("the window icon is not 32 x 32 RGBA");
        ctx.icon = WindowIcon{32, 32, icon_rgba};
        return ctx;
    } catch (const json::exception& error) {
        throw ContextError(std::string("the shell configuration is malformed: ") + error.what());
    }
}

// Builds the context from the generated configuration, the embedded assets and the generated icon
// bytes.
AppContext build_app_context() {
    return build_app_context_from(generated::shell_config_json, embedded_assets(), generated::window_icon_rgba);
}

}  // namespace context
