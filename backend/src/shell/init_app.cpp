/*
 * Brings the app to a usable state in a fixed order: paths, the image key, a seeded database when
 * none exists, the schema, then the version read back; the result serializes with its four keys in
 * that same order.
 */
#include "shell/init_app.h"

#include "catalog/catalog.h"
#include "images/images.h"

#include <system_error>

namespace shell {

void to_json(nlohmann::ordered_json& out, const InitResult& result) {
    out = nlohmann::ordered_json{{"data_dir", result.data_dir},
                                 {"images_dir", result.images_dir},
                                 {"db_path", result.db_path},
                                 {"db_version", result.db_version}};
}

util::Result<InitResult> init_app(const platform::ShellHandle& app) {
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));

    // The one-time key search and its protected copy; never stops the start-up.
    images::prepare_image_key(app, paths.data_dir);

    std::error_code ec;
    // A status error leaves the type as none, which exists treats as absent, so seeding is tried
    // then too; the seed's result is ignored and start-up goes on to the open.
    if (!std::filesystem::exists(std::filesystem::status(paths.db_path, ec)))
        (void)catalog::seed_catalog_db(app, paths.db_path);

    UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(paths.db_path));
    UTIL_TRY(catalog::ensure_schema(db));
    UTIL_ASSIGN_OR_RETURN(auto version, catalog::read_db_version(db));
    return InitResult{catalog::path_text(paths.data_dir), catalog::path_text(paths.images_dir),
                      catalog::path_text(paths.db_path), version};
}

}  // namespace shell
