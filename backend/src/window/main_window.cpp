#include "window/main_window.h"

#include "platform/app_dirs.h"
#include "platform/env_overlay.h"
#include "platform/process.h"
#include "shell/app_host.h"
#include "shell/asset_server.h"
#include "util/wire_json.h"
#include "window/app_scheme.h"
#include "window/main_thread.h"
#include "window/save_dialog.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace window {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Any value but an empty one or "0" turns tracing on; for example "1" and even "no" both enable
// it.
bool trace_enabled() {
    auto value = platform::env_get("CATALOGO_SHELL_TRACE");
    return value && !value->empty() && *value != "0";
}

// One item for the page: an answer to a call, an event, or a channel message.
struct Outgoing {
    // The kind decides which fields deliver reads: reply uses reply, js and json_text; event uses
    // name and json_text; channel uses channel and json_text.
    enum class Kind { reply, event, channel };
    explicit Outgoing(Kind k) : kind(k) {}
    Kind kind;
    // Shared, so every copy of a responder points at the same reply; on_message arranges that the
    // last copy is released on the main thread.
    std::shared_ptr<WebKitScriptMessageReply> reply;  // for replies
    std::shared_ptr<JSCContext> js;                   // for replies: the context of the call's message
    std::string name;                                 // event name
    // Channel id, read only for channel items.
    std::int64_t channel = 0;
    // JSON text: the host's answer for a reply, otherwise the event payload or the channel
    // message, parsed again in the page.
    std::string json_text;
};

// Runs `body` as a function in the page; `on_value` gets what it returned. A failure
// is told on standard error: "window: <what> failed: <error>".
void call_in_page(WebKitWebView* view, const char* body, GVariant* arguments, const char* what,
                  std::function<void(JSCValue*)> on_value = {}) {
    // Heap holder that carries the label and the callback through the async call's user data; the
    // completion callback takes it into a unique_ptr, so it is freed on both the error path and
    // the success path.
    struct Pending {
        const char* what;
        std::function<void(JSCValue*)> on_value;
    };
    // Length -1 means body is NUL-terminated; the nulls select the default script world, no source
    // URI and no cancellable.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            // The finish call hands back a new reference, or null together with an error.
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                std::fprintf(stderr, "window: %s failed: %s\n", pending->what, error->message);
                g_error_free(error);
            } else if (pending->on_value) {
                pending->on_value(value);
            }
            // The result is released here in every case, so on_value may use it only during the
            // call and must take its own reference to keep it.
            if (value) g_object_unref(value);
        },
        new Pending{what, std::move(on_value)});
}

// Declared ahead because GtkDesktop holds a reference to a MainWindow, while MainWindow holds a
// GtkDesktop by value.
class MainWindow;

// This machine's desktop: it opens targets with xdg-open, routes dialogs and channel messages
// through the window, and ends or restarts the process.
class GtkDesktop : public shell::Desktop {
public:
    explicit GtkDesktop(MainWindow& window) : window_(window) {}
    // Reports only whether xdg-open could be spawned, not whether it then managed to open the
    // target.
    util::Status open_external(const std::string& target) override {
        return platform::spawn_detached({"xdg-open", target});
    }
    void save_dialog(const json& options, SaveDone done) override;
    void send_channel(std::int64_t channel, const ordered_json& message) override;
    // Hands the package to xdg-open, then exits. exit_process only queues the exit on the main
    // loop, so the caller still receives success before the process ends.
    util::Status install_update(const std::filesystem::path& package) override {
        UTIL_TRY(platform::spawn_detached({"xdg-open", package.string()}));
        exit_process(0);
        return {};
    }
    void exit_process(int code) override;
    // Starts a fresh catalogo_tamvik from this executable's folder and then exits the same way.
    // When that folder is unknown, it fails without spawning anything or exiting.
    util::Status restart_process() override {
        auto dir = platform::executable_dir();
        if (!dir) return util::make_error("the program's own path is unknown");
        UTIL_TRY(platform::spawn_detached({(*dir / "catalogo_tamvik").string()}));
        exit_process(0);
        return {};
    }

private:
    // The window contains this object, so it outlives it.
    MainWindow& window_;
};

