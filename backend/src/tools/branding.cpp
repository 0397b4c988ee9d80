/*
 * Keeps the project's public/images branding pictures and the branding.json that lists them in
 * step. Each of the three entry points resolves the folders through branding_folders and makes
 * sure the target folder exists. It then does its file work, reads the current branding.json with
 * read_stored, merges its own change into the stored fields, rewrites the whole file with
 * write_branding and returns the values it wrote. read_stored never fails, so a broken
 * branding.json is simply replaced. The path helpers decide which names are copied in and which
 * stored entries survive a refresh.
 */
#include "tools/branding.h"

#include "images/photo_kinds.h"
#include "platform/app_dirs.h"
#include "tools/text_files.h"
#include "util/text.h"
#include "util/wire_json.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <system_error>

namespace tools {

namespace fs = std::filesystem;

// All four keys appear in every answer; json_or_null gives the value used for an absent optional.
void to_json(nlohmann::ordered_json& out, const BrandingResult& result) {
    out = nlohmann::ordered_json::object();
    out["ok"] = result.ok;
    out["logo"] = util::json_or_null(result.logo);
    out["background"] = util::json_or_null(result.background);
    out["header_logos"] = util::json_or_null(result.header_logos);
}

namespace {

// All three paths derive from one project folder, with header_logos and file inside images.
struct BrandingFolders {
    fs::path images;        // public/images of the project folder
    fs::path header_logos;  // its header-logos folder
    fs::path file;          // its branding.json
};

// Fails only when the project folder cannot be resolved; nothing on disk is checked here.
util::Result<BrandingFolders> branding_folders() {
    UTIL_ASSIGN_OR_RETURN(auto project, platform::project_folder());
    fs::path images = project / "public" / "images";
    return BrandingFolders{images, images / "header-logos", images / "branding.json"};
}

// create_directories reports no error when the folder already exists, so callers run this every
// time; the error_code overload turns a failure into a Status rather than an exception.
util::Status create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return util::make_error(ec.message());
    return {};
}

// A field is empty when branding.json lacks the key or holds the wrong type. An absent
// header_logos differs from an empty list, and refresh_branding_config uses that difference to
// choose between filtering and relisting the folder.
struct StoredBranding {
    std::optional<std::string> logo;
    std::optional<std::string> background;
    std::optional<std::vector<std::string>> header_logos;
};

// What branding.json holds now; a missing, unreadable or broken file holds nothing.
StoredBranding read_stored(const fs::path& file) {
    StoredBranding stored;
    if (!path_exists(file)) return stored;
    auto text = read_utf8_file(file);
    if (!text) return stored;
    auto doc = parse_json(*text);
    if (!doc || !doc->is_object()) return stored;
    // A present key with a non-string value reads as missing, e.g. "logo": 5 gives no logo.
    auto text_of = [&](const char* key) -> std::optional<std::string> {
        auto it = doc->find(key);
        if (it == doc->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    stored.logo = text_of("logo");
    stored.background = text_of("background");
    // Non-string elements are dropped but the list still counts as present: ["a", 3] yields {"a"},
    // and [] yields an empty but present list.
    if (auto it = doc->find("headerLogos"); it != doc->end() && it->is_array()) {
        std::vector<std::string> list;
        for (const auto& element : *it)
            if (element.is_string()) list.push_back(element.get<std::string>());
        stored.header_logos = std::move(list);
    }
    return stored;
}

// An absent header_logos is written as null, which read_stored reads back as absent, not as an
// empty list.
util::Status write_branding(const fs::path& file, const std::optional<std::string>& logo,
                            const std::optional<std::string>& background,
                            const std::optional<std::vector<std::string>>& header_logos) {
    // A sorted map: background, headerLogos, logo; nothing else survives a rewrite.
    nlohmann::json doc = nlohmann::json::object();
    doc["logo"] = util::json_or_null<nlohmann::json>(logo);
    doc["background"] = util::json_or_null<nlohmann::json>(background);
    doc["headerLogos"] = util::json_or_null<nlohmann::json>(header_logos);
    return replace_file(file, render_json(doc));
}

// The text after the last "." of a file name; none without one or when the only
// one leads the name.
std::optional<std::string_view> extension_of(std::string_view name) {
    // rfind finds the last dot: "photo.tar.gz" gives "gz", ".hidden" gives none since its dot is
    // at 0, and "name." gives an empty extension rather than none.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Lowers with ICU's root locale so non-ASCII letters fold too; "LOGO" and "Logo" both give "logo".
std::string lower_case(const std::string& text) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}

// Only ASCII letters are folded; names equal under this folding keep their listing order because
// the caller uses stable_sort.
bool is_ascii_lower_less(const std::string& a, const std::string& b) {
    return util::text::ascii_lower(a) < util::text::ascii_lower(b);
}

}  // namespace

// Strips trailing slashes (keeping a lone "/") and trailing "." components, looping because
// removing one can expose another: "a/b/./" becomes "a/b/.", then "a/b/", then "a/b", giving "b".
std::optional<std::string> file_name_of(std::string_view path) {
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path == "." || path.ends_with("/.")) {
            path.remove_suffix(1);
            if (path.empty()) return std::nullopt;
            continue;
        }
        break;
    }
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The root "/" leaves an empty name, and ".." names a parent, so neither gives a name.
    if (name.empty() || name == "..") return std::nullopt;
    return std::string(name);
}

