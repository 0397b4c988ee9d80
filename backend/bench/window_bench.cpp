// The window's start as the user sees it: from launch to the first frame that shows
// the ready page's app bar, read from grabs of the screen of a private Xvfb, against
// a bare WebKitGTK window of our own (bench/floors/bare_window.c) showing the same
// built page with no backend: its first frame with the page's text in it (the loading
// screen's, or the app bar) is the floor. A frame of the page's background alone is
// counted apart ("painted"): it shows nothing yet. The application
// opens a copy of the sample data folder (make run's), once untimed to settle its
// web storage, then every program's launches are interleaved and their medians
// reported with the ratio to the floor.
//
// The application is run twice over: with the rasteriser it chooses at start, and
// with WEBKIT_SKIA_ENABLE_CPU_RENDERING=0, a user's setting it keeps, which leaves
// the engine's own default (what the window did before it chose).
//
//   window_bench [LAUNCHES]    (11 by default)
#include "common/files.h"
#include "process_bench.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both windows open 1280 x 900 at the screen's top left corner (Xvfb has no window
// manager). The app bar's colour from the page's style sheet, and as it shows under
// the launches carousel's backdrop, which the sample data folder opens with the page.
constexpr int kWidth = 1280;
constexpr int kStripHeight = 40;  // the loading screen's text and the app bar's top
constexpr unsigned long kAppBar = 0xf9f9f9, kAppBarUnderBackdrop = 0x2a2a2a;
// The app bar's top edge is at y = 12 and its sides within x = 28 .. 1252 at this width.
constexpr int kBarRow = 16, kBarLeft = 60, kBarRight = 1220;
constexpr unsigned long kClearedRoot = 0x000000;
constexpr double kGiveUpSeconds = 30;

// A private X server, ended (by its pid) when the object goes.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd,   "-screen", "0",
                                         "1600x1000x24",  "-nolisten",  "tcp"};
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[32] = {};
        std::size_t got = 0;
        while (pid_ > 0 && got < sizeof number - 1) {
            const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (std::string_view(number, got).find('\n') != std::string_view::npos) break;
        }
        close(fds[0]);
        const std::string line(number, got);
        if (const auto end = line.find('\n'); end != std::string::npos && end > 0) display_ = ":" + line.substr(0, end);
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

// What one launch showed, in seconds from its start; -1 for what never came.
struct Seen {
    double painted = -1;  // the page's first frame: the window no longer shows only GTK's background
    double content = -1;  // the first frame with the page's text: the loading screen's or the app bar's
    double app_bar = -1;  // the first frame with the ready page's app bar
    std::optional<unsigned long> window_background;  // the corner's colour when the window first showed
};

// Screen grabs of the windows' top strip, classified by colour.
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

    // Updates `seen` from one grab; true once the app bar shows.
    bool look(double at, Seen& seen) {
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), 0, 0, kWidth, kStripHeight, AllPlanes, ZPixmap);
        if (!image) return false;
        int bar = 0, dimmed_bar = 0;
        bool dark = false;  // text; the page's backgrounds are all light
        for (int y = 0; y < kStripHeight && !dark; ++y)
            for (int x = 0; x < kWidth && !dark; ++x) dark = (XGetPixel(image, x, y) & 0x808080) == 0;
        for (int x = kBarLeft; x < kBarRight; ++x) {
            const unsigned long pixel = XGetPixel(image, x, kBarRow) & 0xffffff;
            bar += pixel == kAppBar;
            dimmed_bar += pixel == kAppBarUnderBackdrop;
        }
        const int needed = (kBarRight - kBarLeft) * 98 / 100;
        const bool app_bar = bar >= needed || dimmed_bar >= needed;
        const unsigned long corner = XGetPixel(image, 5, 5) & 0xffffff;
        XDestroyImage(image);
        // GTK paints the window's own background before the engine's first frame.
        if (!seen.window_background && corner != kClearedRoot) seen.window_background = corner;
        if (seen.painted < 0 && (app_bar || (seen.window_background && corner != *seen.window_background)))
            seen.painted = at;
        if (seen.content < 0 && (app_bar || (seen.painted >= 0 && dark))) seen.content = at;
        if (app_bar) seen.app_bar = at;
        return app_bar;
    }

private:
    Display* display_;
};

struct Program {
    const char* name;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;  // on top of the common environment
    fs::path data_home;                      // the application's copy of the sample data, or empty
};

