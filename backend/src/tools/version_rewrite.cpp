/*
 * Sets one new application version in every version file of the project. set_app_version_config
 * validates the version and finds the project folder. It then reads the three required files and
 * any lock, env and manifest files that exist, and turns each text into its new text with a
 * rewriter before the first write. The line rewriters edit only the lines they match and hand the
 * rest back through rejoin_lines. The shell config is parsed and rendered anew, and the manifest
 * is re-rendered only when one of its key lines is missing. The writes run last, and the answer is
 * a report read back from the files.
 */
#include "tools/version_rewrite.h"

#include "lib/strict_json.h"
#include "tools/json_as_written.h"
#include "tools/text_files.h"
#include "util/text.h"

#include <filesystem>

namespace tools {

namespace fs = std::filesystem;

namespace {

// Used only to name the file in the shell config rewriter's error texts.
constexpr std::string_view kShellConfigName = "shell.conf.json";

// Steps by code point, with next_code_point moving i forward itself, so white space encoded in
// more than one byte is found as well as ASCII blanks; a step that yields no code point is passed
// over.
bool holds_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (const auto c = util::text::next_code_point(text, i); c && util::text::is_white_space(*c)) return true;
    return false;
}

// ASCII letters, digits and the three marks only; tested per byte, so every byte of a multi-byte
// character fails.
bool is_version_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '+';
}

// The error for a failed write: the file as display shows it, then the reason replace_file gave.
std::string write_failure(const fs::path& path, std::string_view reason) {
    return "Falha ao gravar " + display(path) + ": " + std::string(reason);
}

// One project JSON file the rewrite renders anew: checked by the strict reader
// (its wording for errors), then read with every number as written.
util::Result<nlohmann::json> parse_project_json(std::string_view text) {
    // The strict reader only validates here, so a malformed file fails with its wording; the value
    // itself comes from read_json_as_written.
    lib::strict_json::Reader reader(text);
    UTIL_TRY(reader.skip_value());
    UTIL_TRY(reader.finish());
    return read_json_as_written(text);
}

// Rendered like every project JSON file the tools write anew: sorted, one final LF.
util::Result<std::string> render_project_json(const nlohmann::json& doc, std::string_view file_name) {
    try {
        // Any exception the renderer throws becomes an error naming the file, so no exception
        // leaves the command.
        return render_json_as_written(doc) + "\n";
    } catch (const nlohmann::json::exception& error) {
        return util::make_error("Falha ao renderizar " + std::string(file_name) + ": " + error.what());
    }
}

// Copies the views from split_lines into owned strings, so any line can be replaced by text of
// another length.
std::vector<std::string> owned_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (auto line : split_lines(text)) lines.emplace_back(line);
    return lines;
}

// One file's new content, computed before anything is written.
struct PendingWrite {
    fs::path path;
    std::string text;
};

}  // namespace

// Trimming comes first, so "  1.2.0-beta+3 " passes as "1.2.0-beta+3", while "v1.2" fails on its
// first character.
util::Result<std::string> validate_version(std::string_view version) {
    std::string_view v = util::text::trim(version);
    if (v.empty()) return util::make_error("Informe uma versão");
    if (v.front() < '0' || v.front() > '9') return util::make_error("A versão precisa começar com número");
    // Runs before the character check, so "1.2 rc" gets the message about spaces rather than the
    // general one; both would refuse it.
    if (holds_white_space(v)) return util::make_error("A versão não pode conter espaços");
    for (char c : v)
        if (!is_version_char(c))
            return util::make_error("Use apenas letras, números, ponto, hífen e sinal de mais na versão");
    return std::string(v);
}

// Keeps the indentation and any trailing comma of the first line whose trimmed text opens with the
// quoted key, so `  "version": "1.0.0",` becomes `  "version": "1.2.0",`. The version goes in
// unescaped; validate_version lets through no quote or backslash.
util::Result<std::string> rewrite_package_json_version(std::string_view text, std::string_view version) {
    auto lines = owned_lines(text);
    for (auto& line : lines) {
        std::string_view start = trim_start(line);
        if (!start.starts_with("\"version\"")) continue;
        std::string updated = std::string(leading_space(line)) + "\"version\": \"" + std::string(version) + "\"";
        if (util::text::trim(line).ends_with(',')) updated += ',';
        line = std::move(updated);
        // Returns at the first match, so any later line that opens with the same key stays as it
        // was.
        return rejoin_lines(lines, text);
    }
    // Nothing has been written when this error reaches set_app_version_config, because all
    // rewriting precedes the writes.
    return util::make_error("Campo version não encontrado no JSON");
}

