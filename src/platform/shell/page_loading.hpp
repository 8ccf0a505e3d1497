#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvi::platform {

// When a window's page loads. Every window exists from the start, hidden, but a page
// costs the web process a copy of the front end: only the pages worth their memory load
// before anyone asks for them.
enum class PageLoad {
    at_start,       // as soon as its window exists (the main page)
    when_idle,      // once the program is idle after start-up, one page at a time, so that
                    // the first show finds it painted-ready (the tray's windows)
    on_first_show,  // when its window is shown for the first time
};

// Which window's page loads when. Every page loads once, at the latest when its window
// is first shown. With `everything_at_start` (test automation, which drives all six
// pages) all load at once.
class PageLoading {
public:
    struct Page {
        std::string label;
        PageLoad when = PageLoad::on_first_show;
    };
    using Load = std::function<void(std::string_view label)>;

    PageLoading(std::vector<Page> pages, bool everything_at_start, Load load);

    // Loads the pages due at start, in the order of the table.
    void start();
    // The window with this label now exists: loads its page at once if it is due at start.
    // A shell that builds its windows one by one calls this after each, so that the main
    // page starts loading (and the web process starting) before the other windows are built.
    void created(std::string_view label);
    // The window with this label is being shown: loads its page unless it has loaded.
    void shown(std::string_view label);
    // The program is idle: loads the next page due when idle that has not loaded yet, in
    // the order of the table. False when none is left.
    bool idle();
    // Whether the page of this window has been loaded (or is loading).
    [[nodiscard]] bool loaded(std::string_view label) const;

private:
    struct Entry {
        Page page;
        bool loaded = false;
    };
    void load(Entry& entry);

    std::vector<Entry> entries_;
    bool everything_at_start_;
    Load load_;
};

}  // namespace zarvi::platform
