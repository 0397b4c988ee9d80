// The opener's link script in the real window: a private Xvfb, the application's web
// view with its message handler and shell, a page of links, and clicks that arrive as
// GTK input with their button and modifiers. The desktop that the opener reaches is a
// recording one, so nothing leaves the machine.
#include "common/assert_ok.h"
#include "common/isolated_folders.h"
#include "common/xvfb_display.h"
#include "context/asset_pack.h"
#include "devtools/recording_desktop.h"
#include "shell/app_host.h"
#include "window/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct LinkCase {
    const char* what;
    std::string attributes;  // of the link
    guint button;
    GdkModifierType modifiers;
    std::optional<std::string> opened;  // what the desktop's opener is asked to open, if anything
};

constexpr int kRowHeight = 40;  // links.css: one link a row, from the top

// The right click comes last: the context menu it opens takes the pointer.
const std::vector<LinkCase>& link_cases() {
    static const std::vector<LinkCase> cases = {
        {"https, new window", R"(href="https://shop.invalid/instagram" target="_blank")", 1, GdkModifierType(0),
         "https://shop.invalid/instagram"},
        {"http, Ctrl held", R"(href="http://shop.invalid/catalogo")", 1, GDK_CONTROL_MASK,
         "http://shop.invalid/catalogo"},
        {"mailto:, new window", R"(href="mailto:vendas@shop.invalid" target="_blank")", 1, GdkModifierType(0),
         "mailto:vendas@shop.invalid"},
        {"tel:, new window", R"(href="tel:+5511999990000" target="_blank")", 1, GdkModifierType(0),
         "tel:+5511999990000"},
        {"mailto:, Shift held", R"(href="mailto:shift@shop.invalid")", 1, GDK_SHIFT_MASK, "mailto:shift@shop.invalid"},
        {"javascript:, new window", R"x(href="javascript:void(0)" target="_blank")x", 1, GdkModifierType(0),
         std::nullopt},
        {"file:, new window", R"(href="file:///etc/hostname" target="_blank")", 1, GdkModifierType(0), std::nullopt},
        {"https, new window, Alt held", R"(href="https://shop.invalid/alt" target="_blank")", 1, GDK_MOD1_MASK,
         std::nullopt},
        {"https, new window, right button", R"(href="https://shop.invalid/right" target="_blank")", 3,
         GdkModifierType(0), std::nullopt},
    };
    return cases;
}

std::string links_page() {
    std::string page = R"(<!doctype html><html><head><meta charset="utf-8">)"
                       R"(<link rel="stylesheet" href="/assets/links.css"></head><body>)";
    for (const auto& c : link_cases()) page += "<a " + c.attributes + ">" + c.what + "</a>";
    return page + "</body></html>";
}

// One pointer event as GTK hands it to the web view, as the user's would come.
void send_pointer(GtkWidget* view, GdkEventType type, int x, int y, guint button, GdkModifierType state) {
    GdkWindow* window = gtk_widget_get_window(view);
    GdkEvent* event = gdk_event_new(type);
    int root_x = 0, root_y = 0;
    gdk_window_get_root_coords(window, x, y, &root_x, &root_y);
    auto place = [&](auto& fields) {
        fields.window = GDK_WINDOW(g_object_ref(window));
        fields.time = GDK_CURRENT_TIME;
        fields.x = x;
        fields.y = y;
        fields.x_root = root_x;
        fields.y_root = root_y;
        fields.state = state;
    };
    if (type == GDK_MOTION_NOTIFY) {
        place(event->motion);
    } else {
        place(event->button);
        event->button.button = button;
    }
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void click(GtkWidget* view, int row, guint button, GdkModifierType modifiers) {
    const int x = 100, y = row * kRowHeight + kRowHeight / 2;
    send_pointer(view, GDK_MOTION_NOTIFY, x, y, 0, modifiers);
    send_pointer(view, GDK_BUTTON_PRESS, x, y, button, modifiers);
    const auto held = button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    send_pointer(view, GDK_BUTTON_RELEASE, x, y, button, GdkModifierType(modifiers | held));
}

// Clicks the rows one by one once the page is there, then waits for the opener's calls
// (and a while longer, for one that should not come) and closes the window.
class ClickThrough {
public:
    ClickThrough(devtools::RecordingDesktop& desktop, std::size_t expected) : desktop_(desktop), expected_(expected) {}

    void start(GtkWidget* view) {
        if (view_) return;
        view_ = view;
        g_timeout_add(300, &ClickThrough::step, this);
    }

private:
    static gboolean step(gpointer self_ptr) {
        auto* self = static_cast<ClickThrough*>(self_ptr);
        const auto& cases = link_cases();
        if (self->next_ < cases.size()) {
            const auto& c = cases[self->next_];
            click(self->view_, static_cast<int>(self->next_), c.button, c.modifiers);
            if (++self->next_ == cases.size()) self->last_click_ = Clock::now();
            return G_SOURCE_CONTINUE;
        }
        const auto since = Clock::now() - self->last_click_;
        const bool all_came = self->desktop_.recorded().size() >= self->expected_;
        if ((all_came && since > std::chrono::seconds(1)) || since > std::chrono::seconds(15)) {
            // Destroyed rather than asked to close: the right click's context menu holds a grab.
            gtk_widget_destroy(gtk_widget_get_toplevel(self->view_));
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    devtools::RecordingDesktop& desktop_;
    const std::size_t expected_;
    GtkWidget* view_ = nullptr;
    std::size_t next_ = 0;
    Clock::time_point last_click_;
};

TEST(OpenerLinks, NewWindowLinksReachTheDesktopsOpenerAndNothingElseDoes) {
    const test_support::XvfbDisplay xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    const test_support::ScopedEnv env({{"DISPLAY", xvfb.display()},
                                       {"WAYLAND_DISPLAY", std::nullopt},
                                       {"GDK_BACKEND", "x11"},
                                       {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}});

    const context::OwnedAssetTable page({{"/index.html", links_page()},
                                         {"/assets/links.css", "body { margin: 0 } a { display: block; height: " +
                                                                   std::to_string(kRowHeight) + "px }"}});
    auto app = context::build_app_context();
    app.assets = &page.table();

    std::vector<std::string> expected;
    for (const auto& c : link_cases())
        if (c.opened) expected.push_back(*c.opened);
    devtools::RecordingDesktop desktop("link test", std::nullopt, [](std::int64_t, const nlohmann::ordered_json&) {});
    ClickThrough clicks(desktop, expected.size());
    // Should the page never load, the window closes all the same.
    g_timeout_add_seconds(
        90,
        +[](gpointer) {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    window::Surroundings surroundings;
    surroundings.desktop = &desktop;
    surroundings.on_page_loaded = [&clicks](GtkWidget* view) { clicks.start(view); };
    ASSERT_OK(window::run_with(shell::application_builder(), std::move(app), std::move(surroundings)));

    std::vector<std::string> opened;
    for (const auto& entry : desktop.recorded()) {
        EXPECT_EQ(entry["action"], "open");
        opened.push_back(entry["target"].get<std::string>());
    }
    EXPECT_EQ(opened, expected);
}

}  // namespace