// Small state machine: a "[package]" line opens the section, blank lines inside it are passed
// over, and any other line starting with '[' closes it. Only the first version line inside is
// rewritten, keeping its indentation, so `version = "0.9.1"` becomes `version = "1.2.0"`.
util::Result<std::string> rewrite_backend_manifest_version(std::string_view text, std::string_view version) {
    auto lines = owned_lines(text);
    bool inside = false, replaced = false;
    for (auto& line : lines) {
        std::string_view s = trim_start(line);
        if (s == "[package]") {
            inside = true;
        } else if (!inside || s.empty()) {
        } else if (s.starts_with('[')) {
            inside = false;
        } else if (!replaced && s.starts_with("version")) {
            line = std::string(leading_space(line)) + "version = \"" + std::string(version) + "\"";
            replaced = true;
        }
    }
    if (!replaced) return util::make_error("Campo version não encontrado na seção [package]");
    return rejoin_lines(lines, text);
}

// Unlike the line rewriters, this one parses the whole file and renders it anew, setting the
// top-level version and the macOS bundle version. For "1.2.3", build_number gives 1 * 10000 + 2 *
// 100 + 3, so bundleVersion becomes "10203".
util::Result<std::string> rewrite_shell_config_version(std::string_view text, std::string_view version) {
    auto parsed = parse_project_json(text);
    if (!parsed)
        return util::make_error("Falha ao interpretar " + std::string(kShellConfigName) + ": " + parsed.error());
    nlohmann::json& doc = *parsed;
    if (!doc.is_object()) return util::make_error(std::string(kShellConfigName) + " precisa ser um objeto JSON");
    doc["version"] = std::string(version);
    nlohmann::json& bundle = doc["bundle"];
    // operator[] adds a missing key as null. A null or any other non-object is replaced by an
    // empty object, so the next lookup can index into it.
    if (!bundle.is_object()) bundle = nlohmann::json::object();
    nlohmann::json& mac = bundle["macOS"];
    if (!mac.is_object()) mac = nlohmann::json::object();
    // Erasing a key that is absent does nothing, so this works whether or not the file had a
    // fileVersion.
    mac.erase("fileVersion");
    mac["bundleVersion"] = build_number(version);
    return render_project_json(doc, kShellConfigName);
}

// Each "[[package]]" line starts a block and clears the remembered name, so a name from an earlier
// block never matches. Another "[[" header ends the block. Only a version line that follows the
// name line of the kBackendPackageName block is rewritten, and only the first such line.
std::optional<std::string> rewrite_backend_lock_version(std::string_view text, std::string_view version) {
    auto lines = owned_lines(text);
    bool inside = false, replaced = false;
    std::optional<std::string> name;
    for (auto& line : lines) {
        std::string_view s = trim_start(line);
        if (s == "[[package]]") {
            name.reset();
            inside = true;
        } else if (!inside) {
        } else if (s.starts_with("[[")) {
            name.reset();
            inside = false;
        } else if (s.starts_with("name")) {
            name = quoted_value(s);
        } else if (!replaced && name == kBackendPackageName && s.starts_with("version")) {
            line = std::string(leading_space(line)) + "version = \"" + std::string(version) + "\"";
            replaced = true;
        }
    }
    // Empty when no block matched; set_app_version_config then leaves the lock file unwritten.
    if (!replaced) return std::nullopt;
    return rejoin_lines(lines, text);
}

// Every UI_APP_VERSION= line is rewritten, keeping its indentation. When there is none, the line
// is appended using CRLF if the file holds any CRLF, and LF otherwise.
std::string rewrite_env_app_version(std::string_view text, std::string_view version) {
    constexpr std::string_view prefix = "UI_APP_VERSION=";
    const std::string_view ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    auto lines = owned_lines(text);
    bool replaced = false;
    for (auto& line : lines) {
        if (!trim_start(line).starts_with(prefix)) continue;
        line = std::string(leading_space(line)) + std::string(prefix) + std::string(version);
        replaced = true;
    }
    std::string joined = rejoin_lines(lines, text);
    if (!replaced) {
        // A file whose joined text does not end in the chosen ending gets one first, so the new
        // line never runs onto the last line; an empty file gets only the new line.
        if (!joined.empty() && !joined.ends_with(ending)) joined += ending;
        joined += std::string(prefix) + std::string(version) + std::string(ending);
    }
    return joined;
}

