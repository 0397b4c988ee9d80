// The shell's permission catalogue and the GrantedCommandSet built from it: which
// "plugin:" commands the page may call, from which window and page, and the
// opener's address scope.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// One permission of a manifest: the commands it allows or denies, or a scope it carries.
struct Permission {
    std::string id;  // "allow-open-url", "deny-save", "allow-default-urls"
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<Scope> scope;
};

struct PermissionManifest {
    std::string key;  // "core:window", "dialog", ...
    std::vector<std::string> commands;
    std::vector<Permission> permissions;
    // Permission ids of the default set; "key:default" names another manifest's default set.
    std::vector<std::string> default_set;
};

struct PermissionCatalogue {
    std::vector<PermissionManifest> manifests;
    const PermissionManifest* find(std::string_view key) const;
};

struct Grant {
    bool local = true;                  // only the page served from the AssetTable
    std::vector<std::string> windows;   // window label patterns
    std::vector<std::string> webviews;  // web-view label patterns
    std::optional<std::size_t> scope;   // index into command_scopes
};

struct GrantedCommandSet {
    std::map<std::string, std::vector<Grant>> allowed;  // full names, "plugin:group|command"
    std::map<std::string, std::vector<Grant>> denied;
    std::vector<Scope> command_scopes;
    std::map<std::string, Scope> global_scopes;  // by plug-in key
    // Part of the permission record; not read: only "plugin:" names ever reach the check.
    bool own_commands_checked = false;
};

struct CallerInfo {
    std::string window_label;
    std::string webview_label;
    bool local_page = false;
};

PermissionCatalogue build_permission_catalogue();
// The default sets of the given catalogue keys, granted to one window on the local page.
GrantedCommandSet build_granted_command_set(const PermissionCatalogue& catalogue,
                                            const std::vector<std::string>& enabled_keys,
                                            const std::string& window_label);
// The application's set: core, dialog, opener and updater defaults for window "main".
GrantedCommandSet application_command_set(const PermissionCatalogue& catalogue);

// "*" matches any run of characters ("/" included); everything else literally.
bool glob_match(std::string_view pattern, std::string_view text);

// The grants that let this caller run the command, or "Command {} not allowed by ACL".
util::Result<std::vector<const Grant*>> check_command(const GrantedCommandSet& set, std::string_view name,
                                                      const CallerInfo& caller);

// The opener's rule for open_url: the whole address matches an allowed "url"
// pattern and no program is named; else "Not allowed to open url {}{}".
util::Status check_open_url(const Scope& scope, std::string_view url, const std::optional<std::string>& with);

// The page script that sends new-window link clicks to the system opener.
std::string_view opener_link_script();

}  // namespace context
