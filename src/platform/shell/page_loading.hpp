#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvi::platform {

// When a window's page loads. Every window exists from the start, hidden, but a page
// costs the web process a copy of the front end: only the main page loads before anyone
// asks for it. Once loaded, a page stays for the life of the program, with its state.
enum class PageLoad {
    at_start,       // as soon as its window exists (the main page)
    on_first_show,  // when its window is first shown or about to be (prepare)
};

// Which window's page loads when. Every page loads at the latest when its window is
// shown, and once only.
class PageLoading {
public:
    struct Page {
        std::string label;
        PageLoad when = PageLoad::on_first_show;
    };
    using Load = std::function<void(std::string_view label)>;

    PageLoading(std::vector<Page> pages, Load load);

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
    // Whether the page of this window has been loaded (or is loading).
    [[nodiscard]] bool loaded(std::string_view label) const;

private:
    struct Entry {
        Page page;
        bool loaded = false;
    };
    void load(Entry& entry);

    std::vector<Entry> entries_;
    Load load_;
};

}  // namespace zarvi::platform