// Normalises the stored value before joining: backslashes become slashes, and leading "/", "./"
// and "images/" are stripped in that order, so "/images/logo.png", "./images/logo.png" and
// "logo.png" test the same file.
bool branding_path_exists(const fs::path& folder, std::string_view value) {
    std::string rest(value);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string_view view = rest;
    while (view.starts_with('/')) view.remove_prefix(1);
    while (view.starts_with("./")) view.remove_prefix(2);
    while (view.starts_with("images/")) view.remove_prefix(7);
    // Any "..", even inside a name like "a..png", rejects the value, as do http(s) URLs and an
    // empty remainder; refresh_branding_config then drops such entries.
    if (view.find("..") != std::string_view::npos) return false;
    if (view.starts_with("http://") || view.starts_with("https://")) return false;
    if (view.empty()) return false;
    std::error_code ec;
    // fs::status follows symlinks, and a status error reads as not-a-file, so a missing file, a
    // folder or an unreadable path all give false.
    return fs::is_regular_file(fs::status(folder / std::string(view), ec));
}

// Judges only by the extension of the final name component, checked against
// images::kHeaderLogoExtensions.
bool is_header_logo_image(const fs::path& path) {
    auto name = file_name_of(path.native());
    if (!name) return false;
    return images::has_extension_in(*name, images::kHeaderLogoExtensions);
}

// The entry is relative to public/images, in the same form that set_header_logos stores; a name
// that is not valid UTF-8 gives no entry.
std::optional<std::string> header_logo_entry(const fs::path& path) {
    auto name = file_name_of(path.native());
    if (!name || !util::text::is_valid_utf8(*name)) return std::nullopt;
    return "header-logos/" + *name;
}

// Failing to open the folder is an error, but a failure partway through ends the listing with the
// entries gathered so far. Entries whose status cannot be read, non-regular files and other
// extensions are skipped, and the result is in directory order, unsorted.
util::Result<std::vector<std::string>> list_header_logos(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return util::make_error(read_failure(folder, ec.message()));
    std::vector<std::string> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code status_error;
        if (!fs::is_regular_file(fs::status(it->path(), status_error))) continue;
        if (!is_header_logo_image(it->path())) continue;
        if (auto entry = header_logo_entry(it->path())) entries.push_back(std::move(*entry));
    }
    return entries;
}

