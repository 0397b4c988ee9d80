/*
 * Gathers the app version from each project file that records it and reports whether they all
 * agree. get_app_version_config finds the app root by walking up from the working folder to the
 * first folder that holds the package, backend manifest and shell config files. Those three must
 * name a version, or the whole report fails. The lock file, three env files and manifest may be
 * missing and then count as agreeing. package_json_version is the reference that every other value
 * must equal, except the bundle version and download URL, which must equal values derived from it.
 */
#include "tools/version_report.h"

#include "images/images.h"
#include "tools/text_files.h"
#include "util/text.h"
#include "util/wire_json.h"

#include <charconv>
#include <system_error>

namespace tools {

namespace fs = std::filesystem;

// Optional fields are written as null, so a missing source appears as a null value rather than an
// absent key.
void to_json(nlohmann::ordered_json& out, const VersionReport& r) {
    out = nlohmann::ordered_json::object();
    out["resolved_version"] = r.resolved_version;
    out["consistent"] = r.consistent;
    out["package_json_version"] = r.package_json_version;
    out["backend_manifest_version"] = r.backend_manifest_version;
    out["shell_config_version"] = r.shell_config_version;
    out["shell_config_bundle_version"] = util::json_or_null(r.shell_config_bundle_version);
    out["backend_lock_version"] = util::json_or_null(r.backend_lock_version);
    out["env_production_version"] = util::json_or_null(r.env_production_version);
    out["env_development_version"] = util::json_or_null(r.env_development_version);
    out["env_example_version"] = util::json_or_null(r.env_example_version);
    out["manifest_app_version"] = util::json_or_null(r.manifest_app_version);
    out["manifest_download_url"] = util::json_or_null(r.manifest_download_url);
    out["app_root"] = r.app_root;
}

namespace {

// Read errors already carry read_failure's wording; here only parse errors are wrapped, with
// parse_failure.
util::Result<nlohmann::json> read_project_json(const fs::path& path) {
    UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(path));
    auto doc = parse_json(text);
    if (!doc) return util::make_error(parse_failure(path, doc.error()));
    return doc;
}

std::optional<std::string> string_member(const nlohmann::json& doc, std::string_view key) {
    if (!doc.is_object()) return std::nullopt;
    auto it = doc.find(key);
    // A value that is not a string, such as a numeric version, counts as absent rather than being
    // converted.
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The value at /bundle/macOS/bundleVersion as text: a string, or an integer within i64.
std::optional<std::string> bundle_version_of(const nlohmann::json& doc) {
    const nlohmann::json* node = &doc;
    for (const char* name : {"bundle", "macOS", "bundleVersion"}) {
        if (!node->is_object()) return std::nullopt;
        auto it = node->find(name);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    if (node->is_string()) return node->get<std::string>();
    // nlohmann marks non-negative integers as unsigned, so they are checked first. A value above
    // INT64_MAX, such as 9223372036854775808, gives nothing, and so do floats and every other
    // type.
    if (node->is_number_unsigned()) {
        auto value = node->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return std::to_string(value);
    }
    if (node->is_number_integer()) return std::to_string(node->get<std::int64_t>());
    return std::nullopt;
}

// Absence counts as agreement, so a missing optional file never makes the report inconsistent.
bool same_or_absent(const std::optional<std::string>& found, std::string_view expected) {
    return !found || *found == expected;
}

}  // namespace

std::optional<fs::path> find_app_root(const fs::path& start) {
    fs::path folder = start;
    // Up to nine folders are tested: start and up to eight ancestors. A folder qualifies only when
    // all three files exist in it.
    for (int tested = 0; tested < 9; ++tested) {
        if (path_exists(folder / version_files::package_json) &&
            path_exists(folder / version_files::backend_manifest) && path_exists(folder / version_files::shell_config))
            return folder;
        fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) break;
        folder = parent;
    }
    return std::nullopt;
}

util::Result<fs::path> app_root_from_working_folder() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return util::make_error(ec.message());
    auto root = find_app_root(cwd);
    if (!root) return util::make_error("Raiz do app não encontrada a partir de " + display(cwd));
    return *root;
}

util::Result<std::string> read_json_version(const fs::path& path) {
    UTIL_ASSIGN_OR_RETURN(auto doc, read_project_json(path));
    if (auto version = string_member(doc, "version")) return *version;
    return util::make_error("Campo version não encontrado em " + display(path));
}

util::Result<std::string> read_backend_manifest_version(const fs::path& path) {
    UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(path));
    const std::string missing = "Campo version não encontrado na seção [package] de " + display(path);
    bool in_package = false;
    for (std::string_view line : split_lines(text)) {
        std::string_view t = util::text::trim(line);
        // The header must match exactly after trimming, so a header with a trailing comment or
        // inner spaces is not recognised.
        if (t == "[package]") {
            in_package = true;
            continue;
        }
        if (!in_package || t.empty()) continue;
        // Reaching the next section header means [package] had no version, which gives the missing
        // error.
        if (t.starts_with('[')) return util::make_error(missing);
        // The first line in the section that starts with version is used, and its first quoted
        // text is the value. Without two quotes on that line, it is an error.
        if (t.starts_with("version")) {
            if (auto value = quoted_value(t)) return *value;
            return util::make_error("Linha de versão inválida em " + display(path));
        }
    }
    return util::make_error(missing);
}

util::Result<std::optional<std::string>> read_json_string_field(const fs::path& path, std::string_view key) {
    // A missing file is no error and gives no value, but an existing file that cannot be read or
    // parsed fails.
    if (!path_exists(path)) return std::optional<std::string>();
    UTIL_ASSIGN_OR_RETURN(auto doc, read_project_json(path));
    return string_member(doc, key);
}