class MainWindow {
public:
    // desktop_ refers either to the test's desktop or to own_desktop_, which lives as long as the
    // window itself.
    MainWindow(shell::ShellBuilder builder, context::AppContext context, Surroundings surroundings)
        : builder_(std::move(builder)),
          context_(std::move(context)),
          own_desktop_(*this),
          desktop_(surroundings.desktop ? *surroundings.desktop : own_desktop_),
          on_page_loaded_(std::move(surroundings.on_page_loaded)),
          trace_(trace_enabled()) {}

    util::Status start();
    // Callable from any thread; delivery always happens later, on the main thread.
    void push(Outgoing item);
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    bool trace() const { return trace_; }

private:
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer self);
    // Answering the create signal with null means no second web view is ever made.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_stop_signal(gpointer self);

    bool local_page() const {
        const char* uri = webkit_web_view_get_uri(view_);
        return uri && std::string_view(uri).starts_with(std::string(kOrigin) + "/");
    }
    void drain();
    void deliver(Outgoing& item);
    void open_if_in_scope(const std::string& uri);
    void push_event(std::string_view name, const ordered_json& payload);

    // The steps of start(), in order.
    util::Status open_display();
    WebKitWebContext* make_web_context();
    util::Status make_view(WebKitWebContext* web);
    void make_window();
    void watch_stop_signals();

    shell::ShellBuilder builder_;
    context::AppContext context_;
    GtkDesktop own_desktop_;
    shell::Desktop& desktop_;
    std::function<void(GtkWidget*)> on_page_loaded_;
    bool trace_;
    // Created in start after the display opens and before the view exists, so each ipc message
    // finds it set.
    std::unique_ptr<shell::AppHost> host_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;

    // Guards queue_ and drain_scheduled_, which both push (any thread) and drain (main thread)
    // touch.
    std::mutex mutex_;
    std::deque<Outgoing> queue_;
    // True from the moment a drain is queued until it takes the queue, so at most one drain is
    // pending at any time.
    bool drain_scheduled_ = false;
};

// The message is serialised right away on the caller's thread, then queued for the page.
void GtkDesktop::send_channel(std::int64_t channel, const ordered_json& message) {
    Outgoing item(Outgoing::Kind::channel);
    item.channel = channel;
    item.json_text = util::wire_json(message);
    window_.push(std::move(item));
}

// The exit happens on the main thread after stdio is flushed. _Exit skips atexit handlers and
// destructors, so neither the window nor the host is torn down.
void GtkDesktop::exit_process(int code) {
    run_on_main([code] {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    });
}

// The options and the callback are moved into the task because it runs later on the main loop,
// after this call has returned.
void GtkDesktop::save_dialog(const json& options, SaveDone done) {
    run_on_main([window = &window_, options, done = std::move(done)]() mutable {
        show_save_dialog(window->gtk_window(), options, std::move(done));
    });
}

// Appends the item and schedules a drain only when none is pending. For example, three pushes
// before the loop wakes produce one drain that delivers all three in order.
void MainWindow::push(Outgoing item) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
    if (!drain_scheduled_) {
        drain_scheduled_ = true;
        run_on_main([this] { drain(); });
    }
}

// The queue is swapped out and the flag cleared under the lock, so deliver runs unlocked. A push
// made during delivery therefore schedules a new drain instead of being lost.
void MainWindow::drain() {
    std::deque<Outgoing> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(queue_);
        drain_scheduled_ = false;
    }
    for (auto& item : items) deliver(item);
}

