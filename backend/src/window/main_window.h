// The application's main window on WebKitGTK: the window "main", the app://localhost
// page served from the AssetTable with its policy header, the "ipc" script
// message channel (with reply) into the application host, and events back to the page.
#pragma once

#include "context/app_context.h"
#include "shell/desktop.h"
#include "shell/run_shell.h"
#include "util/result.h"

#include <gtk/gtk.h>

#include <functional>

namespace window {

// What a test puts around the real window: a desktop that its opener, dialogs and exit
// reach instead of this machine's, and a call on the main thread each time a page has
// loaded, given the web view (where input goes). The window stays the application's.
struct Surroundings {
    shell::Desktop* desktop = nullptr;  // none: this machine's desktop
    std::function<void(GtkWidget* view)> on_page_loaded;
};

// Builds the application and runs GTK's loop until the window closes. Fails when
// there is no display or the web view cannot be made.
util::Status run(shell::ShellBuilder builder, context::AppContext context);
// The same window in a test's surroundings.
util::Status run_with(shell::ShellBuilder builder, context::AppContext context, Surroundings surroundings);

}  // namespace window
