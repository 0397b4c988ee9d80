// The native save dialog the dialog plug-in opens, over the main window.
#pragma once

#include "shell/desktop.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace window {

// Shows the dialog modal over `parent`; `done` gets the chosen path, or nothing when
// cancelled. The options are the plug-in's: "title", "defaultPath" (its folder and
// name are suggested) and "filters" ({name, extensions}). Main thread only.
void show_save_dialog(GtkWindow* parent, const nlohmann::json& options, shell::Desktop::SaveDone done);

}  // namespace window
