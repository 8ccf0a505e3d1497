#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvi::platform {

// When a window's page loads. Every window exists from the start, hidden, but a page
// costs the web process a copy of the front end: only the main page loads before anyone
// asks for it.
enum class PageLoad {
    at_start,       // as soon as its window exists, and kept (the main page)
    on_first_show,  // when its window is shown or about to be (prepare), and released
                    // once it has stayed hidden a while, unless it holds work a reload
                    // would lose (it loads again on the next show)
};

// Which window's page loads when. Every page loads at the latest when its window is
// shown. With `everything_at_start` (test automation, which drives all six pages) all
// load at once and stay.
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
    // The window with this label is being shown: loads its page unless it is loaded.
    void shown(std::string_view label);
    // The window with this label may be shown soon: loads its page unless it is loaded, as
    // its show would.
    void prepare(std::string_view label);
    // The window with this label has stayed hidden a while: true when its page is to be
    // released now (a page loaded on show, outside automation), which counts as not loaded
    // from then on. The shell unloads it.
    bool release(std::string_view label);
    // Whether the page of this window has been loaded (or is loading) and not released.
    [[nodiscard]] bool loaded(std::string_view label) const;
    // Whether this window's page may be released (loaded on show, outside automation). The
    // shell gives such a page a web process of its own and ends that process on release:
    // what a page used stays in its process's allocators after the page has gone.
    [[nodiscard]] bool releasable(std::string_view label) const;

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
