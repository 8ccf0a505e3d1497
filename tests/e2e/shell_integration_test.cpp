// The Linux shell's own operations, called the way the application calls them: from a
// worker thread while the UI thread runs the event loop. Needs an X server and a D-Bus
// session (run through run-e2e.sh).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/desktop_shell.hpp"
#include "platform/linux/clipboard_watch.hpp"
#include "platform/shell/app_context.hpp"

namespace zarvi::platform {
namespace {

AppHandle app;

using namespace std::chrono_literals;

// How long a case waits for what it checks: far beyond what a busy machine takes, so that
// only a fault runs into it.
constexpr auto patience = 30s;

// Asks `holds` again until it answers true or `patience` has passed; answers whether it did.
template <class Probe>
bool eventually(Probe&& holds) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Runs a shell command of the test's own (xdotool, xclip; a clipboard owner that xclip leaves
// running ends with the next one, or with the test session).
void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Polls `probe` (a shell command that reads the CLIPBOARD selection) until it succeeds: the
// xclip that has read its input may still be taking ownership of the selection.
void wait_for_clipboard(const std::string& probe) {
    if (!eventually([&] { return std::system(probe.c_str()) == 0; })) FAIL() << "the clipboard never satisfied: " << probe;
}

// What a shell command printed; empty when it failed.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? out : std::string();
}

// Each tray menu this process exports (com.canonical.dbusmenu): the connection and the object
// path a desktop panel reaches it at over D-Bus.
struct ExportedMenu {
    std::string bus_name;
    std::string path;

    [[nodiscard]] std::string call(const std::string& method_and_arguments) const {
        return output_of("gdbus call --session --dest " + bus_name + " --object-path " + path +
                         " --method com.canonical.dbusmenu." + method_and_arguments);
    }
};

std::vector<ExportedMenu> exported_menus() {
    const std::string bus = "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus ";
    const std::string names = output_of(bus + "--method org.freedesktop.DBus.ListNames");
    const std::regex unique_name("':[0-9.]+'");
    const std::regex node_line(R"(^\s*node (\S+) \{)");
    std::vector<ExportedMenu> menus;
    // Every connection of this process: the indicator may export its menu on any of them.
    for (auto it = std::sregex_iterator(names.begin(), names.end(), unique_name); it != std::sregex_iterator(); ++it) {
        const std::string name = it->str().substr(1, it->length() - 2);
        const std::string pid = output_of(bus + "--method org.freedesktop.DBus.GetConnectionUnixProcessID " + name);
        if (pid.find("uint32 " + std::to_string(::getpid()) + ",") == std::string::npos) continue;
        // The nodes, each with its interfaces on the lines after it, as gdbus prints them.
        std::istringstream tree(output_of("gdbus introspect --session --dest " + name + " --object-path / --recurse"));
        std::string node;
        std::smatch found;
        for (std::string line; std::getline(tree, line);) {
            if (std::regex_search(line, found, node_line)) node = found[1].str();
            if (line.find("interface com.canonical.dbusmenu {") != std::string::npos) menus.push_back({name, node});
        }
    }
    return menus;
}

// The labels of each exported tray menu, in order, as a panel reads them.
std::vector<std::vector<std::string>> exported_tray_menus() {
    const std::regex label(R"('label': <'([^']*)'>)");
    std::vector<std::vector<std::string>> menus;
    for (const auto& menu : exported_menus()) {
        const std::string layout = menu.call("GetLayout -- 0 -1 '[]'");
        auto& labels = menus.emplace_back();
        for (auto l = std::sregex_iterator(layout.begin(), layout.end(), label); l != std::sregex_iterator(); ++l) {
            labels.push_back((*l)[1].str());
        }
    }
    return menus;
}

// The menus as a failure prints them: [First] [Second A, Second B].
std::string menu_labels(const std::vector<std::vector<std::string>>& menus) {
    std::string text;
    for (const auto& labels : menus) {
        text += text.empty() ? "[" : " [";
        for (std::size_t i = 0; i < labels.size(); ++i) text += (i == 0 ? "" : ", ") + labels[i];
        text += "]";
    }
    return text.empty() ? "none" : text;
}

std::shared_ptr<Window> window(std::string_view label) {
    auto found = app->window(label);
    EXPECT_TRUE(found) << label;
    return found;
}

// UI thread: the mapped window with this title, if one is.
GtkWidget* mapped_window(const std::string& title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* it = windows; it != nullptr && found == nullptr; it = it->next) {
        const char* name = gtk_window_get_title(GTK_WINDOW(it->data));
        if (name != nullptr && title == name && gtk_widget_get_mapped(GTK_WIDGET(it->data))) found = GTK_WIDGET(it->data);
    }
    g_list_free(windows);
    return found;
}

// Whether the window with this title came to be mapped. Until then its size reads as the
// size last asked for, and on the map as the size it had: a case that resizes a window just
// shown waits for the map first, or reads the new size, then the old one, then the new.
bool becomes_mapped(const std::string& title) {
    return eventually([&] {
        std::promise<bool> mapped;
        app->post_to_ui([&] { mapped.set_value(mapped_window(title) != nullptr); });
        return mapped.get_future().get();
    });
}

TEST(ShellWindows, EveryConfiguredWindowExistsHiddenAndKnowsItsLabel) {
    for (std::string_view label : {"main", "settings", "history", "logs", "about", "permissions"}) {
        auto w = window(label);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->label(), label);
        EXPECT_FALSE(w->is_focused().value());
    }
    EXPECT_FALSE(app->window("popup"));
    EXPECT_FALSE(app->window("Main"));
}

TEST(ShellWindows, ShowFocusAndHide) {
    auto about = window("about");
    ASSERT_TRUE(about->show());
    ASSERT_TRUE(about->set_focus());
    EXPECT_TRUE(eventually([&] { return about->is_focused().value(); }));
    ASSERT_TRUE(about->hide());
    EXPECT_FALSE(about->is_focused().value());
    EXPECT_TRUE(about->unminimize());
}

TEST(ShellWindows, ContentSizeFollowsRequestsAndStaysAboveTheMinimum) {
    auto history = window("history");
    EXPECT_EQ(history->scale_factor().value(), 1.0);
    EXPECT_EQ(history->inner_size().value(), (PhysicalSize{900, 600})) << "the configured size";

    ASSERT_TRUE(history->set_inner_size_logical(640, 480.4));
    EXPECT_EQ(history->inner_size().value(), (PhysicalSize{640, 480}));
    ASSERT_TRUE(history->set_inner_size_physical({700, 300}));
    EXPECT_EQ(history->inner_size().value(), (PhysicalSize{700, 300}));
    ASSERT_TRUE(history->set_inner_size_logical(700, 100));
    EXPECT_EQ(history->inner_size().value(), (PhysicalSize{700, 160})) << "the minimum height";

    auto main = window("main");
    ASSERT_TRUE(main->set_inner_size_logical(100, 100));
    EXPECT_EQ(main->inner_size().value(), (PhysicalSize{400, 200})) << "the main window's minimum";
    ASSERT_TRUE(main->set_inner_size_logical(600, 400));
    EXPECT_FALSE(main->set_inner_size_logical(0, 10));
    EXPECT_FALSE(main->set_inner_size_physical({10, 0}));
}

