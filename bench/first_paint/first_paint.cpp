// Exec to first content of the main window: starts the program with a fresh data folder
// per run and polls the X server for the main window, timing from the exec
//   - until the window is mapped (viewable), and
//   - until its first non-blank frame: a screenshot of the screen where the window is
//     (XGetImage of the root window over the window's area, what the user sees there)
//     that holds more than one colour (a web view that has not painted yet is one flat
//     colour).
// With --peer it times a bare one-view WebKitGTK page (bench/memory/bare_webkit_page,
// given an address so that it stays shown) the same way before each run of the program:
// the floor that any WebKitGTK program meets on this machine, in the same invocation.
// Prints both per run, then min / median / max over the runs and the machine's load.
//
//   first_paint [--runs N] [--title TITLE] [--timeout-ms MS] [--peer BARE_PAGE] PROGRAM
//   first_paint --watch TITLE [--timeout-ms MS]
//
// With --watch it starts nothing: it prints "watching", then the time from that line until
// a window with the title is viewable and painted (the memory benchmark clicks a tray item
// right after the line: tray click to painted window).
//
// Needs an X display and a D-Bus session with a keyring (bench/first_paint/run.sh).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../machine_load.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The title as the window manager shows it: _NET_WM_NAME (UTF-8), else WM_NAME.
bool titled(Display* display, Window window, const std::string& title) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        const bool same = format == 8 && title == std::string(reinterpret_cast<char*>(data), count);
        XFree(data);
        return same;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

// The viewable top-level (or frame child) window with this title, if any.
std::optional<Window> viewable_window(Display* display, Window parent, const std::string& title, int depth = 0) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
        if (titled(display, children[i], title)) {
            found = children[i];
        } else if (depth < 2) {
            found = viewable_window(display, children[i], title, depth + 1);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// True when the screen over the window holds more than one colour. The screen, not the
// window's own pixels: what counts is what the user sees where the window is.
bool painted(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.width < 2 || attributes.height < 2) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return false;
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    const int width = std::min(x + attributes.width, screen_width) - left;
    const int height = std::min(y + attributes.height, screen_height) - top;
    if (width < 2 || height < 2) return false;
    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int row = 0; row < height && !varied; row += 2) {
        for (int column = 0; column < width; column += 2) {
            if (XGetPixel(image, column, row) != first) {
                varied = true;
                break;
            }
        }
    }
    XDestroyImage(image);
    return varied;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may go away between two calls

struct Run {
    double mapped = -1;
    double content = -1;
};

Run one_run(Display* display, const std::vector<std::string>& command, const std::string& title, double timeout_ms) {
    const fs::path scratch = fs::temp_directory_path() / ("zarvi-first-paint-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    for (const char* sub : {"data", "config", "cache"}) fs::create_directories(scratch / sub);

    std::fflush(stdout);  // or the child's stdout would write out what is buffered a second time
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Run run;
    while (ms_since(start) < timeout_ms) {
        if (auto window = viewable_window(display, DefaultRootWindow(display), title)) {
            if (run.mapped < 0) run.mapped = ms_since(start);
            if (painted(display, *window)) {
                run.content = ms_since(start);
                break;
            }
        }
        std::this_thread::sleep_for(2ms);
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    std::this_thread::sleep_for(300ms);  // the web processes follow their parent out
    fs::remove_all(scratch);
    return run;
}

void print_spread(const char* what, std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) {
        std::printf("%-40s no run reached it\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-40s min %7.1f ms   median %7.1f ms   max %7.1f ms   (%zu runs)\n", what, values.front(),
                values[values.size() / 2], values.back(), values.size());
}

int watch(Display* display, const std::string& title, double timeout_ms) {
    std::printf("watching\n");
    std::fflush(stdout);
    const auto start = Clock::now();
    while (ms_since(start) < timeout_ms) {
        if (auto window = viewable_window(display, DefaultRootWindow(display), title); window && painted(display, *window)) {
            std::printf("%.1f\n", ms_since(start));
            return 0;
        }
        std::this_thread::sleep_for(2ms);
    }
    std::printf("-1\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string title = "Zarvi Translator";
    double timeout_ms = 10000;
    std::string program;
    std::string peer;
    std::string watched;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--watch" && i + 1 < argc) {
            watched = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--peer" && i + 1 < argc) {
            peer = argv[++i];
        } else if (arg == "--timeout-ms" && i + 1 < argc) {
            timeout_ms = std::atof(argv[++i]);
        } else {
            program = arg;
        }
    }
    if (program.empty() && watched.empty()) {
        std::fprintf(stderr, "usage: first_paint [--runs N] [--title TITLE] [--timeout-ms MS] [--peer BARE_PAGE] PROGRAM | --watch TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first_paint: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    if (!watched.empty()) {
        const int result = watch(display, watched, timeout_ms);
        XCloseDisplay(display);
        return result;
    }

    print_machine_load();
    // The bare page's text on its own background: its first non-blank frame.
    const std::vector<std::string> bare = {peer, "data:text/html,<!doctype html><p>A bare page.</p>"};
    std::vector<double> mapped;
    std::vector<double> content;
    std::vector<double> peer_content;
    for (int i = 0; i < runs; ++i) {
        if (!peer.empty()) {
            const Run run = one_run(display, bare, "bare page", timeout_ms);
            std::printf("run %d: bare WebKitGTK page: exec to first non-blank frame %.1f ms\n", i + 1, run.content);
            peer_content.push_back(run.content);
        }
        const Run run = one_run(display, {program}, title, timeout_ms);
        std::printf("run %d: exec to window mapped %.1f ms, exec to first non-blank frame %.1f ms\n", i + 1,
                    run.mapped, run.content);
        std::fflush(stdout);
        mapped.push_back(run.mapped);
        content.push_back(run.content);
    }
    std::printf("\n");
    print_spread("exec to main window mapped:", mapped);
    print_spread("exec to first content (target < 500 ms):", content);
    if (!peer.empty()) print_spread("bare WebKitGTK page, exec to content:", peer_content);
    print_machine_load();
    XCloseDisplay(display);
    return 0;
}
