/*
 * Finds the key for encrypted photographs. The sources, in order, are the DESCRYPT_KEY or
 * DECRYPT_KEY variables, .env files from a list of search folders loaded into the environment,
 * then a descrypt.key file in those folders. A KeyCell runs that search once and caches the
 * result. When the cached result is empty, load_image_key tries the data folder's protected copy
 * and key file again on every call. prepare_image_key writes the protected copy from a found key,
 * but only when no copy exists yet.
 */
#include "images/image_key.h"

#include "platform/app_dirs.h"
#include "platform/data_protection.h"
#include "platform/dotenv.h"
#include "platform/env_overlay.h"
#include "platform/file_io.h"
#include "util/text.h"

#include <system_error>

namespace images {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProtectedCopy = "image-key.protected";
constexpr const char* kKeyFile = "descrypt.key";

// A variable carries a key when it is set, valid UTF-8 and not blank; its value
// is used exactly as set.
std::optional<ImageKey> key_from_environment() {
    // DESCRYPT_KEY is checked first. If it is unset, invalid UTF-8 or blank, DECRYPT_KEY is tried.
    for (const char* name : {"DESCRYPT_KEY", "DECRYPT_KEY"}) {
        auto value = platform::env_get(name);
        if (value && util::text::is_valid_utf8(*value) && !util::text::is_blank(*value)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> read_small_text_file(const fs::path& file) {
    auto read = platform::file_io::read_file(file);
    if (read.error) return std::nullopt;
    return std::move(read.bytes);
}

// The trimmed content of a key file, when it is readable UTF-8 and not blank.
std::optional<ImageKey> key_from_file(const fs::path& file) {
    auto content = read_small_text_file(file);
    if (!content || !util::text::is_valid_utf8(*content)) return std::nullopt;
    auto trimmed = util::text::trim(*content);
    if (trimmed.empty()) return std::nullopt;
    // A key from a file is trimmed, while a key from a variable is used exactly as set.
    return ImageKey(trimmed);
}

// "/" has no relative path, so a root gets no parent added.
bool has_parent(const fs::path& path) { return path.has_relative_path(); }

// Component-wise comparison in which empty and "." components do not count, so a
// trailing separator makes no difference.
bool same_path(const fs::path& a, const fs::path& b) {
    auto significant = [](const fs::path& p) {
        std::vector<fs::path> parts;
        for (const auto& part : p)
            if (!part.empty() && part != ".") parts.push_back(part);
        return parts;
    };
    return significant(a) == significant(b);
}

fs::path without_trailing_separator(fs::path path) {
    // "/a/b/" has an empty file name, so it becomes "/a/b". A bare root is left as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

}  // namespace

const std::optional<ImageKey>& KeyCell::get_or_compute(const std::optional<fs::path>& resource_dir,
                                                       const fs::path& data_dir) {
    // call_once makes the search run once per cell, even with concurrent callers. Later calls get
    // that first result whatever folders they pass.
    std::call_once(once_, [&] { key_ = resolve_image_key(resource_dir, data_dir); });
    return key_;
}

KeyCell& process_key_cell() {
    // A function-local static is initialised once, on first use, for the whole process.
    static KeyCell cell;
    return cell;
}

std::vector<fs::path> key_search_folders(const std::optional<fs::path>& resource_dir, const fs::path& data_dir) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    // Candidate order: current directory and its parent; program folder, its "resources", its
    // parent and that parent's "Resources"; the resource folder; the data folder.
    auto cwd = fs::current_path(ec);
    if (!ec) {
        cwd = without_trailing_separator(cwd);
        candidates.push_back(cwd);
        if (has_parent(cwd)) candidates.push_back(cwd.parent_path());
    }
    if (auto program = platform::executable_dir()) {
        auto dir = without_trailing_separator(*program);
        candidates.push_back(dir);
        candidates.push_back(dir / "resources");
        if (has_parent(dir)) {
            candidates.push_back(dir.parent_path());
            candidates.push_back(dir.parent_path() / "Resources");
        }
    }
    if (resource_dir) candidates.push_back(*resource_dir);
    candidates.push_back(data_dir);

    std::vector<fs::path> folders;
    for (auto& candidate : candidates) {
        std::error_code probe;
        if (!fs::exists(candidate, probe) || probe) continue;
        // Only a folder equal to the one just kept is dropped; a repeat further down the list
        // stays.
        if (!folders.empty() && same_path(folders.back(), candidate)) continue;
        folders.push_back(std::move(candidate));
    }
    return folders;
}

std::optional<ImageKey> resolve_image_key(const std::optional<fs::path>& resource_dir, const fs::path& data_dir) {
    // A key already in the environment means no .env file is read at all.
    if (auto key = key_from_environment()) return key;

    auto folders = key_search_folders(resource_dir, data_dir);
    for (const auto& folder : folders) {
        for (const char* name : {".env.production", ".env", ".env.development"}) {
            auto file = folder / name;
            std::error_code ec;
            if (!fs::exists(file, ec)) continue;
            // A faulty line ends that file's loading; the lines before it stay loaded.
            (void)platform::load_env_file(file);
        }
    }
    // The environment is checked again, because loading the .env files may have set one of the
    // variables.
    if (auto key = key_from_environment()) return key;

    // The first search folder with a usable key file decides the key.
    for (const auto& folder : folders)
        if (auto key = key_from_file(folder / kKeyFile)) return key;
    return std::nullopt;
}

std::optional<ImageKey> load_image_key(KeyCell& cell, const std::optional<fs::path>& resource_dir,
                                       const fs::path& data_dir) {
    // A missing key is not cached, so the fallbacks below are retried on each call.
    if (const auto& key = cell.get_or_compute(resource_dir, data_dir)) return key;

    auto protected_copy = data_dir / kProtectedCopy;
    std::error_code ec;
    if (fs::exists(protected_copy, ec)) {
        auto plain = platform::read_protected_file(protected_copy);
        // The protected copy's content is used untrimmed, unlike the trimmed key file.
        if (plain && util::text::is_valid_utf8(*plain) && !util::text::is_blank(*plain))
            return std::move(plain).value();
    }
    if (fs::exists(data_dir / kKeyFile, ec))
        if (auto key = key_from_file(data_dir / kKeyFile)) return key;
    return std::nullopt;
}

std::optional<ImageKey> load_image_key(const platform::ShellHandle& app, const fs::path& data_dir) {
    std::optional<fs::path> resource_dir;
    if (auto dir = app.resource_dir()) resource_dir = std::move(dir).value();
    return load_image_key(process_key_cell(), resource_dir, data_dir);
}

void prepare_image_key(KeyCell& cell, const std::optional<fs::path>& resource_dir, const fs::path& data_dir) {
    const auto& key = cell.get_or_compute(resource_dir, data_dir);
    // Nothing is stored when no key was found.
    if (!key) return;
    auto protected_copy = data_dir / kProtectedCopy;
    std::error_code ec;
    if (fs::exists(protected_copy, ec)) return;
    // Never replaces an existing copy; a failure leaves start-up going on.
    (void)platform::store_protected_file(protected_copy, *key);
}

void prepare_image_key(const platform::ShellHandle& app, const fs::path& data_dir) {
    std::optional<fs::path> resource_dir;
    if (auto dir = app.resource_dir()) resource_dir = std::move(dir).value();
    prepare_image_key(process_key_cell(), resource_dir, data_dir);
}

}  // namespace images
