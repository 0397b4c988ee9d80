/*
 * Recognises launch folders by name and lists the photographs in one. is_launch_folder_name
 * lower-cases and folds a single name; in_launch_folder tests each piece of a path with it;
 * list_launch_images_in takes the first matching folder directly under the images folder, in byte
 * order, and collects its photographs at every depth.
 */
#include "images/launch_images.h"

#include "catalog/catalog.h"
#include "images/call_img.h"
#include "images/photo_kinds.h"
#include "images/walk.h"
#include "util/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>

namespace images {

bool is_launch_folder_name(std::string_view name) {
    // ICU's root locale lowers capitals outside ASCII too, so "LANÇAMENTOS" reaches the folding
    // below as "lançamentos".
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);

    std::string folded;
    folded.reserve(lowered.size());
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        // Only the listed second bytes after a 0xC3 lead are folded, one output letter for two
        // input bytes; everything else is copied, so "lançamentos" becomes "lancamentos".
        if (static_cast<unsigned char>(lowered[i]) == 0xC3 && i + 1 < lowered.size()) {
            switch (static_cast<unsigned char>(lowered[i + 1])) {
                case 0xA0:
                case 0xA1:
                case 0xA2:
                case 0xA3:
                case 0xA4:  // à á â ã ä
                    folded += 'a';
                    ++i;
                    continue;
                case 0xA7:  // ç
                    folded += 'c';
                    ++i;
                    continue;
                default: break;
            }
        }
        folded += lowered[i];
    }
    return folded == "lancamentos";
}

bool in_launch_folder(std::string_view path) {
    std::size_t start = 0;
    // Empty pieces from a leading, doubled or trailing separator are skipped, and the last piece,
    // usually a file name, is tested too, so "/fotos//Lançamentos/a.jpg" is true.
    while (true) {
        auto end = path.find_first_of("/\\", start);
        auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty() && is_launch_folder_name(piece)) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace images

namespace images {

namespace fs = std::filesystem;

util::Result<std::vector<std::string>> list_launch_images_in(const fs::path& images_dir) {
    std::error_code ec;
    fs::directory_iterator it(images_dir, ec);
    if (ec) return util::make_error(io_error_text(ec));
    std::vector<fs::path> entries;
    // An error while advancing stops the listing but keeps what was already read; only failing to
    // open the folder is an error.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    // Listing order differs between file systems; byte order makes "the first" well defined.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });

    std::optional<fs::path> launch_folder;
    for (const auto& entry : entries) {
        auto name = entry.filename().native();
        std::error_code status_ec;
        if (!fs::is_directory(entry, status_ec) || !util::text::is_valid_utf8(name)) continue;
        if (is_launch_folder_name(name)) {
            launch_folder = entry;
            break;
        }
    }
    std::vector<std::string> found;
    if (!launch_folder) return found;

    // Links to files count through is_regular_following_links; with no launch folder the result is
    // an empty list, not an error.
    walk_tree(*launch_folder, [&](const WalkEntry& entry) {
        auto name = entry.path.filename().native();
        // A name that is not valid text is listed with U+FFFD.
        if (!has_extension_in(name, kLaunchPhotoExtensions)) return;
        if (is_regular_following_links(entry.path)) found.push_back(catalog::path_text(entry.path));
    });
    std::sort(found.begin(), found.end());
    return found;
}

util::Result<std::vector<std::string>> list_launch_images(const platform::ShellHandle& app) {
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    return list_launch_images_in(paths.images_dir);
}

}  // namespace images
