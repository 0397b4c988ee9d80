/*
 * Registers the image store's three commands, all inline; the two that take a path read it as
 * OsText, the kind these tables use for paths.
 */
#include "images/images.h"
#include "shell/args.h"
#include "shell/commands.h"

namespace shell {

void add_image_commands(CommandTable& table) {
    table.add(make_command("list_launch_images", Mode::sync, images::list_launch_images, app));
    table.add(make_command("read_image_base64", Mode::sync, images::read_image_base64, app, key<OsText>("pathOrRel")));
    table.add(make_command("index_images", Mode::sync, images::index_images, app, key<OsText>("root")));
}

}  // namespace shell