// A reply's JSON is turned into a value in the context of the original message and returned to the
// page's pending call. Events and channel messages call a page function with named arguments,
// passing the JSON as a string that the page parses; nothing happens if the page has not defined
// that function.
void MainWindow::deliver(Outgoing& item) {
    if (item.kind == Outgoing::Kind::reply) {
        JSCValue* value = jsc_value_new_from_json(item.js.get(), item.json_text.c_str());
        webkit_script_message_reply_return_value(item.reply.get(), value);
        g_object_unref(value);
        return;
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    const char* body;
    if (item.kind == Outgoing::Kind::event) {
        g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(item.name.c_str()));
        g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(item.json_text.c_str()));
        body = "if (typeof window.__shellEvent === 'function') window.__shellEvent(name, JSON.parse(payload));";
    } else {
        // The id travels as a double so that it arrives in the page as a JavaScript number.
        g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(item.channel)));
        g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(item.json_text.c_str()));
        body = "if (typeof window.__shellChannel === 'function') window.__shellChannel(id, JSON.parse(message));";
    }
    // The variant that g_variant_builder_end returns is floating and is consumed by the call.
    call_in_page(view_, body, g_variant_builder_end(&args), "event delivery");
}

// Registered as the handler of the "app" scheme, with this window as its user data.
void MainWindow::serve(WebKitURISchemeRequest* request, gpointer self_ptr) {
    serve_app_request(request, static_cast<MainWindow*>(self_ptr)->context_);
}

// The message as the page posts it: its JSON text. Anything else is no message and
// is answered by the host's refusal of a text that is not JSON.
std::string message_text(JSCValue* value) {
    if (!jsc_value_is_string(value)) return {};
    // jsc_value_to_string returns a newly allocated copy, which is freed once copied into the
    // std::string.
    char* text = jsc_value_to_string(value);
    if (!text) return {};
    std::string out(text);
    g_free(text);
    return out;
}

// Returning TRUE tells WebKit that a reply will follow; it is given later through push and drain,
// on the main thread.
gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    // The reply is kept until the answer comes (later, for task commands); the last copy
    // gives it back, unanswered should no answer ever be sent. A task's answer drops its
    // copies on a worker thread: the reply and the context are given back on the main thread.
    auto held = released_on_main(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
    auto js = released_on_main(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), g_object_unref);
    // respond may run on any thread and only queues an item; the copies of held and js it carries
    // keep the reply and its context alive until delivery.
    auto respond = [self, held, js](shell::MessageAnswer answer) {
        Outgoing item(Outgoing::Kind::reply);
        item.reply = held;
        item.js = js;
        item.json_text = std::move(answer.reply);
        self->push(std::move(item));
    };
    // The trace callback stays empty unless tracing is on; when on, it prints each routed command
    // to standard error.
    shell::RouteSeen trace;
    if (self->trace_)
        trace = [](std::string_view command) {
            std::fprintf(stderr, "window: route %.*s\n", static_cast<int>(command.size()), command.data());
        };
    // Every call from this view carries the window label "main" and whether the current page is
    // the local one.
    self->host_->answer_message(message_text(value), shell::CallOrigin{"main", self->local_page()}, respond, trace);
    return TRUE;
}

// Opens a URI only when the granted global scopes include "opener" and that scope's check accepts
// it; otherwise nothing happens. A failed open is only logged.
void MainWindow::open_if_in_scope(const std::string& uri) {
    const auto& scopes = context_.granted->global_scopes;
    auto scope = scopes.find("opener");
    if (scope == scopes.end() || !context::check_open_url(scope->second, uri, std::nullopt)) return;
    if (auto opened = desktop_.open_external(uri); !opened)
        std::fprintf(stderr, "window: cannot open %s: %s\n", uri.c_str(), opened.error().c_str());
}