TEST(ShellWindows, ShownWindowsGrowAndShrinkToTheRequestedSize) {
    auto logs = window("logs");
    ASSERT_TRUE(logs->show());
    ASSERT_TRUE(becomes_mapped("应用日志"));
    ASSERT_TRUE(logs->set_inner_size_logical(500, 700));
    (void)eventually([&] { return logs->inner_size().value() == PhysicalSize{500, 700}; });
    EXPECT_EQ(logs->inner_size().value(), (PhysicalSize{500, 700}));
    ASSERT_TRUE(logs->set_inner_size_logical(500, 250));
    (void)eventually([&] { return logs->inner_size().value() == PhysicalSize{500, 250}; });
    EXPECT_EQ(logs->inner_size().value(), (PhysicalSize{500, 250}));
    EXPECT_EQ(logs->outer_size().value(), (PhysicalSize{500, 250})) << "no window manager, no frame";
    ASSERT_TRUE(logs->hide());
}

TEST(ShellWindows, PositionRoundTripsWhileHiddenAndShown) {
    auto settings = window("settings");
    ASSERT_TRUE(settings->set_outer_position({123, 45}));
    EXPECT_EQ(settings->outer_position().value(), (PhysicalPosition{123, 45}));
    ASSERT_TRUE(settings->show());
    ASSERT_TRUE(becomes_mapped("Settings"));
    const auto settles_at = [&](PhysicalPosition expected) {
        (void)eventually([&] { return settings->outer_position().value() == expected; });
        return settings->outer_position().value();
    };
    ASSERT_TRUE(settings->set_outer_position({40, 200}));
    EXPECT_EQ(settles_at({40, 200}), (PhysicalPosition{40, 200}));
    // Just after a show, a window that reaches out of the work area (800 x 800 on 1920 x 1080)
    // is moved in as far as needed.
    ASSERT_TRUE(settings->set_outer_position({-20, 300}));
    EXPECT_EQ(settles_at({0, 280}), (PhysicalPosition{0, 280}));
    ASSERT_TRUE(settings->hide());
}

TEST(ShellScreen, MonitorsAreTheXScreenInPhysicalPixels) {
    const Monitor screen{{0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, 1.0};
    auto monitors = app->available_monitors();
    ASSERT_TRUE(monitors);
    ASSERT_EQ(monitors->size(), 1U);
    EXPECT_EQ((*monitors)[0], screen);
    EXPECT_EQ(window("main")->current_monitor().value(), screen);
    EXPECT_EQ(window("permissions")->primary_monitor().value(), screen);
}

TEST(ShellScreen, CursorPositionFollowsThePointer) {
    sh("xdotool mousemove 321 654");
    auto cursor = app->cursor_position();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->x, 321);
    EXPECT_EQ(cursor->y, 654);
}

std::chrono::steady_clock::time_point soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(5); }

TEST(ShellClipboard, TextIsReadFromWorkersAndFromTheUiThread) {
    sh("printf '  line one\\nzwei 世界 ' | xclip -selection clipboard");
    wait_for_clipboard(
        "test \"$(xclip -selection clipboard -o 2>/dev/null)\" = \"$(printf '  line one\\nzwei 世界 ')\"");
    auto from_worker = app->read_clipboard_text(soon());
    ASSERT_TRUE(from_worker) << from_worker.error();
    EXPECT_EQ(*from_worker, "  line one\nzwei 世界 ");

    std::promise<ShellResult<std::string>> on_ui;
    app->post_to_ui([&] { on_ui.set_value(app->read_clipboard_text(soon())); });
    auto from_ui = on_ui.get_future().get();
    ASSERT_TRUE(from_ui) << from_ui.error();
    EXPECT_EQ(*from_ui, "  line one\nzwei 世界 ");
}

// A clipboard that holds no text, or bytes that are not what they claim: the failure says which.
TEST(ShellClipboard, AReadWithoutTextNamesTheCause) {
    struct Case {
        const char* owner;  // the shell command that takes the clipboard
        const char* probe;
        std::string_view failure;
    };
    const Case cases[] = {
        {"printf '\\211PNG' | xclip -selection clipboard -target image/png",
         "xclip -selection clipboard -target TARGETS -o 2>/dev/null | grep -qx image/png", clipboard_failure::no_text},
        {"printf 'caf\\351 \\377' | xclip -selection clipboard -target UTF8_STRING",
         "xclip -selection clipboard -target TARGETS -o 2>/dev/null | grep -qx UTF8_STRING", clipboard_failure::not_utf8},
    };
    for (const Case& c : cases) {
        sh(c.owner);
        wait_for_clipboard(c.probe);
        auto text = app->read_clipboard_text(soon());
        ASSERT_FALSE(text) << c.owner << ": " << *text;
        EXPECT_EQ(text.error(), c.failure) << c.owner;
    }
    // An owner that offers only Latin-1 STRING is converted.
    sh("printf 'caf\\351' | xclip -selection clipboard -target STRING");
    wait_for_clipboard("xclip -selection clipboard -target TARGETS -o 2>/dev/null | grep -qx STRING");
    EXPECT_EQ(app->read_clipboard_text(soon()).value_or("(failed)"), "café");
}

// An owner that takes the clipboard and then never answers (a hung program): the read gives
// up at its deadline, and the next copy's owner is read as usual.
TEST(ShellClipboard, AnOwnerThatNeverAnswersIsGivenUpOnAtTheDeadline) {
    const std::string pid_file = std::filesystem::temp_directory_path() / "zarvi-hung-owner.pid";
    sh("printf 'held' | xclip -selection clipboard -quiet >/dev/null 2>&1 & echo $! > " + pid_file);
    wait_for_clipboard("test \"$(xclip -selection clipboard -o 2>/dev/null)\" = held");
    const pid_t owner = std::stoi(output_of("cat " + pid_file));
    ASSERT_EQ(::kill(owner, SIGSTOP), 0);
    for (const bool on_ui_thread : {false, true}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        ShellResult<std::string> text;
        if (on_ui_thread) {
            std::promise<ShellResult<std::string>> read;
            app->post_to_ui([&] { read.set_value(app->read_clipboard_text(deadline)); });
            text = read.get_future().get();
        } else {
            text = app->read_clipboard_text(deadline);
        }
        ASSERT_FALSE(text) << *text;
        EXPECT_EQ(text.error(), clipboard_failure::no_answer);
    }
    sh("printf 'after the hung one' | xclip -selection clipboard");
    EXPECT_EQ(app->read_clipboard_text(soon()).value_or("(failed)"), "after the hung one");
    ::kill(owner, SIGKILL);
}

