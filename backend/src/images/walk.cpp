/*
 * Walks a folder tree depth first, calling the visitor for each entry before descending into it.
 */
#include "images/walk.h"

#include "catalog/catalog.h"

#include <system_error>

namespace images {
namespace {

namespace fs = std::filesystem;

void walk_dir(const fs::path& dir, const fs::path& relative, const std::function<void(const WalkEntry&)>& visit) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A failed step ends this folder's listing only; the parent's walk carries on.
        if (ec) return;
        std::error_code status_ec;
        // symlink_status keeps a link to a folder from counting as a directory, so links are
        // reported but never entered, which also rules out link cycles.
        auto status = it->symlink_status(status_ec);
        if (status_ec) continue;
        WalkEntry entry{it->path(), relative / it->path().filename(), status};
        visit(entry);
        if (fs::is_directory(status)) walk_dir(entry.path, entry.relative, visit);
    }
}

}  // namespace

void walk_tree(const fs::path& root, const std::function<void(const WalkEntry&)>& visit) {
    walk_dir(root, fs::path(), visit);
}

std::string relative_text(const fs::path& relative) {
    auto text = catalog::path_text(relative);
    for (char& ch : text)
        if (ch == '\\') ch = '/';
    return text;
}

bool is_regular_following_links(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace images