util::Result<std::pair<std::string, bool>> rewrite_json_key_line(std::string_view text, std::string_view key,
                                                                 std::string_view value) {
    // The value goes through the JSON serializer, so quotes, backslashes and control characters
    // come out escaped.
    std::string encoded;
    try {
        // dump throws for a string that is not valid UTF-8; the catch turns that into an error.
        encoded = nlohmann::json(std::string(value)).dump();
    } catch (const nlohmann::json::exception& error) {
        return util::make_error(std::string("Falha ao serializar valor JSON: ") + error.what());
    }
    const std::string quoted_key = "\"" + std::string(key) + "\"";
    auto lines = owned_lines(text);
    bool replaced = false;
    for (auto& line : lines) {
        std::string_view s = trim_start(line);
        if (!s.starts_with(quoted_key)) continue;
        // Only blanks may stand between the key and its colon; a longer key is another member.
        if (!trim_start(s.substr(quoted_key.size())).starts_with(':')) continue;
        std::string updated = std::string(leading_space(line)) + quoted_key + ": " + encoded;
        if (util::text::trim(line).ends_with(',')) updated += ',';
        line = std::move(updated);
        replaced = true;
        break;
    }
    // The flag tells the caller whether a line was found; the text is returned unchanged when none
    // was.
    return std::make_pair(rejoin_lines(lines, text), replaced);
}

// Line edits keep the manifest's layout. The second edit runs on the first one's output. If either
// key had no line, for example a manifest with appVersion but no appDownloadUrl, the partly edited
// text is parsed, both keys are set and the whole file is rendered anew.
util::Result<std::string> rewrite_manifest_app_fields(std::string_view text, std::string_view version) {
    const std::string url = release_download_url(version);
    UTIL_ASSIGN_OR_RETURN(auto first, rewrite_json_key_line(text, "appVersion", version));
    UTIL_ASSIGN_OR_RETURN(auto second, rewrite_json_key_line(first.first, "appDownloadUrl", url));
    if (first.second && second.second) return std::move(second.first);

    auto parsed = parse_project_json(second.first);
    if (!parsed) return util::make_error("Falha ao interpretar manifest.json: " + parsed.error());
    nlohmann::json& doc = *parsed;
    if (!doc.is_object()) return util::make_error("manifest.json precisa ser um objeto JSON");
    doc["appVersion"] = std::string(version);
    doc["appDownloadUrl"] = url;
    return render_project_json(doc, "manifest.json");
}

util::Result<VersionReport> set_app_version_config(const std::string& version) {
    UTIL_ASSIGN_OR_RETURN(auto checked, validate_version(version));
    const std::string& v = checked;
    UTIL_ASSIGN_OR_RETURN(auto root, app_root_from_working_folder());
    const fs::path& base = root;

    // Every new text is made before the first write, so a file that cannot be read
    // or rewritten leaves the whole project as it was.
    std::vector<PendingWrite> writes;
    using Rewriter = util::Result<std::string> (*)(std::string_view, std::string_view);
    // Pairs each required file with its rewriter; the array order sets both the reading order and
    // the order of their writes.
    const std::pair<const char*, Rewriter> required[] = {
        {version_files::package_json, rewrite_package_json_version},
        {version_files::backend_manifest, rewrite_backend_manifest_version},
        {version_files::shell_config, rewrite_shell_config_version},
    };
    // Every required file is read before any rewriter runs, so a missing one fails the command
    // first; originals[i] belongs to required[i].
    std::vector<std::string> originals;
    for (const auto& [file, rewriter] : required) {
        UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(base / file));
        originals.push_back(std::move(text));
    }
    for (std::size_t i = 0; i < std::size(required); ++i) {
        UTIL_ASSIGN_OR_RETURN(auto updated, required[i].second(originals[i], v));
        writes.push_back({base / required[i].first, std::move(updated)});
    }

    // The lock file is optional. When no block names the backend package it is read but not
    // written.
    if (fs::path lock = base / version_files::backend_lock; path_exists(lock)) {
        UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(lock));
        if (auto updated = rewrite_backend_lock_version(text, v)) writes.push_back({lock, std::move(*updated)});
    }
    // Each env file that exists is written, even when its version line already held this version,
    // because the rewriter always returns text.
    for (const char* file : version_files::env_files) {
        fs::path path = base / file;
        if (!path_exists(path)) continue;
        UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(path));
        writes.push_back({path, rewrite_env_app_version(text, v)});
    }
    // An existing manifest that cannot be rewritten stops the command before any write.
    if (fs::path manifest = base / version_files::manifest; path_exists(manifest)) {
        UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(manifest));
        UTIL_ASSIGN_OR_RETURN(auto updated, rewrite_manifest_app_fields(text, v));
        writes.push_back({manifest, std::move(updated)});
    }

    // Writes run in the order collected: required files, lock, env files, manifest. The first
    // failure ends the loop, and its error names that file.
    for (const auto& write : writes) {
        auto written = replace_file(write.path, write.text);
        if (!written) return util::make_error(write_failure(write.path, written.error()));
    }
    // The answer is read back from the files rather than built from the pending texts, so it
    // reports what is now on disk.
    return get_app_version_config();
}

}  // namespace tools