// GTK stops following the owners on the UI thread's connection at its first notice (see
// ClipboardOwnerNotices), and keeps a list of the clipboard's targets from before: a window
// that takes the focus finds the list of the owner the clipboard has now, for a paste there.
TEST(ShellClipboard, AWindowTakingTheFocusFindsTheTargetsOfTheOwnerNow) {
    const auto targets_on_ui = [] {
        std::promise<std::vector<std::string>> names;
        app->post_to_ui([&] {
            std::vector<std::string> found;
            GdkAtom* targets = nullptr;
            gint count = 0;
            if (gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &targets, &count)) {
                for (gint i = 0; i < count; ++i) {
                    gchar* name = gdk_atom_name(targets[i]);
                    found.emplace_back(name);
                    g_free(name);
                }
                g_free(targets);
            }
            names.set_value(found);
        });
        return names.get_future().get();
    };
    const auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    sh("printf 'text for the list' | xclip -selection clipboard");
    wait_for_clipboard("test \"$(xclip -selection clipboard -o 2>/dev/null)\" = 'text for the list'");
    ASSERT_TRUE(has(targets_on_ui(), "UTF8_STRING"));

    sh("printf '\\211PNG' | xclip -selection clipboard -target image/png");
    wait_for_clipboard("xclip -selection clipboard -target TARGETS -o 2>/dev/null | grep -qx image/png");
    auto about = window("about");
    ASSERT_TRUE(about->show());
    ASSERT_TRUE(about->set_focus());
    for (int i = 0; i < 50 && !about->is_focused().value(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::promise<void> idle;  // the renewal the focus asked for runs before this job
    app->post_to_ui([&] { idle.set_value(); });
    idle.get_future().get();
    const auto now = targets_on_ui();
    EXPECT_TRUE(has(now, "image/png"));
    EXPECT_FALSE(has(now, "UTF8_STRING"));
    ASSERT_TRUE(about->hide());
}

// The watch follows the owners only for the spans it is given, from a connection and a
// thread of its own: a wait wakes at the change, not at its deadline.
TEST(ShellClipboard, TheWatchWakesAWaitAtTheChangeAndFollowsOnlyItsSpans) {
    using std::chrono::steady_clock;
    const ClipboardMark since_start{0, 0};  // the server started after the mark: any change counts
    {
        linux_shell::ClipboardWatch watch;
        EXPECT_FALSE(watch.wait_taken_since(since_start, steady_clock::now() + std::chrono::milliseconds(200)));
        const auto deadline = steady_clock::now() + std::chrono::seconds(30);
        auto taken = std::async(std::launch::async, [&] { return watch.wait_taken_since(since_start, deadline); });
        // The span starts with the wait; the clipboard is taken until the wait sees it.
        for (int i = 0; i < 100 && taken.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready; ++i) {
            sh("printf 'taken %d' " + std::to_string(i) + " | xclip -selection clipboard");
        }
        ASSERT_EQ(taken.wait_for(std::chrono::seconds(40)), std::future_status::ready);
        EXPECT_TRUE(taken.get());
        EXPECT_LT(steady_clock::now(), deadline) << "the wait ran to its deadline";
    }
    {
        linux_shell::ClipboardWatch watch;
        watch.watch_until(steady_clock::now() + std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the span is over
        sh("printf 'taken after the span' | xclip -selection clipboard");
        wait_for_clipboard("test \"$(xclip -selection clipboard -o 2>/dev/null)\" = 'taken after the span'");
        EXPECT_FALSE(watch.wait_taken_since(since_start, steady_clock::now() + std::chrono::milliseconds(200)))
            << "a change outside every span was followed";
    }
}

TEST(ShellLoop, PostedJobsRunLaterOnTheUiThreadInOrder) {
    std::promise<std::vector<int>> done;
    auto order = std::make_shared<std::vector<int>>();
    // Both jobs are posted from one UI-thread job, so neither can run before the other is queued.
    app->post_to_ui([&, order] {
        app->post_to_ui([&, order] {
            app->post_to_ui([&, order] {
                order->push_back(3);
                done.set_value(*order);
            });
            order->push_back(1);
        });
        app->post_to_ui([order] { order->push_back(2); });
    });
    EXPECT_EQ(done.get_future().get(), (std::vector<int>{1, 2, 3}));
}

TEST(ShellTray, IconsNeedAnImageThatMatchesItsSize) {
    TrayIconSpec broken{{std::vector<std::uint8_t>(10), 4, 4}, Menu{}, nullptr, nullptr};
    EXPECT_FALSE(app->create_tray_icon(std::move(broken)));

    TrayIconSpec spec{{std::vector<std::uint8_t>(16 * 16 * 4, 0xff), 16, 16}, *app->create_menu({{"a", "A"}}),
                      [](const std::string&) {}, [] {}};
    auto icon = app->create_tray_icon(std::move(spec));
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_FALSE(app->create_menu({{"", "no id"}}));
}

TEST(ShellTray, ANewMenuIsWhatThePanelSees) {
    TrayIconSpec spec{{std::vector<std::uint8_t>(16 * 16 * 4, 0xff), 16, 16}, *app->create_menu({{"a", "First"}}),
                      [](const std::string&) {}, [] {}};
    auto icon = app->create_tray_icon(std::move(spec));
    ASSERT_TRUE(icon) << icon.error();
    ASSERT_TRUE((*icon)->set_menu(*app->create_menu({{"a", "Second A"}, {"b", "Second B"}})));
    // The menu reaches the bus on the UI thread's next turns.
    const std::vector<std::string> second{"Second A", "Second B"};
    std::vector<std::vector<std::string>> menus;
    const auto on_bus = [&](const std::vector<std::string>& labels) { return std::ranges::find(menus, labels) != menus.end(); };
    (void)eventually([&] {
        menus = exported_tray_menus();
        return on_bus(second);
    });
    EXPECT_TRUE(on_bus(second)) << "the menus on the bus: " << menu_labels(menus);
    EXPECT_FALSE(on_bus({"First"}))
        << "the first menu is gone; the menus on the bus: " << menu_labels(menus);
}

// What the test pages send back through the "echo" command: the calling window's label and
// the argument object as the page wrote it.
struct Echoes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, nlohmann::json>> received;

    using Match = std::function<bool(const nlohmann::json&)>;

    // Waits until some page of `label` sent an echo that `match` accepts.
    bool wait_for(const std::string& label, const Match& match) { return wait_for_count(label, match, 1); }

    // Waits until the pages of `label` sent at least `count` echoes that `match` accepts.
    bool wait_for_count(const std::string& label, const Match& match, std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return counted(label, match) >= count; });
    }

    std::size_t count(const std::string& label, const Match& match) {
        std::lock_guard lock(mutex);
        return counted(label, match);
    }

