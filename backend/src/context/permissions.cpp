/*
 * Defines the fixed permission catalogue, expands chosen manifests' default sets into a
 * GrantedCommandSet, and checks calls and opener addresses against it. build_permission_catalogue
 * gives each manifest an allow- and a deny- permission per command. build_granted_command_set
 * walks default sets, following "key:default" references into other manifests, and records one
 * grant per full command name plus merged scopes under the requested key. check_command filters a
 * caller through denied and then allowed grants by glob-matching window and web-view labels, and
 * check_open_url applies the opener's url patterns.
 */
#include "context/permissions.h"

#include "util/acl_text.h"
#include "util/config.h"

#include <algorithm>

namespace context {
namespace {

using Names = std::vector<std::string>;

// Command to permission-id spelling: "open_url" becomes "open-url", so its ids are
// "allow-open-url" and "deny-open-url".
std::string permission_name(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// A manifest whose commands each have allow-/deny- permissions; `defaults` are
// the commands its default set allows.
PermissionManifest plugin_manifest(std::string key, Names commands, const Names& defaults) {
    PermissionManifest manifest{std::move(key), std::move(commands), {}, {}};
    for (const auto& command : manifest.commands) {
        // Each command gets a pair of permissions without scope. The default set names only allow-
        // ids, so a default outside the command list resolves to no permission and grants nothing.
        manifest.permissions.push_back({"allow-" + permission_name(command), {command}, {}, std::nullopt});
        manifest.permissions.push_back({"deny-" + permission_name(command), {}, {command}, std::nullopt});
    }
    for (const auto& command : defaults) manifest.default_set.push_back("allow-" + permission_name(command));
    return manifest;
}

// Each group splits into the commands its default set allows ("Granted", or the whole list where
// there is no split) and commands that only get allow-/deny- permissions ("Other"), which no
// default set reaches.
const Names kAppGranted = {"bundle_type",     "identifier", "name",         "register_listener",
                           "remove_listener", "version",    "shell_version"};
const Names kAppOther = {"app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
                         "remove_data_store", "set_app_theme", "set_dock_visibility"};
const Names kEvent = {"emit", "emit_to", "listen", "unlisten"};
const Names kImage = {"from_bytes", "from_path", "new", "rgba", "size"};
const Names kMenu = {"append",
                     "create_default",
                     "get",
                     "insert",
                     "is_checked",
                     "is_enabled",
                     "items",
                     "new",
                     "popup",
                     "prepend",
                     "remove",
                     "remove_at",
                     "set_accelerator",
                     "set_as_app_menu",
                     "set_as_help_menu_for_nsapp",
                     "set_as_window_menu",
                     "set_as_windows_menu_for_nsapp",
                     "set_checked",
                     "set_enabled",
                     "set_icon",
                     "set_text",
                     "text"};
const Names kPath = {"basename", "dirname",   "extname", "is_absolute",
                     "join",     "normalize", "resolve", "resolve_directory"};
const Names kResources = {"close"};
const Names kTray = {"get_by_id",
                     "new",
                     "remove_by_id",
                     "set_icon",
                     "set_icon_as_template",
                     "set_menu",
                     "set_show_menu_on_left_click",
                     "set_temp_dir_path",
                     "set_title",
                     "set_tooltip",
                     "set_visible"};
const Names kWebviewGranted = {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
const Names kWebviewOther = {"clear_all_browsing_data",
                             "create_webview",
                             "create_webview_window",
                             "print",
                             "reparent",
                             "set_webview_auto_resize",
                             "set_webview_background_color",
                             "set_webview_focus",
                             "set_webview_position",
                             "set_webview_size",
                             "set_webview_zoom",
                             "webview_close",
                             "webview_hide",
                             "webview_show"};
// These queries are the defaults of core:window; the commands in kWindowOther are listed but not
// allowed by default.
const Names kWindowGranted = {"available_monitors",
                              "current_monitor",
                              "cursor_position",
                              "get_all_windows",
                              "inner_position",
                              "inner_size",
                              "internal_toggle_maximize",
                              "is_always_on_top",
                              "is_closable",
                              "is_decorated",
                              "is_enabled",
                              "is_focused",
                              "is_fullscreen",
                              "is_maximizable",
                              "is_maximized",
                              "is_minimizable",
                              "is_minimized",
                              "is_resizable",
                              "is_visible",
                              "monitor_from_point",
                              "outer_position",
                              "outer_size",
                              "primary_monitor",
                              "scale_factor",
                              "theme",
                              "title"};
const Names kWindowOther = {"center",
                            "close",
                            "create",
                            "destroy",
                            "hide",
                            "maximize",
                            "minimize",
                            "request_user_attention",
                            "set_always_on_bottom",
                            "set_always_on_top",
                            "set_background_color",
                            "set_badge_count",
                            "set_badge_label",
                            "set_closable",
                            "set_content_protected",
                            "set_cursor_grab",
                            "set_cursor_icon",
                            "set_cursor_position",
                            "set_cursor_visible",
                            "set_decorations",
                            "set_effects",
                            "set_enabled",
                            "set_focus",
                            "set_focusable",
                            "set_fullscreen",
                            "set_icon",
                            "set_ignore_cursor_events",
                            "set_max_size",
                            "set_maximizable",
                            "set_min_size",
                            "set_minimizable",
                            "set_overlay_icon",
                            "set_position",
                            "set_progress_bar",
                            "set_resizable",
                            "set_shadow",
                            "set_simple_fullscreen",
                            "set_size",
                            "set_size_constraints",
                            "set_skip_taskbar",
                            "set_theme",
                            "set_title",
                            "set_title_bar_style",
                            "set_visible_on_all_workspaces",
                            "show",
                            "start_dragging",
                            "start_resize_dragging",
                            "toggle_maximize",
                            "unmaximize",
                            "unminimize"};
const Names kStore = {"clear",  "delete", "entries", "get",   "get_store", "has", "keys",
                      "length", "load",   "reload",  "reset", "save",      "set", "values"};

// Returns a followed by b, with order kept.
Names joined(const Names& a, const Names& b) {
    Names out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The command names a permission id of a manifest allows, following default sets.
void collect_allowed(const PermissionCatalogue& catalogue, const PermissionManifest& manifest,
                     const std::string& permission, std::vector<std::pair<std::string, std::string>>& commands,
                     std::vector<Scope>& scopes) {
    // 8 is the length of ":default", so only a trailing suffix counts. "core:window:default"
    // resolves to the default set of manifest "core:window", recursing with that manifest so its
    // ids are looked up there. An unknown prefix adds nothing.
    if (auto colon = permission.rfind(":default"); colon != std::string::npos && colon + 8 == permission.size()) {
        if (const auto* other = catalogue.find(permission.substr(0, colon)))
            for (const auto& id : other->default_set) collect_allowed(catalogue, *other, id, commands, scopes);
        return;
    }
    // Every permission with this id contributes. Each command is paired with the key of the
    // manifest that owns it, and the group of the full name is later taken from that key.
    for (const auto& candidate : manifest.permissions) {
        if (candidate.id != permission) continue;
        for (const auto& command : candidate.allow) commands.emplace_back(manifest.key, command);
        if (candidate.scope) scopes.push_back(*candidate.scope);
    }
}

// "core:window" -> "window"; a plug-in key stays as it is.
std::string group_of(const std::string& manifest_key) {
    // 5 is the length of "core:".
    return manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
}

}  // namespace

const PermissionManifest* PermissionCatalogue::find(std::string_view key) const {
    // Linear scan; the first manifest with the key wins.
    for (const auto& manifest : manifests)
        if (manifest.key == key) return &manifest;
    return nullptr;
}

PermissionCatalogue build_permission_catalogue() {
    PermissionCatalogue catalogue;
    auto& m = catalogue.manifests;
    // The "core" manifest has no commands of its own. Its default set only points at the nine core
    // groups' default sets, so granting "core" grants all of them.
    PermissionManifest core{"core", {}, {}, {}};
    for (const char* group : {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"})
        core.default_set.push_back(std::string("core:") + group + ":default");
    m.push_back(core);
    m.push_back(plugin_manifest("core:app", joined(kAppGranted, kAppOther), kAppGranted));
    m.push_back(plugin_manifest("core:event", kEvent, kEvent));
    m.push_back(plugin_manifest("core:image", kImage, kImage));
    m.push_back(plugin_manifest("core:menu", kMenu, kMenu));
    m.push_back(plugin_manifest("core:path", kPath, kPath));
    m.push_back(plugin_manifest("core:resources", kResources, kResources));
    m.push_back(plugin_manifest("core:tray", kTray, kTray));
    m.push_back(plugin_manifest("core:webview", joined(kWebviewGranted, kWebviewOther), kWebviewGranted));
    m.push_back(plugin_manifest("core:window", joined(kWindowGranted, kWindowOther), kWindowGranted));
    // Dialog's defaults are in a different order from its commands. That order only sets the order
    // in which names are collected, and the resulting map is sorted anyway.
    m.push_back(plugin_manifest("dialog", {"ask", "confirm", "message", "open", "save"},
                                {"ask", "confirm", "message", "save", "open"}));
    m.push_back(plugin_manifest("log", {"log"}, {"log"}));
    auto opener =
        plugin_manifest("opener", {"open_url", "open_path", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"});
    // The opener's default set adds allow-default-urls, a permission with no commands that carries
    // only this scope: four {"url": pattern} objects read by check_open_url. open_path gets its
    // allow-/deny- permissions but stays out of the default set.
    Scope urls;
    for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
        urls.allow.push_back(nlohmann::json{{"url", pattern}});
    opener.permissions.push_back({"allow-default-urls", {}, {}, urls});
    opener.default_set.push_back("allow-default-urls");
    m.push_back(opener);
    m.push_back(plugin_manifest("process", {"exit", "restart"}, {"exit", "restart"}));
    m.push_back(plugin_manifest("store", kStore, kStore));
    m.push_back(plugin_manifest("updater", {"check", "download", "install", "download_and_install"},
                                {"check", "download", "install", "download_and_install"}));
    return catalogue;
}

GrantedCommandSet build_granted_command_set(const PermissionCatalogue& catalogue, const std::vector<std::string>& keys,
                                            const std::string& window_label) {
    GrantedCommandSet set;
    // Keys absent from the catalogue are skipped without error.
    for (const auto& key : keys) {
        const auto* manifest = catalogue.find(key);
        if (!manifest) continue;
        std::vector<std::pair<std::string, std::string>> commands;
        std::vector<Scope> scopes;
        // Ids are resolved against the requested manifest; for "core", every id is a ":default"
        // reference into another manifest.
        for (const auto& id : manifest->default_set) collect_allowed(catalogue, *manifest, id, commands, scopes);
        for (const auto& [owner, command] : commands) {
            // The full name comes from the owner's group and the command: owner "core:window" with
            // "title" uses group "window".
            auto& grants = set.allowed[util::config::plugin_command_name(group_of(owner), command)];
            // Only the first resolution of a name adds a grant, so a command reached twice still
            // has one grant. That grant is for the local page only, has the given window label as
            // its sole window pattern, and has no web-view patterns and no command scope.
            if (grants.empty()) grants.push_back(Grant{true, {window_label}, {}, std::nullopt});
        }
        // Scopes merge under the requested key, not the owning manifest's key. The map entry is
        // made only when there is a scope, so with the application's keys only "opener" gets one,
        // holding four allow patterns.
        for (auto& scope : scopes) {
            auto& global = set.global_scopes[key];
            global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
            global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
        }
    }
    return set;
}

GrantedCommandSet application_command_set(const PermissionCatalogue& catalogue) {
    // The window label "main" matches the default label of WindowSettings.
    return build_granted_command_set(catalogue, {"core", "dialog", "opener", "updater"}, "main");
}

// A greedy matcher that remembers the last star. On a mismatch, it lets that star swallow one more
// character and retries from just after it, and trailing stars then match an empty rest. Example:
// "a*c" against "abcd" matches a, then c at index 2, fails on d with the pattern used up, backs
// off until the text runs out, and returns false; against "abc" it returns true, as "abc*" does.
// An empty pattern matches only empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one back-track point: linear enough for short patterns.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

util::Result<std::vector<const Grant*>> check_command(const GrantedCommandSet& set, std::string_view name,
                                                      const CallerInfo& caller) {
    auto matches = [&](const Grant& grant) {
        // A local grant rejects callers not on the locally served page before any label is
        // checked.
        if (grant.local && !caller.local_page) return false;
        // One matching window or web-view pattern is enough; a grant with neither list matches no
        // caller.
        for (const auto& pattern : grant.windows)
            if (glob_match(pattern, caller.window_label)) return true;
        for (const auto& pattern : grant.webviews)
            if (glob_match(pattern, caller.webview_label)) return true;
        return false;
    };
    const std::string key(name);
    // Deny wins: any matching denied grant fails the call, even when an allowed grant would also
    // match.
    if (auto denied = set.denied.find(key); denied != set.denied.end())
        for (const auto& grant : denied->second)
            if (matches(grant)) return util::make_error(util::not_allowed_by_acl(name));
    // These are pointers into set's grant vectors, valid only while set is alive and its maps are
    // unchanged.
    std::vector<const Grant*> retained;
    if (auto allowed = set.allowed.find(key); allowed != set.allowed.end())
        for (const auto& grant : allowed->second)
            if (matches(grant)) retained.push_back(&grant);
    // An unknown name and a known name with no matching grant give the same error.
    if (retained.empty()) return util::make_error(util::not_allowed_by_acl(name));
    return retained;
}

util::Status check_open_url(const Scope& scope, std::string_view url, const std::optional<std::string>& with) {
    auto pattern_of = [](const nlohmann::json& entry) -> std::optional<std::string> {
        if (entry.is_object() && entry.contains("url") && entry["url"].is_string())
            return entry["url"].get<std::string>();
        return std::nullopt;
    };
    bool allowed = !with.has_value();
    if (allowed) {
        allowed = false;
        for (const auto& entry : scope.allow)
            if (auto pattern = pattern_of(entry); pattern && glob_match(*pattern, url)) allowed = true;
        for (const auto& entry : scope.deny)
            if (auto pattern = pattern_of(entry); pattern && glob_match(*pattern, url)) allowed = false;
    }
    if (allowed) return {};
    // The message adds " with " and the program name only when one was given.
    return util::make_error("Not allowed to open url " + std::string(url) + (with ? " with " + *with : std::string()));
}

std::string_view opener_link_script() {
    // Installs a capture-phase click listener once per page, guarded by a window flag. It acts
    // only on a primary click without Meta or Alt, on the nearest enclosing link with an href, and
    // only when the link targets _blank or Ctrl or Shift is held. The address is resolved against
    // the document base and limited to the four schemes of the default URL scope. If the webkit
    // ipc handler exists, the click's default is cancelled and the address is sent as JSON text. A
    // reply with ok false is logged, and a rejected promise is ignored.
    return R"js((function () {
  if (window.__shellOpenerLinks) return;
  window.__shellOpenerLinks = true;
  var schemes = { 'http:': 1, 'https:': 1, 'mailto:': 1, 'tel:': 1 };
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var node = event.target;
    while (node && !(node.tagName === 'A' && node.href)) node = node.parentElement;
    if (!node) return;
    if (!(node.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var address;
    try { address = new URL(node.href, document.baseURI); } catch (e) { return; }
    if (!schemes[address.protocol]) return;
    var ipc = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
    if (!ipc) return;
    event.preventDefault();
    // The handler reads a message as the page's own calls send it: its JSON text.
    var text = JSON.stringify({ cmd: 'plugin:opener|open_url', payload: { url: address.href } });
    Promise.resolve(ipc.postMessage(text)).then(function (reply) {
      if (reply && reply.ok === false) console.error('opening ' + address.href + ' failed: ' + reply.error);
    }, function () {});
  }, true);
})();)js";
}

}  // namespace context