// Copies the picture under the fixed name logo.<ext> or bg.<ext>, then rewrites branding.json,
// keeping the other picture and the header logos as stored.
util::Result<BrandingResult> set_branding_image(const std::string& kind, const std::string& source_path) {
    UTIL_ASSIGN_OR_RETURN(auto folders, branding_folders());
    UTIL_TRY(create_folder(folders.images));

    // The extension comes from the source name as written, e.g. "/tmp/Pic.JPG" gives bg.JPG. A
    // source without one, or with a non-UTF-8 extension, falls back to png whatever the file
    // holds.
    std::string extension = "png";
    if (auto name = file_name_of(source_path))
        if (auto found = extension_of(*name); found && util::text::is_valid_utf8(*found)) extension = *found;
    // Any kind that lowercases to something starting with "logo", e.g. "Logo-dark", sets the logo;
    // every other kind, including an empty one, sets the background.
    const bool is_logo = lower_case(kind).starts_with("logo");
    const std::string file_name = (is_logo ? "logo." : "bg.") + extension;
    // The copy comes before branding.json is read, so a failed copy leaves the config untouched,
    // while a failed write afterwards leaves the new picture in place.
    UTIL_TRY(copy_replacing(source_path, folders.images / file_name));

    StoredBranding stored = read_stored(folders.file);
    BrandingResult result;
    result.logo = is_logo ? std::optional<std::string>(file_name) : stored.logo;
    result.background = is_logo ? stored.background : std::optional<std::string>(file_name);
    result.header_logos = std::move(stored.header_logos);
    UTIL_TRY(write_branding(folders.file, result.logo, result.background, result.header_logos));
    return result;
}

// The first failing copy stops the call before branding.json is written, leaving the earlier
// copies on disk; logo and background are carried over from the stored file.
util::Result<BrandingResult> set_header_logos(const std::vector<std::string>& paths) {
    UTIL_ASSIGN_OR_RETURN(auto folders, branding_folders());
    UTIL_TRY(create_folder(folders.header_logos));

    std::vector<std::string> list;
    for (const auto& path : paths) {
        auto found = file_name_of(path);
        // A name that cannot be found, or is not valid UTF-8, becomes "logo"; quotes turn into
        // underscores, so "it's.png" is stored as "it_s.png".
        std::string name = found && util::text::is_valid_utf8(*found) ? *found : "logo";
        std::replace(name.begin(), name.end(), '"', '_');
        std::replace(name.begin(), name.end(), '\'', '_');
        auto copied = copy_replacing(path, folders.header_logos / name);
        if (!copied) return util::make_error("Falha ao copiar " + path + ": " + copied.error());
        std::string entry = "header-logos/" + name;
        // Sources with the same final name share one file, the later copy landing last, and one
        // entry: ["a/x.png", "b/x.png"] gives only "header-logos/x.png".
        if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(std::move(entry));
    }

    StoredBranding stored = read_stored(folders.file);
    // An empty paths gives an empty but present list, which a later refresh keeps instead of
    // relisting the folder.
    BrandingResult result{true, std::move(stored.logo), std::move(stored.background), std::move(list)};
    UTIL_TRY(write_branding(folders.file, result.logo, result.background, result.header_logos));
    return result;
}

// Drops every stored logo, background or header-logo entry whose file is gone, then writes the
// result back.
util::Result<BrandingResult> refresh_branding_config() {
    UTIL_ASSIGN_OR_RETURN(auto folders, branding_folders());
    UTIL_TRY(create_folder(folders.header_logos));

    StoredBranding stored = read_stored(folders.file);
    BrandingResult result;
    if (stored.logo && branding_path_exists(folders.images, *stored.logo)) result.logo = stored.logo;
    if (stored.background && branding_path_exists(folders.images, *stored.background))
        result.background = stored.background;
    std::vector<std::string> list;
    // A stored list, even an empty one, is only filtered and keeps its order. Only when
    // branding.json has no headerLogos array is the folder listed and sorted case-insensitively.
    if (stored.header_logos) {
        for (auto& entry : *stored.header_logos)
            if (branding_path_exists(folders.images, entry)) list.push_back(std::move(entry));
    } else {
        // The folder was created just above, so a fresh project gets an empty list here rather
        // than an error.
        UTIL_ASSIGN_OR_RETURN(auto listed, list_header_logos(folders.header_logos));
        list = std::move(listed);
        std::stable_sort(list.begin(), list.end(), is_ascii_lower_less);
    }
    result.header_logos = std::move(list);
    // A list is always written here, so while branding.json holds that array, a file later dropped
    // into header-logos is not picked up by a refresh.
    UTIL_TRY(write_branding(folders.file, result.logo, result.background, result.header_logos));
    return result;
}

}  // namespace tools