private:
    std::size_t counted(const std::string& label, const Match& match) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(received, [&](const auto& echo) { return echo.first == label && match(echo.second); }));
    }
};
Echoes echoes;

// Every page of the test's own front end: it tells when it listens, then echoes each event it receives.
constexpr std::string_view echo_page =
    "<!doctype html><html><head><script src=\"/echo.js\"></script></head><body>echo</body></html>";
constexpr std::string_view echo_script = R"JS(
const ipc = window.__ZARVI_IPC__;
const echo = (e) => ipc.invoke("echo", { event: e.event, payload: e.payload });
// A burst is echoed once, whole, in the order its events arrived.
let burst = [];
const collect = (e) => {
  if (!e.payload.done) return burst.push(e.payload);
  ipc.invoke("echo", { event: e.event, burst });
  burst = [];
};
// A paced stream is echoed as the number of its events and of the tasks that handled them
// (the events of one delivery are handled in one task). An event that asks for it keeps
// its task busy for that many milliseconds, as a page laying out a frame is.
let paced = { events: 0, tasks: 0, inTask: false };
const count = (e) => {
  if (e.payload.done) {
    ipc.invoke("echo", { event: e.event, events: paced.events, tasks: paced.tasks });
    paced = { events: 0, tasks: 0, inTask: false };
    return;
  }
  paced.events += 1;
  if (paced.inTask) return;
  paced.inTask = true;
  paced.tasks += 1;
  queueMicrotask(() => { paced.inTask = false; });
  for (const until = performance.now() + (e.payload.busy ?? 0); performance.now() < until;) {}
};
// Keeps the page busy inside the list of events that carries this one, for that many ms;
// tells when it starts, and when it was free again (the machine's clock, as Date.now()).
const busy = (e) => {
  ipc.invoke("echo", { busy_from: Date.now() });
  for (const until = performance.now() + e.payload; performance.now() < until;) {}
  ipc.invoke("echo", { busy_until: Date.now() });
};
// What the page saw, in order: its window's focus, the keys typed, a command's progress and
// its answer. "report-order" echoes it and starts again.
let order = [];
const focus = (e) => order.push("focus " + e.payload);
document.addEventListener("keydown", (e) => order.push("key " + e.key));
const progress = (e) => order.push("progress " + e.payload);
const report = () => {
  ipc.invoke("echo", { order });
  order = [];
};
const work = () => {
  if (ipc.window.label === "main") ipc.invoke("work", {}).then(() => order.push("answer"));
};
// The page's height as it lays itself out, with the event's tag.
const height = (e) => ipc.invoke("echo", { tag: e.payload, height: window.innerHeight });
Promise.all([ipc.listen("report-height", height), ipc.listen("main-show", echo), ipc.listen("settings-changed", echo), ipc.listen("burst", collect),
             ipc.listen("paced", count), ipc.listen("busy", busy), ipc.listen("zarvi://window-focus", focus),
             ipc.listen("progress", progress), ipc.listen("report-order", report), ipc.listen("start-work", work)])
  .then(() => ipc.invoke("echo", { listening: true }));
)JS";

std::vector<std::uint8_t> brotli(std::string_view plain) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
    std::size_t size = out.size();
    const bool done = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                            plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()),
                                            &size, out.data());
    if (!done) std::abort();
    out.resize(size);
    return out;
}

const EmbeddedAssetTable& echo_assets() {
    static const std::vector<std::uint8_t> page = brotli(echo_page);
    static const std::vector<std::uint8_t> script = brotli(echo_script);
    static const std::array<EmbeddedAsset, 2> entries{
        EmbeddedAsset{"/index.html", "text/html", page, echo_page.size()},
        EmbeddedAsset{"/echo.js", "text/javascript", script, echo_script.size()},
    };
    static const std::array<std::string_view, 2> keys{entries[0].key, entries[1].key};
    static const std::vector<std::uint16_t> slots = lay_out_asset_slots(keys);
    static const EmbeddedAssetTable table{entries, slots, {}};
    return table;
}

bool is_listening(const nlohmann::json& args) { return args.value("listening", false); }

