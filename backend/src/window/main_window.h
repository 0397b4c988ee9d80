// The application's main window on WebKitGTK: the window "main", the app://localhost
// page served from the AssetTable with its policy header, the "ipc" script
// message channel (with reply) into the application host, and events back to the page.
#pragma once

#include "context/app_context.h"
#include "shell/run_shell.h"
#include "util/result.h"

namespace window {

// Builds the application and runs GTK's loop until the window closes. Fails when
// there is no display or the web view cannot be made.
util::Status run(shell::ShellBuilder builder, context::AppContext context);

}  // namespace window
