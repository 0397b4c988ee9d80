/*
 * Builds a native GTK save chooser from the plug-in's JSON options and reports the chosen path
 * through a callback once the dialog answers. show_save_dialog sets the title, overwrite
 * confirmation, the suggested folder and name, and the filters. It then hands ownership of the
 * callback to the response handler's closure. on_response reads the chosen file name, calls the
 * callback and releases the dialog.
 */
#include "window/save_dialog.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace window {
namespace {

using nlohmann::json;

// Gives a pointer to the member, or null when the value is not an object or lacks the key, so
// callers can test presence and type in one expression.
const json* member(const json& object, const char* key) {
    return object.is_object() && object.contains(key) ? &object[key] : nullptr;
}

std::string title_of(const json& options) {
    const json* title = member(options, "title");
    // Falls back to "Salvar" when the title is missing or is not a string.
    return title && title->is_string() ? title->get<std::string>() : "Salvar";
}

// The suggested folder (for an absolute path) and file name.
void suggest_path(GtkFileChooser* chooser, const json& options) {
    const json* suggested = member(options, "defaultPath");
    if (!suggested || !suggested->is_string()) return;
    const std::filesystem::path path(suggested->get<std::string>());
    // A folder is suggested only for an absolute path that has a parent. For example,
    // "/home/u/out.pdf" suggests the folder /home/u and the name out.pdf, while "out.pdf" only
    // sets the name.
    if (path.is_absolute() && path.has_parent_path())
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

// One filter per {name, extensions} object, each extension as a "*.ext" pattern.
void add_filters(GtkFileChooser* chooser, const json& options) {
    const json* filters = member(options, "filters");
    if (!filters || !filters->is_array()) return;
    for (const auto& f : *filters) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        if (const json* name = member(f, "name"); name && name->is_string())
            gtk_file_filter_set_name(filter, name->get<std::string>().c_str());
        // For example, extensions ["pdf", "csv"] add the patterns *.pdf and *.csv. Entries that
        // are not strings are skipped, and a filter with no usable extension is still added.
        if (const json* extensions = member(f, "extensions"); extensions && extensions->is_array())
            for (const auto& ext : *extensions)
                if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    const auto& done = *static_cast<shell::Desktop::SaveDone*>(data);
    std::optional<std::string> chosen;
    // Any response other than accept, or an accept without a file name, reports nullopt.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = name;
            g_free(name);
        }
    }
    done(chosen);
    // Drops the reference from gtk_file_chooser_native_new after the callback has run.
    g_object_unref(dialog);
}

}  // namespace

void show_save_dialog(GtkWindow* parent, const json& options, shell::Desktop::SaveDone done) {
    const std::string title = title_of(options);
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Salvar", "_Cancelar");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    suggest_path(chooser, options);
    add_filters(chooser, options);
    // The dialog owns `done` from here: it goes with the dialog, answered or not.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), new shell::Desktop::SaveDone(std::move(done)),
        [](gpointer data, GClosure*) { delete static_cast<shell::Desktop::SaveDone*>(data); }, GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace window
