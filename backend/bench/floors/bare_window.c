// The window benchmark's floor: a bare WebKitGTK window, with the rendering the
// environment tells the engine (the benchmark passes the application's choice), showing
// the built page from a folder through a scheme of its own, with no backend behind it
// (the page's calls fail at once and it goes on without them). Its web storage and
// cache live in the XDG folders, as the application's do, so a repeat start finds them.
// The same size as the application's window, so that a screen grab reads both alike.
//
//   bare_window DIST_DIR
//
// It ends with status 0 on SIGTERM or SIGINT, or when its window is closed.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* content_type(const char* path) {
    static const struct {
        const char* suffix;
        const char* type;
    } types[] = {
        {".html", "text/html"},        {".js", "text/javascript"}, {".css", "text/css"},    {".svg", "image/svg+xml"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},     {".webp", "image/webp"}, {".ico", "image/x-icon"},
        {".json", "application/json"}, {".woff2", "font/woff2"},
    };
    const size_t length = strlen(path);
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        const size_t n = strlen(types[i].suffix);
        if (length >= n && strcmp(path + length - n, types[i].suffix) == 0) return types[i].type;
    }
    return "application/octet-stream";
}

// app://localhost/PATH is DIST_DIR/PATH; a missing file is an error, as the page's
// calls are when there is no backend.
static void serve(WebKitURISchemeRequest* request, gpointer dist_dir) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!path || !*path || strcmp(path, "/") == 0) path = "/index.html";
    gchar* file = g_build_filename((const char*)dist_dir, path, NULL);
    gchar* bytes = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (strstr(path, "..") || !g_file_get_contents(file, &bytes, &size, &error)) {
        if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
        webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type(path));
        g_object_unref(stream);
    }
    g_free(file);
}

static gboolean on_stop_signal(gpointer unused) {
    (void)unused;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        g_printerr("usage: bare_window DIST_DIR\n");
        return 2;
    }
    if (!gtk_init_check(NULL, NULL)) {
        g_printerr("bare_window: cannot open the display\n");
        return 1;
    }
    WebKitWebContext* web = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web, "app", serve, argv[1], NULL);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), "app");
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, NULL));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_NONE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_unix_signal_add(SIGTERM, on_stop_signal, NULL);
    g_unix_signal_add(SIGINT, on_stop_signal, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
