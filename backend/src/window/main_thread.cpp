/*
 * Hands a callable to GLib's main loop at idle priority; it runs once, and the destroy notifier
 * frees its heap copy whether it ran or not.
 */
#include "window/main_thread.h"

#include <glib.h>

#include <utility>

namespace window {

void run_on_main(std::function<void()> work) {
    using Work = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace window
