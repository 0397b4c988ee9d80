// The AppContext: everything fixed when the program was built (identity, the one
// window, the security policy, updater settings, the page, the granted shell
// commands and the window icon). Built once, on the context thread.
#pragma once

#include "context/asset_table.h"
#include "context/csp.h"
#include "context/permissions.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace context {

struct WindowSettings {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 800, height = 600;
    int min_width = 0, min_height = 0;  // 0: no minimum
    bool resizable = true, closable = true;
    bool decorations = true, visible = true;
    bool maximizable = true, minimizable = true, focus = true;  // part of the window record; not read at run time
    bool center = false, fullscreen = false, maximized = false;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;  // pre-release, without "-"
    static std::optional<SemVer> parse(std::string_view text);
    // <0, 0, >0 by precedence (build metadata ignored).
    int compare(const SemVer& other) const;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string backend_package;  // part of the build-time package record; not read at run time
};

struct UpdaterSettings {
    bool active = false, dialog = false;  // part of the updater's configuration record; the updater ignores them
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of the two-line minisign public-key file
};

struct WindowIcon {
    int width = 32, height = 32;
    std::span<const std::uint8_t> rgba;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::vector<WindowSettings> windows;
    CspPolicy csp;
    std::string dev_url;                    // checked to be a URL; part of the build-time record, not read at run time
    std::string dist_dir;                   // where the page is built from; not read at run time
    std::vector<std::string> bundle_icons;  // the packaging's icon files; not read at run time
    nlohmann::ordered_json plugin_config;   // {"updater": {...}}
    const AssetTable* assets = nullptr;
    PackageInfo package;
    std::shared_ptr<const PermissionCatalogue> permissions;
    std::shared_ptr<const GrantedCommandSet> granted;
    WindowIcon icon;

    UpdaterSettings updater_settings() const;
};

// A constant of the build that does not hold what it must.
struct ContextError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// From a configuration document (the embedded one in the program).
AppContext build_app_context_from(std::string_view config_json, const AssetTable& assets,
                                  std::span<const std::uint8_t> icon_rgba);
AppContext build_app_context();

}  // namespace context