util::Result<std::optional<std::string>> read_backend_lock_version(const fs::path& path) {
    if (!path_exists(path)) return std::optional<std::string>();
    UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(path));
    bool in_block = false;
    std::optional<std::string> name;
    // Each [[package]] block forgets the previous name. The version is taken only after the name
    // has matched kBackendPackageName, so name must come before version within the block.
    for (std::string_view line : split_lines(text)) {
        std::string_view t = util::text::trim(line);
        if (t == "[[package]]") {
            name.reset();
            in_block = true;
            continue;
        }
        if (!in_block) continue;
        // Any other [[...]] header ends the package block.
        if (t.starts_with("[[")) {
            name.reset();
            in_block = false;
        } else if (t.starts_with("name")) {
            name = quoted_value(t);
        } else if (t.starts_with("version") && name == kBackendPackageName) {
            // A version line without two quotes gives no value here, not an error.
            return quoted_value(t);
        }
    }
    return std::optional<std::string>();
}

util::Result<std::optional<std::string>> read_env_app_version(const fs::path& path) {
    if (!path_exists(path)) return std::optional<std::string>();
    UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(path));
    // Only the first line starting with this key after leading white space counts, and its value
    // is trimmed, with any quotes kept. A line commented with # does not match.
    constexpr std::string_view prefix = "UI_APP_VERSION=";
    for (std::string_view line : split_lines(text)) {
        std::string_view start = trim_start(line);
        if (start.starts_with(prefix)) return std::optional<std::string>(util::text::trim(start.substr(prefix.size())));
    }
    return std::optional<std::string>();
}

std::uint64_t version_part(std::optional<std::string_view> piece) {
    if (!piece) return 0;
    // An empty digit string, or one from_chars cannot read whole, such as a number above 2^64-1,
    // gives 0.
    std::string digits = images::leading_digits(*piece);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

std::string build_number(std::string_view version) {
    // Only the first three dot-separated pieces are used, and a piece that is missing stays
    // nullopt and counts as 0.
    std::optional<std::string_view> pieces[3];
    std::string_view rest = version;
    for (int i = 0; i < 3; ++i) {
        auto dot = rest.find('.');
        pieces[i] = rest.substr(0, dot);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // Unsigned arithmetic: an overflow wraps, as the build number always has.
    std::uint64_t number = version_part(pieces[0]) * 10000u + version_part(pieces[1]) * 100u + version_part(pieces[2]);
    return std::to_string(number);
}

std::string release_download_url(std::string_view version) {
    // The version is inserted after a v exactly as given, with no escaping.
    return std::string(kReleaseBaseUrl) + "/releases/download/v" + std::string(version) +
           "/catalogo_tamvik_x64-setup.exe";
}

util::Result<VersionReport> get_app_version_config() {
    UTIL_ASSIGN_OR_RETURN(auto root, app_root_from_working_folder());
    const fs::path& base = root;

    VersionReport report;
    // The three required readers fail the whole report on any error. After them, the shell config
    // is parsed again to get the bundle version.
    UTIL_ASSIGN_OR_RETURN(report.package_json_version, read_json_version(base / version_files::package_json));
    UTIL_ASSIGN_OR_RETURN(report.backend_manifest_version,
                          read_backend_manifest_version(base / version_files::backend_manifest));
    UTIL_ASSIGN_OR_RETURN(report.shell_config_version, read_json_version(base / version_files::shell_config));
    if (fs::path shell_config = base / version_files::shell_config; path_exists(shell_config)) {
        UTIL_ASSIGN_OR_RETURN(auto doc, read_project_json(shell_config));
        report.shell_config_bundle_version = bundle_version_of(doc);
    }
    // For the optional sources, a missing file gives no value, but an existing file that cannot be
    // read or parsed still fails the report.
    UTIL_ASSIGN_OR_RETURN(report.backend_lock_version, read_backend_lock_version(base / version_files::backend_lock));
    // env_files is read in the order production, development, example, matching the three report
    // fields.
    UTIL_ASSIGN_OR_RETURN(report.env_production_version, read_env_app_version(base / version_files::env_files[0]));
    UTIL_ASSIGN_OR_RETURN(report.env_development_version, read_env_app_version(base / version_files::env_files[1]));
    UTIL_ASSIGN_OR_RETURN(report.env_example_version, read_env_app_version(base / version_files::env_files[2]));
    UTIL_ASSIGN_OR_RETURN(report.manifest_app_version,
                          read_json_string_field(base / version_files::manifest, "appVersion"));
    UTIL_ASSIGN_OR_RETURN(report.manifest_download_url,
                          read_json_string_field(base / version_files::manifest, "appDownloadUrl"));

    // package_json_version is the single reference, and resolved_version always equals it.
    const std::string& p = report.package_json_version;
    const std::string build = build_number(p);
    const std::string url = release_download_url(p);
    report.resolved_version = p;
    // For example, with 1.2.3 the backend manifest and shell config must be exactly 1.2.3. A
    // bundle version, if present, must be 10203, and a download URL, if present, must equal
    // release_download_url("1.2.3").
    report.consistent =
        report.backend_manifest_version == p && report.shell_config_version == p &&
        same_or_absent(report.shell_config_bundle_version, build) && same_or_absent(report.backend_lock_version, p) &&
        same_or_absent(report.env_production_version, p) && same_or_absent(report.env_development_version, p) &&
        same_or_absent(report.env_example_version, p) && same_or_absent(report.manifest_app_version, p) &&
        same_or_absent(report.manifest_download_url, url);
    report.app_root = display(base);
    return report;
}

}  // namespace tools