// The WebKit web processes this process started, by pid.
std::vector<int> web_processes() {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        // The kernel keeps the first 15 characters of a process's name.
        if (parent == ::getpid() && state != 'Z' && stat.substr(open + 1, close - open - 1) == "WebKitWebProces") {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Waits until this process has `count` web processes; answers the last count seen.
std::size_t wait_for_web_processes(std::size_t count) {
    std::size_t seen = 0;
    (void)eventually([&] { return (seen = web_processes().size()) == count; });
    return seen;
}

TEST(ShellEvents, EmittingReachesEveryLoadedPageWithItsPayload) {
    ASSERT_TRUE(echoes.wait_for("main", is_listening)) << "the main page loads at start";
    // Every page loads at start, hidden; from then on it receives the broadcasts too.
    auto settings = window("settings");
    ASSERT_TRUE(settings->show());
    ASSERT_TRUE(echoes.wait_for("settings", is_listening));

    ASSERT_TRUE(app->emit("main-show", "  line one\n\"quoted\" 译文  "));
    ASSERT_TRUE(app->emit("settings-changed", nlohmann::ordered_json{{"theme", "light"}, {"bad utf-8", std::string("\xff\xfe")}}));
    for (const std::string label : {"main", "settings"}) {
        EXPECT_TRUE(echoes.wait_for(label, [](const nlohmann::json& args) {
            return args.value("event", "") == "main-show" && args["payload"] == "  line one\n\"quoted\" 译文  ";
        })) << label << ": the text arrives exactly as sent";
        EXPECT_TRUE(echoes.wait_for(label, [](const nlohmann::json& args) {
            return args.value("event", "") == "settings-changed" && args["payload"].value("theme", "") == "light" &&
                   args["payload"].contains("bad utf-8");
        })) << label << ": a payload with invalid UTF-8 still arrives";
    }
    ASSERT_TRUE(settings->hide());
}

// Waits until the UI thread has laid out and painted the shown window with this title once
// more: a new size of its view reached the web process before any event sent after this.
void wait_for_painted_frame(const std::string& title) {
    std::promise<void> painted;
    app->post_to_ui([&] {
        GtkWidget* found = mapped_window(title);
        if (found == nullptr) {
            painted.set_value();
            return;
        }
        // A tick comes before each frame's layout and paint: the second follows a whole frame.
        struct Ticks {
            std::promise<void>* painted;
            int seen = 0;
        };
        gtk_widget_add_tick_callback(
            found,
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                auto* ticks = static_cast<Ticks*>(data);
                if (++ticks->seen < 2) return G_SOURCE_CONTINUE;
                ticks->painted->set_value();
                return G_SOURCE_REMOVE;
            },
            new Ticks{&painted}, [](gpointer data) { delete static_cast<Ticks*>(data); });
    });
    painted.get_future().wait();
}

// A page laid out taller than its window keeps its height while the window grows up to
// it, and is as tall as the window again once let go.
TEST(ShellWindows, APageTallerThanItsWindowKeepsItsHeightWhileTheWindowGrows) {
    ASSERT_TRUE(echoes.wait_for("main", is_listening));
    auto main = window("main");
    ASSERT_TRUE(main->show());
    ASSERT_TRUE(becomes_mapped("Zarvi Translator"));
    int asked = 0;
    auto page_height = [&]() -> int {
        const std::string tag = "height " + std::to_string(++asked);
        EXPECT_TRUE(app->emit("report-height", tag));
        const auto tagged = [&](const nlohmann::json& args) { return args.value("tag", "") == tag; };
        EXPECT_TRUE(echoes.wait_for("main", tagged));
        std::lock_guard lock(echoes.mutex);
        for (const auto& [from, args] : echoes.received) {
            if (from == "main" && tagged(args)) return args.value("height", 0);
        }
        return 0;
    };
    auto settled = [&](int height) {
        (void)eventually([&] { return page_height() == height; });
        return page_height();
    };
    auto window_height_becomes = [&](std::uint32_t height) {
        (void)eventually([&] { return main->inner_size().value().height == height; });
        return main->inner_size().value().height;
    };

    ASSERT_TRUE(main->set_inner_size_logical(600, 300));
    EXPECT_EQ(window_height_becomes(300), 300u);
    EXPECT_EQ(settled(300), 300);
    ASSERT_TRUE(main->set_page_height(700.4));
    EXPECT_EQ(settled(700), 700);
    EXPECT_EQ(main->inner_size().value().height, 300u) << "the window keeps its own height";

    ASSERT_TRUE(main->set_inner_size_logical(600, 500));
    EXPECT_EQ(window_height_becomes(500), 500u);
    wait_for_painted_frame("Zarvi Translator");
    EXPECT_EQ(page_height(), 700) << "growing the window up to the page changes nothing of the page";

    ASSERT_TRUE(main->set_inner_size_logical(600, 760));
    EXPECT_EQ(window_height_becomes(760), 760u);
    EXPECT_EQ(settled(760), 760) << "a window taller than the page takes the page along";

    ASSERT_TRUE(main->set_page_height(std::nullopt));
    ASSERT_TRUE(main->set_inner_size_logical(600, 400));
    EXPECT_EQ(window_height_becomes(400), 400u);
    EXPECT_EQ(settled(400), 400) << "as tall as the window again";
    EXPECT_FALSE(main->set_page_height(0));
    ASSERT_TRUE(main->hide());
}

TEST(ShellEvents, ABurstArrivesWholeAndInTheOrderOfTheEmitCalls) {
    ASSERT_TRUE(echoes.wait_for("main", is_listening));
    constexpr int per_thread = 1500;
    // Two workers at once, each in its own order; then one from the UI thread, which comes
    // after everything the workers had emitted before it.
    auto emit_all = [](const std::string& from) {
        for (int n = 0; n < per_thread; ++n) ASSERT_TRUE(app->emit("burst", nlohmann::ordered_json{{"from", from}, {"n", n}}));
    };
    std::thread first(emit_all, "first");
    std::thread second(emit_all, "second");
    first.join();
    second.join();
    std::promise<bool> from_ui;
    app->post_to_ui([&from_ui] { from_ui.set_value(app->emit("burst", nlohmann::ordered_json{{"from", "ui"}, {"n", 0}}).has_value()); });
    ASSERT_TRUE(from_ui.get_future().get());
    ASSERT_TRUE(app->emit("burst", nlohmann::ordered_json{{"done", true}}));

    nlohmann::json burst;
    ASSERT_TRUE(echoes.wait_for("main", [&burst](const nlohmann::json& args) {
        if (!args.contains("burst")) return false;
        burst = args["burst"];
        return true;
    }));
    ASSERT_EQ(burst.size(), 2 * per_thread + 1);
    std::map<std::string, int> next;
    for (const auto& event : burst) {
        const std::string from = event["from"];
        EXPECT_EQ(event["n"], next[from]++) << from;
    }
    EXPECT_EQ(next["first"], per_thread);
    EXPECT_EQ(next["second"], per_thread);
    EXPECT_EQ(burst.back()["from"], "ui");
}

// Events that come faster than a page takes them reach it together: what arrives while
// the page is busy goes as one delivery, not one each. A page whose window is hidden, and
// so draws no frames, still gets them all (a stream into a hidden main window).
TEST(ShellEventPacing, AStreamReachesABusyPageTogetherAndAHiddenPageToo) {
    auto permissions = window("permissions");  // shown by no other case
    ASSERT_TRUE(permissions->show());
    ASSERT_TRUE(echoes.wait_for("permissions", is_listening));
    ASSERT_TRUE(echoes.wait_for("main", is_listening));
    constexpr int events = 100;
    for (int n = 0; n < events; ++n) {
        ASSERT_TRUE(app->emit("paced", nlohmann::ordered_json{{"n", n}, {"busy", 10}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(app->emit("paced", nlohmann::ordered_json{{"done", true}}));
    for (const std::string label : {"permissions", "main"}) {
        nlohmann::json counts;
        ASSERT_TRUE(echoes.wait_for(label, [&counts](const nlohmann::json& args) {
            if (args.value("event", "") != "paced") return false;
            counts = args;
            return true;
        })) << label;
        EXPECT_EQ(counts["events"], events) << label;
        // 200 ms of events take some 20 deliveries of 10 ms each; one each would be 100.
        EXPECT_LE(counts["tasks"].get<int>(), events / 3) << label;
    }
    ASSERT_TRUE(permissions->hide());
}

// Every page shares the main page's web process, and a page once loaded stays: shown,
// hidden and shown again, it loads once and gets the broadcasts while hidden.
TEST(ShellPages, EveryPageSharesOneProcessAndStaysOnceLoaded) {
    ASSERT_TRUE(echoes.wait_for("main", is_listening));
    auto about = window("about");
    for (int show = 1; show <= 2; ++show) {
        ASSERT_TRUE(about->show());
        ASSERT_TRUE(echoes.wait_for("about", is_listening)) << "show " << show;
        ASSERT_TRUE(about->hide());
        const std::string text = "hidden after show " + std::to_string(show);
        ASSERT_TRUE(app->emit("main-show", text));
        EXPECT_TRUE(echoes.wait_for("about", [&](const nlohmann::json& args) { return args.contains("payload") && args["payload"] == text; }))
            << "show " << show << ": the hidden page gets the broadcasts";
    }
    EXPECT_EQ(echoes.count("about", is_listening), 1U) << "loaded once";
    EXPECT_EQ(web_processes().size(), 1U) << "one web process for every page";
}

// The order one page saw, as "report-order" echoes it.
std::vector<std::string> reported_order(const std::string& label) {
    const std::size_t before = echoes.count(label, [](const nlohmann::json& args) { return args.contains("order"); });
    EXPECT_TRUE(app->emit("report-order", nullptr));
    std::vector<std::string> order;
    EXPECT_TRUE(echoes.wait_for_count(label, [](const nlohmann::json& args) { return args.contains("order"); }, before + 1));
    std::lock_guard lock(echoes.mutex);
    std::size_t seen = 0;
    for (const auto& [from, args] : echoes.received) {
        if (from == label && args.contains("order") && ++seen == before + 1) order = args["order"].get<std::vector<std::string>>();
    }
    return order;
}

// When the UI thread next sees a key pressed on the shown window with this title, on the
// machine's clock in milliseconds (as the page's Date.now()): the web view hands the key to
// its page right after.
class KeySeen {
public:
    explicit KeySeen(const std::string& title) {
        std::promise<void> connected;
        app->post_to_ui([&] {
            window_ = mapped_window(title);
            if (window_ != nullptr) handler_ = g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
            connected.set_value();
        });
        connected.get_future().wait();
    }
    ~KeySeen() {
        std::promise<void> gone;
        app->post_to_ui([&] {
            if (handler_ != 0) g_signal_handler_disconnect(window_, handler_);
            gone.set_value();
        });
        gone.get_future().wait();
    }
    KeySeen(const KeySeen&) = delete;
    KeySeen& operator=(const KeySeen&) = delete;

    [[nodiscard]] std::optional<std::int64_t> at() const {
        const std::int64_t seen = at_;
        return seen == 0 ? std::nullopt : std::optional(seen);
    }

private:
    static gboolean on_key(GtkWidget*, GdkEvent*, gpointer self) {
        auto* seen = static_cast<KeySeen*>(self);
        if (seen->at_ == 0) {
            seen->at_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        }
        return FALSE;
    }

    GtkWidget* window_ = nullptr;
    gulong handler_ = 0;
    std::atomic<std::int64_t> at_{0};
};

// The window's focus reaches its page before the keys typed after it, even while the page
// is busy with a list of events and more wait behind it: the page focuses its text box on
// that event, and a key ahead of it would be lost. The focus comes once the page has begun
// that list (before, it would join the list), and the key while the page is still busy (after,
// the focus would be first anyway): a round where the key came later (a busy machine) is
// tried again with a page busy twice as long.
TEST(ShellEvents, TheFocusReachesABusyPageBeforeTheKeysTypedAfterIt) {
    ASSERT_TRUE(echoes.wait_for("main", is_listening));
    auto main = window("main");
    ASSERT_TRUE(main->show());
    const auto busy_ended = [](const nlohmann::json& args) { return args.contains("busy_until"); };
    bool conclusive = false;
    for (int busy_ms = 3000; !conclusive && busy_ms <= 24000; busy_ms *= 2) {
        SCOPED_TRACE("the page busy for " + std::to_string(busy_ms) + " ms");
        (void)reported_order("main");  // what earlier cases and rounds left
        sh("xdotool windowfocus --sync $(xdotool search --maxdepth 0 --name '')");  // the root: no window has it
        ASSERT_TRUE(eventually([&] { return !main->is_focused().value(); }));
        (void)reported_order("main");

        const auto busy_began = [](const nlohmann::json& args) { return args.contains("busy_from"); };
        const std::size_t busy_before = echoes.count("main", busy_ended);
        const std::size_t began_before = echoes.count("main", busy_began);
        ASSERT_TRUE(app->emit("busy", busy_ms));
        ASSERT_TRUE(echoes.wait_for_count("main", busy_began, began_before + 1)) << "the page began the busy list";
        ASSERT_TRUE(app->emit("main-show", "waits behind the busy list"));
        ASSERT_TRUE(main->set_focus());
        ASSERT_TRUE(eventually([&] { return main->is_focused().value(); }));
        std::optional<std::int64_t> key_seen;
        {
            const KeySeen seen("Zarvi Translator");
            sh("xdotool key --clearmodifiers q");
            ASSERT_TRUE(eventually([&] { return (key_seen = seen.at()).has_value(); })) << "the window got the key";
        }
        std::vector<std::string> order;
        ASSERT_TRUE(eventually([&] {
            auto more = reported_order("main");
            order.insert(order.end(), more.begin(), more.end());
            return std::ranges::find(order, "key q") != order.end();
        })) << "the key reached the page";
        ASSERT_TRUE(echoes.wait_for_count("main", busy_ended, busy_before + 1));
        std::int64_t busy_until = 0;
        {
            std::lock_guard lock(echoes.mutex);
            for (const auto& [from, args] : echoes.received) {
                if (from == "main" && busy_ended(args)) busy_until = args["busy_until"].get<std::int64_t>();
            }
        }
        std::string seen;
        for (const auto& one : order) seen += one + "; ";
        // The key went to the page's process with time to spare before the page was free.
        conclusive = *key_seen + 100 < busy_until;
        if (!conclusive) {
            std::printf("the key came %lld ms after the page was free: once more, busier\n",
                        static_cast<long long>(*key_seen - busy_until));
            std::fflush(stdout);
            continue;
        }
        EXPECT_LT(std::ranges::find(order, "focus true"), std::ranges::find(order, "key q"))
            << "the focus first, " << busy_until - *key_seen << " ms before the page was free: " << seen;
    }
    EXPECT_TRUE(conclusive) << "never a key while the page was busy";
    ASSERT_TRUE(main->hide());
}

// A command that sends events before its answer: the page sees every one of them before the
// answer, though it was busy when they came (they waited behind the list it ran).
TEST(ShellEvents, EventsSentBeforeAnAnswerReachThePageBeforeIt) {
    ASSERT_TRUE(echoes.wait_for("main", is_listening));
    (void)reported_order("main");
    ASSERT_TRUE(app->emit("start-work", nullptr));
    std::vector<std::string> order;
    (void)eventually([&] {
        for (std::string& seen : reported_order("main")) {
            if (!seen.starts_with("focus")) order.push_back(std::move(seen));  // the window's own
        }
        return std::ranges::find(order, "answer") != order.end();
    });
    EXPECT_EQ(order, (std::vector<std::string>{"progress 1", "progress 2", "progress 3", "answer"}));
}

// The shared web process ended from outside, by its id: every loaded page loads again, and
// every window then shows a working page, also those whose page had never loaded.
TEST(ShellPages, EveryPageLoadsAgainAfterTheWebProcessWasKilled) {
    ASSERT_TRUE(echoes.wait_for("main", is_listening));
    const auto processes = web_processes();
    ASSERT_EQ(processes.size(), 1U);
    const std::vector<std::string> labels = {"main", "settings", "history", "logs", "about", "permissions"};
    std::map<std::string, std::size_t> loads;
    for (const auto& label : labels) loads[label] = echoes.count(label, is_listening);
    ASSERT_EQ(::kill(processes.front(), SIGKILL), 0);
    for (const auto& label : labels) {
        if (loads[label] > 0) {
            EXPECT_TRUE(echoes.wait_for_count(label, is_listening, loads[label] + 1)) << label << " loads again";
        }
    }
    for (const auto& label : labels) {
        auto shown = window(label);
        ASSERT_TRUE(shown->show());
        EXPECT_TRUE(echoes.wait_for(label, is_listening)) << label;
        const std::string text = "after the kill, " + label;
        ASSERT_TRUE(app->emit("main-show", text));
        EXPECT_TRUE(echoes.wait_for(label, [&](const nlohmann::json& args) { return args.contains("payload") && args["payload"] == text; }))
            << label << ": a working page";
        ASSERT_TRUE(shown->hide());
    }
    EXPECT_EQ(wait_for_web_processes(1), 1U) << "one new process for every page";
}

// Every page loads at start while its window stays hidden; no case needs to show a window for
// its page. The order of the loads is not checked here: the cases before this one show windows
// from the suite's first moments, and a window shown before its turn loads its page at once
// (the tray suite checks the order at a start of the program).
TEST(ShellPagesAtStart, EveryPageLoadsHiddenOnceTheMainPageHasLoaded) {
    const std::vector<std::string> labels = {"main", "settings", "history", "logs", "about", "permissions"};
    for (const auto& label : labels) EXPECT_TRUE(echoes.wait_for(label, is_listening)) << label;
}

// The draws of one window, counted on the UI thread: every frame of the window, and those of
// them that its web view drew as WebKit draws it (not the stand-in frame that may come first).
struct ViewDraws {
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    int frames_before_webkit = -1;  // the frames drawn when WebKit first drew, -1 until then

    static gboolean on_frame(GtkWidget*, cairo_t*, gpointer data) {
        auto* draws = static_cast<ViewDraws*>(data);
        std::lock_guard lock(draws->mutex);
        ++draws->frames;
        return FALSE;
    }
    static gboolean on_webkit_draw(GtkWidget*, cairo_t*, gpointer data) {
        auto* draws = static_cast<ViewDraws*>(data);
        {
            std::lock_guard lock(draws->mutex);
            if (draws->frames_before_webkit < 0) draws->frames_before_webkit = draws->frames;
        }
        draws->changed.notify_all();
        return FALSE;
    }
};

// The web view inside a widget, found by its type's name.
GtkWidget* web_view_in(GtkWidget* widget) {
    if (std::string_view(G_OBJECT_TYPE_NAME(widget)) == "WebKitWebView") return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* it = children; it != nullptr && found == nullptr; it = it->next) found = web_view_in(GTK_WIDGET(it->data));
    g_list_free(children);
    return found;
}

// A show whose first frame is the stand-in (after a hide longer than WebKit keeps its copy
// of the page) is drawn as WebKit draws it soon after, even while the web process cannot
// paint the page: a window does not stay on its stand-in.
TEST(ShellPagesAtStart, AStandInFrameGivesWayToTheViewsOwnDrawThoughThePageCannotPaint) {
    ASSERT_TRUE(echoes.wait_for("logs", is_listening));
    auto logs = window("logs");
    ASSERT_TRUE(logs->show());
    ASSERT_TRUE(logs->hide());
    // The hide's length is what this case is about: past the time WebKit keeps its copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ViewDraws draws;
    std::promise<GtkWidget*> found;
    app->post_to_ui([&] {
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* view = nullptr;
        for (GList* it = windows; it != nullptr && view == nullptr; it = it->next) {
            const char* name = gtk_window_get_title(GTK_WINDOW(it->data));
            if (name != nullptr && std::string_view(name) == "应用日志") {
                view = web_view_in(GTK_WIDGET(it->data));
                if (view != nullptr) {
                    g_signal_connect(gtk_widget_get_parent(view), "draw", G_CALLBACK(ViewDraws::on_frame), &draws);
                    g_signal_connect_after(view, "draw", G_CALLBACK(ViewDraws::on_webkit_draw), &draws);
                }
            }
        }
        g_list_free(windows);
        found.set_value(view);
    });
    GtkWidget* view = found.get_future().get();
    ASSERT_NE(view, nullptr);
    const auto processes = web_processes();
    ASSERT_EQ(processes.size(), 1U);
    ASSERT_EQ(::kill(processes.front(), SIGSTOP), 0);
    ASSERT_TRUE(logs->show());
    bool drawn = false;
    {
        std::unique_lock lock(draws.mutex);
        drawn = draws.changed.wait_for(lock, std::chrono::seconds(10), [&] { return draws.frames_before_webkit >= 0; });
    }
    ::kill(processes.front(), SIGCONT);
    std::promise<void> disconnected;
    app->post_to_ui([&] {
        g_signal_handlers_disconnect_by_data(gtk_widget_get_parent(view), &draws);
        g_signal_handlers_disconnect_by_data(view, &draws);
        disconnected.set_value();
    });
    disconnected.get_future().wait();
    ASSERT_TRUE(logs->hide());
    EXPECT_TRUE(drawn) << "the view drew as WebKit draws it";
    EXPECT_GE(draws.frames_before_webkit, 2) << "after the stand-in frame";
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// What the hook has said of its grab of Alt+Space. The hook's thread never ends, so this
// outlives the case that starts it.
struct GrabReports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AltSpaceGrab> seen;
    std::size_t presses = 0;  // key presses the hook has seen

    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(15), [&] { return seen.size() >= count; });
    }
    bool wait_for_presses(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(15), [&] { return presses >= count; });
    }
    std::size_t presses_seen() {
        std::lock_guard lock(mutex);
        return presses;
    }
    std::vector<AltSpaceGrab> copy() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// The shell's keyboard hook, started once for the process on a thread of its own, which
// never ends: it reports to the returned record.
std::shared_ptr<GrabReports> start_hook() {
    static std::shared_ptr<GrabReports> started;
    if (started) return started;
    auto reports = started = std::make_shared<GrabReports>();
    std::thread([reports] {
        (void)app->keyboard_hook().run(
            [reports](const InputEvent& event) {
                if (event.kind == InputKind::key_press) {
                    {
                        std::lock_guard lock(reports->mutex);
                        ++reports->presses;
                    }
                    reports->changed.notify_all();
                }
                return std::optional(event);
            },
            [reports](AltSpaceGrab grab) {
                {
                    std::lock_guard lock(reports->mutex);
                    reports->seen.push_back(grab);
                }
                reports->changed.notify_all();
            });
    }).detach();
    return reports;
}

// Another client holds Alt+Space while Xlib's one error handler of the process keeps being
// swapped for one that swallows everything, as GDK's error traps do on the UI thread. The
// hook tries the grab again at every change of the keyboard mapping: each try must still
// see the other client's hold, and the grab is ours only once that client lets go.
TEST(ShellKeyboardHook, AnAltSpaceHeldElsewhereIsSeenWhileAnotherThreadSwapsTheErrorHandler) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const ::Window root = DefaultRootWindow(other);
    const KeyCode space = XKeysymToKeycode(other, XK_space);
    XGrabKey(other, space, Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    std::jthread swapper([](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            const XErrorHandler before = XSetErrorHandler(ignore_x_errors);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            XSetErrorHandler(before);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });

    auto reports = start_hook();
    ASSERT_TRUE(reports->wait_for(1));

    // Space's own mapping written back unchanged: a MappingNotify for every client.
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(other, space, 1, &per_code);
    ASSERT_NE(syms, nullptr);
    for (int i = 0; i < 30; ++i) {
        XChangeKeyboardMapping(other, space, per_code, syms, 1);
        XSync(other, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    XFree(syms);
    // The hook answers the mapping changes and records the keys in one loop, each turn the
    // keys first and then every change the server had sent by then. Every change was sent
    // before a key typed now: once the hook has seen such a key, and then a key typed after
    // that, it has answered every change.
    for (int key = 0; key < 2; ++key) {
        const std::size_t before = reports->presses_seen();
        sh("xdotool key shift");
        ASSERT_TRUE(reports->wait_for_presses(before + 1)) << "the hook sees the keys";
    }
    swapper.request_stop();
    swapper.join();
    EXPECT_EQ(reports->copy(), std::vector{AltSpaceGrab::held_elsewhere});

    XUngrabKey(other, space, Mod1Mask, root);
    XCloseDisplay(other);
    ASSERT_TRUE(reports->wait_for(2)) << "the grab is tried again every few seconds";
    EXPECT_EQ(reports->copy(), (std::vector{AltSpaceGrab::held_elsewhere, AltSpaceGrab::ours}));
}

// A key typed into a window that takes no keys reaches no client, and the server writes
// what it recorded of a key only as it writes to some client. The typing client here sends
// its keys and then stays silent, as a keyboard does, and nothing else asks the server for
// anything: the hook still hears of each press.
TEST(ShellKeyboardHook, SeesAKeyThatNoClientTakes) {
    auto reports = start_hook();
    // Running once it has seen a key typed by a client that ends (which flushes the server).
    for (int tries = 0; reports->presses_seen() == 0 && tries < 150; ++tries) {
        sh("xdotool key shift");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(reports->presses_seen(), 0U) << "the hook runs";
    Display* typist = XOpenDisplay(nullptr);
    ASSERT_NE(typist, nullptr);
    const ::Window root = DefaultRootWindow(typist);
    const ::Window deaf = XCreateSimpleWindow(typist, root, 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(typist, deaf);
    XSync(typist, False);
    XSetInputFocus(typist, deaf, RevertToPointerRoot, CurrentTime);
    XSync(typist, False);
    // Not a modifier: a change of the keyboard's state would be news for every client that
    // follows it (GTK does), and that news would flush the server.
    const KeyCode key = XKeysymToKeycode(typist, XK_x);
    for (int press = 0; press < 3; ++press) {
        const std::size_t before = reports->presses_seen();
        XTestFakeKeyEvent(typist, key, True, CurrentTime);
        XTestFakeKeyEvent(typist, key, False, CurrentTime);
        XFlush(typist);
        EXPECT_TRUE(reports->wait_for_presses(before + 1)) << "press " << press << " seen while its typist is silent";
    }
    XDestroyWindow(typist, deaf);
    XCloseDisplay(typist);
}

}  // namespace
}  // namespace zarvi::platform

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    using namespace zarvi::platform;
    static const AppContext context = build_app_context(echo_assets(), {});
    ShellHooks hooks;
    hooks.setup = [](const AppHandle& handle) {
        app = handle;
        std::thread([] {
            const int result = RUN_ALL_TESTS();
            app->exit(result);
        }).detach();
    };
    hooks.on_window_event = [](const AppHandle&, zarvi::platform::Window& w, WindowEvent& event) {
        if (event.kind == WindowEventKind::close_requested) {
            (void)w.hide();
            event.prevent_close = true;
        }
    };
    hooks.dispatch = [](CommandMessage message) {
        if (message.name == "work") {
            // As a download does: a first event the page is kept busy with, its progress, and
            // the answer, from a worker thread, the events in order before the answer.
            std::thread([message = std::move(message)] {
                (void)app->emit("busy", 500);
                // The UI thread has handed that event to the pages (its flush was posted
                // first) before the progress is queued: the page is busy with it meanwhile.
                std::promise<void> flushed;
                app->post_to_ui([&flushed] { flushed.set_value(); });
                flushed.get_future().wait();
                for (int n = 1; n <= 3; ++n) (void)app->emit("progress", n);
                message.respond(CommandReply::success(nullptr));
            }).detach();
            return true;
        }
        if (message.name != "echo") return false;
        {
            std::lock_guard lock(echoes.mutex);
            echoes.received.emplace_back(message.window->label(), nlohmann::json::parse(message.args_json, nullptr, false));
        }
        echoes.changed.notify_all();
        message.respond(CommandReply::success(nullptr));
        return true;
    };
    return run_desktop_shell(std::move(hooks), context, {});
}
