/*
 * Registers the manifest commands as tasks, so dispatch runs each on the runtime rather than
 * inline; all take the manifest address, and sync_from_manifest also takes an optional skipImages
 * flag.
 */
#include "shell/args.h"
#include "shell/commands.h"
#include "sync/sync.h"

namespace shell {

void add_sync_commands(CommandTable& table) {
    table.add(make_command("sync_from_manifest", Mode::task, catalog_sync::sync_from_manifest, app,
                           key<OsText>("manifestUrl"), key<std::optional<bool>>("skipImages")));
    table.add(make_command("index_images_from_manifest", Mode::task, catalog_sync::index_images_from_manifest, app,
                           key<OsText>("manifestUrl")));
    table.add(make_command("cleanup_images_from_manifest", Mode::task, catalog_sync::cleanup_images_from_manifest, app,
                           key<OsText>("manifestUrl")));
}

}  // namespace shell
