/*
 * Maps product-code keys to one image path each, for the print catalogue, by walking the images
 * folder once. Every eligible file adds all the keys of its stem. When several files share a key,
 * the one with the lower penalty wins, and on a tie the path that sorts first, so the map does not
 * depend on walk order. print_image_exists checks a print row's image text against the folder,
 * trying a ".cimg" variant as well.
 */
#include "images/code_map.h"

#include "images/call_img.h"
#include "images/image_index.h"
#include "images/launch_images.h"
#include "images/photo_kinds.h"
#include "images/walk.h"
#include "util/text.h"

#include <cstdint>
#include <system_error>

namespace images {
namespace {

namespace fs = std::filesystem;

// A higher penalty makes a file less preferred. For example, "a/123_sem_fundo.png.cimg" scores 20
// + 5 = 25, "123_1.jpg" scores 3, and "123.jpg" scores 0.
std::int32_t penalty_of(const std::string& relative) {
    auto lower = util::text::ascii_lower(relative);
    std::int32_t penalty = 0;
    if (util::text::ends_with_ascii_ci(lower, ".cimg")) penalty += 20;
    if (lower.find("_sem_fundo") != std::string::npos || lower.find("-sem-fundo") != std::string::npos) penalty += 5;
    if (lower.find("_1.") != std::string::npos || lower.find("-1.") != std::string::npos) penalty += 3;
    return penalty;
}

}  // namespace

CodeImageMap build_code_image_map(const fs::path& images_dir) {
    struct Candidate {
        std::string path;
        std::int32_t penalty;
    };
    std::map<std::string, Candidate> best;
    std::error_code ec;
    if (!fs::exists(images_dir, ec)) return {};

    walk_tree(images_dir, [&](const WalkEntry& entry) {
        auto name = entry.path.filename().native();
        if (name.empty() || !util::text::is_valid_utf8(name) || !has_extension_in(name, kPrintPhotoExtensions)) return;
        // Links are followed, so a link to a regular file is accepted.
        if (!is_regular_following_links(entry.path)) return;
        auto relative = relative_text(entry.relative);
        if (in_launch_folder(relative)) return;
        auto slash = relative.rfind('/');
        auto base =
            slash == std::string::npos ? std::string_view(relative) : std::string_view(relative).substr(slash + 1);
        // Here the stem ends at the first dot, so "ABC.1.jpg" gives "ABC".
        auto stem = base.substr(0, base.find('.'));
        auto penalty = penalty_of(relative);
        for (auto& key : image_name_keys(stem)) {
            auto [it, inserted] = best.try_emplace(std::move(key), Candidate{relative, penalty});
            if (inserted) continue;
            const auto& held = it->second;
            // With equal penalties, "a/x.jpg" beats "b/x.jpg". A ".cimg" at penalty 20 never
            // displaces a plain file at penalty 0.
            bool keep = held.penalty < penalty || (held.penalty == penalty && held.path <= relative);
            if (!keep) it->second = Candidate{relative, penalty};
        }
    });

    CodeImageMap map;
    for (auto& [key, candidate] : best) map.emplace(key, std::move(candidate.path));
    return map;
}

bool print_image_exists(const fs::path& images_dir, std::string_view image) {
    auto trimmed = util::text::trim(image);
    // Text that is blank or points into a launch folder never counts as a print image.
    if (trimmed.empty() || in_launch_folder(trimmed)) return false;
    auto full = image_candidate(trimmed, images_dir);
    std::error_code ec;
    if (fs::exists(full, ec)) return true;
    // A name already ending in ".cimg" gets no second try. A missing "x.jpg" is tried again as
    // "x.jpg.cimg".
    if (util::text::ends_with_ascii_ci(trimmed, ".cimg")) return false;
    return fs::exists(fs::path(full.native() + ".cimg"), ec);
}

}  // namespace images