// Starts the program, grabs the screen until the app bar shows, then ends it with
// SIGTERM (SIGKILL after ten seconds) and waits for it.
Seen launch(const Program& program, const std::map<std::string, std::string>& common, ScreenGrabs& screen,
            const fs::path& log) {
    std::map<std::string, std::string> env = common;
    for (const auto& [key, value] : program.env) env[key] = value;
    std::vector<std::string> entries;
    for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
    std::vector<char*> envp, args;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv = program.argv;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    screen.clear();
    Seen seen;
    pid_t child = 0;
    const auto start = Clock::now();
    const bool spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return seen;
    for (;;) {
        const double at = std::chrono::duration<double>(Clock::now() - start).count();
        if (screen.look(at, seen) || at > kGiveUpSeconds || waitpid(child, nullptr, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    kill(child, SIGTERM);
    for (int waited = 0; waitpid(child, nullptr, WNOHANG) == 0; ++waited) {
        if (waited == 1000) kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The engine's helper processes end after the window's; let them go before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return seen;
}

double median_of(const std::vector<Seen>& runs, double Seen::*field) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(run.*field);
    return bench_process::median(values);
}

}  // namespace

int main(int argc, char** argv) {
    const int launches = argc > 1 ? std::atoi(argv[1]) : 11;
    if (!fs::exists(fs::path(BENCH_SAMPLE_DATA) / ".prepared") || !fs::exists(fs::path(BENCH_DIST) / "index.html")) {
        std::printf("window start: no sample data folder (%s) or built page (%s)\n", BENCH_SAMPLE_DATA, BENCH_DIST);
        return 1;
    }
    const Xvfb xvfb;
    ScreenGrabs screen(xvfb.display());
    if (xvfb.display().empty() || !screen.open()) {
        std::printf("window start: no Xvfb display\n");
        return 1;
    }
    const test_support::TempDir scratch("window-bench-");
    const fs::path log = scratch.path() / "programs.log";
    // The closed proxies keep the page's manifest fetch on this machine; the user's own
    // key and rasteriser settings stay out.
    std::map<std::string, std::string> common;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) common[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const char* dropped :
         {"WAYLAND_DISPLAY", "NO_PROXY", "no_proxy", "DESCRYPT_KEY", "DECRYPT_KEY", "CATALOGO_SHELL_TRACE",
          "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
        common.erase(dropped);
    common["DISPLAY"] = xvfb.display();
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY"})
        common[proxy] = "http://127.0.0.1:9";

    const std::string app = BENCH_WINDOW, bare = BENCH_BARE_WINDOW, dist = BENCH_DIST;
    std::vector<Program> programs = {
        {"bare WebKitGTK window, engine defaults", {bare, dist}, {}, {}},
        {"application, engine defaults (before)", {app}, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, {}},
        {"application, rasteriser chosen at start", {app}, {}, {}},
        {"bare WebKitGTK window, CPU rasteriser", {bare, dist}, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, {}},
    };
    // Each program its own home, cache, working folder and, for the application, data folder.
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const fs::path home = scratch.path() / ("program-" + std::to_string(p));
        for (const char* folder : {"home", "cache", "config"}) fs::create_directories(home / folder);
        auto& env = programs[p].env;
        env["HOME"] = (home / "home").string();
        env["XDG_CACHE_HOME"] = (home / "cache").string();
        env["XDG_CONFIG_HOME"] = (home / "config").string();
        env["XDG_DATA_HOME"] = (home / "data").string();
        fs::copy(BENCH_SAMPLE_DATA, home / "data", fs::copy_options::recursive);
    }
    // posix_spawn starts the child in our working folder: the application looks for
    // .env files there, so it is a folder of the scratch's own.
    fs::current_path(scratch.path());

    std::vector<std::vector<Seen>> seen(programs.size());
    for (const auto& program : programs) launch(program, common, screen, log);  // untimed: settles storage
    for (int r = 0; r < launches; ++r)
        for (std::size_t p = 0; p < programs.size(); ++p) seen[p].push_back(launch(programs[p], common, screen, log));

    // The floor: the bare window's first frame with the page's text in it.
    const double floor = median_of(seen[0], &Seen::content);
    std::printf("\nwindow start, launch to first frame, from screen grabs (median of %d interleaved launches)\n",
                launches);
    std::printf("  %-42s %12s %12s %12s %18s %7s\n", "", "painted s", "text s", "app bar s", "/ bare's text", "missed");
    for (std::size_t p = 0; p < programs.size(); ++p) {
        int missed = 0;
        for (const auto& run : seen[p]) missed += run.app_bar < 0;
        const double bar = median_of(seen[p], &Seen::app_bar);
        std::printf("  %-42s %12.3f %12.3f %12.3f %18.2f %7d\n", programs[p].name, median_of(seen[p], &Seen::painted),
                    median_of(seen[p], &Seen::content), bar, bar / floor, missed);
    }
    return 0;
}
