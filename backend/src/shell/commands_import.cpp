/*
 * Registers the spreadsheet import as one inline command taking a path.
 */
#include "importer/importer.h"
#include "shell/args.h"
#include "shell/commands.h"

namespace shell {

void add_import_commands(CommandTable& table) {
    table.add(make_command("import_excel", Mode::sync, importer::import_excel, app, key<OsText>("path")));
}

}  // namespace shell
