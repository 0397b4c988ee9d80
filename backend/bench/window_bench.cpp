// The window's start as the user sees it: from launch to the first frame that shows
// the ready page's app bar, read from grabs of the screen of a private Xvfb, against
// its floor: a bare WebKitGTK window of our own (bench/floors/bare_window.c) showing
// the same built page with no backend behind it, so that its start-up calls fail at
// once and its ready page comes as soon as the engine can draw it. Both paint with the
// rasteriser that the application chooses on this machine.
//
// Two kinds of start, for both programs:
// - first starts: every folder a program writes is new at every launch (home, cache and
//   configuration; the application's data folder a fresh copy of the sample data
//   folder, make run's: the catalogue and its photographs, no web storage yet);
// - repeat starts: one set of folders each, kept from an untimed launch before.
// The four kinds of launch are interleaved; each row gives the median and the range of
// its launches and, for the application, the ratio to the bare window's median and the
// median and range of the ratios launch by launch.
//
//   window_bench [LAUNCHES]    (9 by default)
#include "common/files.h"
#include "common/running_child.h"
#include "common/xvfb_display.h"
#include "process_bench.h"
#include "window/rendering.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both windows open 1280 x 900 at the screen's top left corner (Xvfb has no window
// manager). The app bar's colour from the page's style sheet, and as it shows under
// the launches carousel's backdrop, which the sample data folder opens with the page.
constexpr int kWidth = 1280;
constexpr int kStripHeight = 40;  // the app bar's top
constexpr unsigned long kAppBar = 0xf9f9f9, kAppBarUnderBackdrop = 0x2a2a2a;
// The app bar's top edge is at y = 12 and its sides within x = 28 .. 1252 at this width.
constexpr int kBarRow = 16, kBarLeft = 60, kBarRight = 1220;
constexpr double kGiveUpSeconds = 30;

// Screen grabs of the windows' top strip: whether the ready page's app bar shows.
class ScreenGrabs {
public:
    explicit ScreenGrabs(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    ~ScreenGrabs() {
        if (display_) XCloseDisplay(display_);
    }
    ScreenGrabs(const ScreenGrabs&) = delete;
    ScreenGrabs& operator=(const ScreenGrabs&) = delete;
    bool open() const { return display_ != nullptr; }

    // A black root, so that nothing of an earlier window is read as this one's.
    void clear() {
        const Window root = DefaultRootWindow(display_);
        XSetWindowBackground(display_, root, BlackPixel(display_, DefaultScreen(display_)));
        XClearWindow(display_, root);
        XSync(display_, False);
    }

    bool app_bar_shows() {
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), 0, 0, kWidth, kStripHeight, AllPlanes, ZPixmap);
        if (!image) return false;
        int bar = 0, dimmed_bar = 0;
        for (int x = kBarLeft; x < kBarRight; ++x) {
            const unsigned long pixel = XGetPixel(image, x, kBarRow) & 0xffffff;
            bar += pixel == kAppBar;
            dimmed_bar += pixel == kAppBarUnderBackdrop;
        }
        XDestroyImage(image);
        const int needed = (kBarRight - kBarLeft) * 98 / 100;
        return bar >= needed || dimmed_bar >= needed;
    }

private:
    Display* display_;
};

struct Program {
    const char* name;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;  // on top of the common environment
    bool application = false;                // its data folder starts as a copy of the sample data
};

// Home, cache, configuration and data folders for one program under `root`, as its
// environment; the application's data folder a copy of the sample data folder.
std::map<std::string, std::string> make_folders(const fs::path& root, const Program& program) {
    for (const char* folder : {"home", "cache", "config"}) fs::create_directories(root / folder);
    if (program.application) fs::copy(BENCH_SAMPLE_DATA, root / "data", fs::copy_options::recursive);
    else fs::create_directories(root / "data");
    return {{"HOME", (root / "home").string()},
            {"XDG_CACHE_HOME", (root / "cache").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"XDG_DATA_HOME", (root / "data").string()}};
}