gboolean MainWindow::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    // Response decisions (what to do with a loaded resource) are left to WebKit's default by
    // returning FALSE.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const bool local = uri.starts_with(std::string(kOrigin) + "/") || uri == kOrigin;
    // Only ordinary navigation to a local URI is allowed in the view; a new-window request for a
    // local URI still falls through to the opener path below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && local) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // No second web view, and nothing but the local page in this one. A click with Alt or
    // Meta held asks for something else than opening the link, as the opener's link script
    // has it: nothing opens.
    const bool other_click = (webkit_navigation_action_get_modifiers(action) & (GDK_MOD1_MASK | GDK_META_MASK)) != 0;
    // For example, a plain click on an https link counts as a user gesture and goes to the opener
    // check, while a script changing location without a gesture is simply ignored.
    if (!other_click &&
        (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action)))
        self->open_if_in_scope(uri);
    // Everything not allowed above is refused in this view, whether or not the opener took it.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void MainWindow::on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    // Only finished loads matter: the test hook runs first, and then, when tracing, the URI is
    // printed and the probe runs.
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (self->on_page_loaded_) self->on_page_loaded_(GTK_WIDGET(view));
    if (!self->trace_) return;
    std::fprintf(stderr, "window: loaded %s\n", webkit_web_view_get_uri(view));
    // Shows in the trace whether the policy refuses an inline script.
    const char* probe =
        "const s = document.createElement('script'); s.textContent = 'window.__inlineProbe = 1;';"
        "document.head.appendChild(s); s.remove(); return window.__inlineProbe === 1;";
    // Prints "ran" when the inline script set the flag and "blocked" when the policy stopped it.
    call_in_page(view, probe, nullptr, "probe inline-script", [](JSCValue* value) {
        std::fprintf(stderr, "window: probe inline-script %s\n", jsc_value_to_boolean(value) ? "ran" : "blocked");
    });
}

// SIGTERM and SIGINT close the window, whose destroy handler quits gtk_main. G_SOURCE_CONTINUE
// keeps the watch, so later signals are handled too.
gboolean MainWindow::on_stop_signal(gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    if (self->window_) gtk_window_close(GTK_WINDOW(self->window_));
    return G_SOURCE_CONTINUE;
}

// The payload is serialised on the caller's thread before being queued.
void MainWindow::push_event(std::string_view name, const ordered_json& payload) {
    Outgoing item(Outgoing::Kind::event);
    item.name = std::string(name);
    item.json_text = util::wire_json(payload);
    push(std::move(item));
}

// gtk_init_check fails when no display can be opened. The error then names DISPLAY, for example
// "cannot open the display :1", or says that DISPLAY is not set.
util::Status MainWindow::open_display() {
    if (gtk_init_check(nullptr, nullptr)) return {};
    auto display = platform::env_get("DISPLAY");
    return util::make_error("cannot open the display" +
                            (display ? " " + *display : std::string(" (DISPLAY is not set)")));
}

// The page's home: the app scheme, and storage beside the catalogue in the application's data folder.
WebKitWebContext* MainWindow::make_web_context() {
    // Data goes to <local data home>/<identifier>/webview. Cache goes to
    // $XDG_CACHE_HOME/<identifier> when that variable is set and non-empty, otherwise to
    // $HOME/.cache/<identifier>. A folder left empty is passed as null, so WebKit uses its
    // default.
    const auto data_home = platform::local_data_home();
    const auto cache_home = platform::env_get("XDG_CACHE_HOME");
    std::string data_dir, cache_dir;
    if (data_home) data_dir = (*data_home / context_.identifier / "webview").string();
    if (cache_home && !cache_home->empty())
        cache_dir = (std::filesystem::path(*cache_home) / context_.identifier).string();
    else if (auto home = platform::env_get("HOME"))
        cache_dir = (std::filesystem::path(*home) / ".cache" / context_.identifier).string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
        cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    // The new context keeps its own reference to the data manager, so this one is dropped.
    g_object_unref(data);
    // No destroy notifier is needed: this window is never deleted, so it outlives the context.
    webkit_web_context_register_uri_scheme(web, "app", &MainWindow::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Registering "app" as secure and CORS-enabled makes WebKit's security checks treat the
    // scheme's pages accordingly.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    return web;
}

// The web view with the ipc channel, the opener link script and the navigation policy.
util::Status MainWindow::make_view(WebKitWebContext* web) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The "ipc"-detailed signal is connected before the handler of that name is registered; the
    // with-reply variant is what gives on_message a reply object. The null world name selects the
    // default world.
    g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(&MainWindow::on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr))
        return util::make_error("cannot register the ipc message handler");
    WebKitUserScript* links =
        webkit_user_script_new(std::string(context::opener_link_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, links);
    webkit_user_script_unref(links);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
    // The view holds the content manager now, so this reference is dropped.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Scripts may not open windows, developer tools are off, and console messages reach stdout
    // only when tracing.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, trace_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&MainWindow::on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load), this);
    return {};
}