// Starts the program with its folders, grabs the screen until the app bar shows, then
// ends it with SIGTERM (SIGKILL after ten seconds) and waits for it. The seconds from
// launch to the app bar, or -1 when it never came.
double launch(const Program& program, const std::map<std::string, std::string>& common,
              const std::map<std::string, std::string>& folders, ScreenGrabs& screen, const fs::path& log) {
    std::map<std::string, std::string> env = common;
    for (const auto& [key, value] : program.env) env[key] = value;
    for (const auto& [key, value] : folders) env[key] = value;
    test_support::ChildSpec spec;
    spec.argv = program.argv;
    spec.env.emplace();
    for (const auto& [key, value] : env) spec.env->push_back(key + "=" + value);
    spec.input = test_support::ChildStream::read("/dev/null");
    spec.output = test_support::ChildStream::append(log.string());
    spec.error = test_support::ChildStream::as_output();
    spec.grace = std::chrono::seconds(10);

    screen.clear();
    double ready = -1;
    const auto start = Clock::now();
    test_support::RunningChild child(std::move(spec));
    if (!child.started()) return ready;
    for (;;) {
        const double at = std::chrono::duration<double>(Clock::now() - start).count();
        if (screen.app_bar_shows()) {
            ready = at;
            break;
        }
        if (at > kGiveUpSeconds || child.ended()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    child.stop(std::chrono::seconds(10));
    // The engine's helper processes end after the window's; let them go before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return ready;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", one, five, fifteen);
    return text;
}

// The launches that reached the app bar.
std::vector<double> reached(const std::vector<double>& runs) {
    std::vector<double> out;
    for (double run : runs)
        if (run >= 0) out.push_back(run);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int launches = argc > 1 ? std::atoi(argv[1]) : 9;
    if (!fs::exists(fs::path(BENCH_SAMPLE_DATA) / ".prepared") || !fs::exists(fs::path(BENCH_DIST) / "index.html")) {
        std::printf("window start: no sample data folder (%s) or built page (%s)\n", BENCH_SAMPLE_DATA, BENCH_DIST);
        return 1;
    }
    const test_support::XvfbDisplay xvfb;
    ScreenGrabs screen(xvfb.display());
    if (xvfb.display().empty() || !screen.open()) {
        std::printf("window start: no Xvfb display\n");
        return 1;
    }
    const test_support::TempDir scratch("window-bench-");
    const fs::path log = scratch.path() / "programs.log";
    // The closed proxies keep the page's manifest fetch on this machine; the user's own
    // key and rendering settings stay out.
    std::map<std::string, std::string> common;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) common[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const char* dropped : {"WAYLAND_DISPLAY", "NO_PROXY", "no_proxy", "DESCRYPT_KEY", "DECRYPT_KEY",
                                "CATALOGO_SHELL_TRACE", "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "LIBGL_ALWAYS_SOFTWARE",
                                "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
        common.erase(dropped);
    common["DISPLAY"] = xvfb.display();
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY"})
        common[proxy] = "http://127.0.0.1:9";

    // The bare window is told the rasteriser that the application chooses for itself here.
    const bool cpu =
        window::choose_rasteriser({.render_node = window::has_render_node("/dev/dri")}) == window::Rasteriser::cpu;
    std::map<std::string, std::string> bare_env;
    if (cpu) bare_env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1";
    const std::string app = BENCH_WINDOW, bare = BENCH_BARE_WINDOW, dist = BENCH_DIST;
    const Program application{"application", {app}, {}, true};
    const Program bare_window{"bare WebKitGTK window", {bare, dist}, bare_env, false};
    // The children start in our working folder: the application looks for
    // .env files there, so it is a folder of the scratch's own.
    fs::current_path(scratch.path());

    // Repeat starts: one set of folders each, settled by an untimed launch.
    const auto app_kept = make_folders(scratch.path() / "application", application);
    const auto bare_kept = make_folders(scratch.path() / "bare", bare_window);
    launch(application, common, app_kept, screen, log);
    launch(bare_window, common, bare_kept, screen, log);

    const std::string load_before = load_average();
    const auto started = Clock::now();
    // [first, repeat] x [application, bare]
    std::vector<double> seen[2][2];
    for (int r = 0; r < launches; ++r) {
        for (int p = 0; p < 2; ++p) {
            const Program& program = p == 0 ? application : bare_window;
            const fs::path fresh = scratch.path() / ("fresh-" + std::to_string(r) + "-" + std::to_string(p));
            seen[0][p].push_back(launch(program, common, make_folders(fresh, program), screen, log));
            std::error_code ignored;
            fs::remove_all(fresh, ignored);
        }
        seen[1][0].push_back(launch(application, common, app_kept, screen, log));
        seen[1][1].push_back(launch(bare_window, common, bare_kept, screen, log));
    }
    const double minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60;

    std::printf(
        "\nwindow start, launch to the ready page's app bar, from screen grabs: %d interleaved launches "
        "of each (%.1f min), %s rasteriser for both, load average %s before and %s after\n",
        launches, minutes, cpu ? "the engine's CPU" : "the engine's default", load_before.c_str(),
        load_average().c_str());
    std::printf("  %-34s %9s %17s %9s %20s %7s\n", "", "median s", "range s", "/ bare", "pairs: median, range",
                "missed");
    const char* kinds[2] = {"first start", "repeat start"};
    for (int k = 0; k < 2; ++k) {
        const double floor = bench_process::median(reached(seen[k][1]));
        for (int p = 0; p < 2; ++p) {
            const auto& runs = seen[k][p];
            const auto ok = reached(runs);
            const auto [low, high] = ok.empty() ? std::pair{-1.0, -1.0}
                                                : std::pair{*std::min_element(ok.begin(), ok.end()),
                                                            *std::max_element(ok.begin(), ok.end())};
            const std::string name = std::string(kinds[k]) + ", " + (p == 0 ? application.name : bare_window.name);
            char range[32], pairs[48] = "";
            std::snprintf(range, sizeof range, "%.3f - %.3f", low, high);
            if (p == 0) {
                std::vector<double> ratios;
                for (std::size_t i = 0; i < runs.size(); ++i)
                    if (runs[i] >= 0 && seen[k][1][i] >= 0) ratios.push_back(runs[i] / seen[k][1][i]);
                if (!ratios.empty())
                    std::snprintf(pairs, sizeof pairs, "%.2f, %.2f - %.2f", bench_process::median(ratios),
                                  *std::min_element(ratios.begin(), ratios.end()),
                                  *std::max_element(ratios.begin(), ratios.end()));
            }
            std::printf("  %-34s %9.3f %17s %9.2f %20s %7zu\n", name.c_str(), bench_process::median(ok), range,
                        bench_process::median(ok) / floor, pairs, runs.size() - ok.size());
        }
    }
    return 0;
}