// Window "main" as the context describes it, holding the view.
void MainWindow::make_window() {
    // Only the first window entry is used; at() throws when the context lists no windows.
    const auto& w = context_.windows.at(0);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(window_);
    gtk_window_set_title(win, w.title.c_str());
    gtk_window_set_default_size(win, w.width, w.height);
    // Minimum-size hints are set only when at least one minimum is positive.
    if (w.min_width > 0 || w.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = w.min_width;
        hints.min_height = w.min_height;
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(win, w.resizable);
    gtk_window_set_decorated(win, w.decorations);
    gtk_window_set_deletable(win, w.closable);
    gtk_window_set_position(win, w.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    // The pixbuf borrows context_.icon.rgba without copying it (there is no destroy function),
    // which holds because context_ lives as long as the window. Rows are 8-bit RGBA with a stride
    // of width*4, so a 32-pixel-wide icon uses 128 bytes per row.
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(context_.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, context_.icon.width,
                                 context_.icon.height, context_.icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Destroying the window ends gtk_main, which lets run_with return.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    if (w.maximized) gtk_window_maximize(win);
    if (w.fullscreen) gtk_window_fullscreen(win);
}

void MainWindow::watch_stop_signals() {
    // GLib signal sources run the handler on the main loop, not inside the signal handler itself,
    // so GTK calls are allowed there.
    g_unix_signal_add(SIGTERM, &MainWindow::on_stop_signal, this);
    g_unix_signal_add(SIGINT, &MainWindow::on_stop_signal, this);
}

// The order matters: the display must be open before any GTK object is made, the host before the
// view whose messages it answers, the view before the window that contains it, and the page load
// comes last.
util::Status MainWindow::start() {
    UTIL_TRY(open_display());
    // Each host event is queued for the page, and the callback always reports true.
    host_ = std::make_unique<shell::AppHost>(context_, builder_, desktop_, platform::executable_dir(),
                                             [this](std::string_view name, const ordered_json& payload) {
                                                 push_event(name, payload);
                                                 return true;
                                             });
    UTIL_TRY(make_view(make_web_context()));
    make_window();
    watch_stop_signals();

    const auto& w = context_.windows.at(0);
    webkit_web_view_load_uri(view_, (std::string(kOrigin) + "/" + w.url).c_str());
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    // A window that is not visible still loads its page; it is just never shown.
    if (w.visible) gtk_widget_show_all(window_);
    return {};
}

}  // namespace

// Runs with default surroundings: this machine's desktop and no load hook.
util::Status run(shell::ShellBuilder builder, context::AppContext context) {
    return run_with(std::move(builder), std::move(context), Surroundings{});
}

util::Status run_with(shell::ShellBuilder builder, context::AppContext context, Surroundings surroundings) {
    // Lives until the process ends: replies and tasks may refer to it to the last moment.
    auto* window = new MainWindow(std::move(builder), std::move(context), std::move(surroundings));
    UTIL_TRY(window->start());
    // Fails only through start; once the loop returns after the window closes, the result is
    // success.
    gtk_main();
    return {};
}

}  // namespace window
