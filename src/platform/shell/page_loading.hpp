#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvi::platform {

// When a window's page loads. Every window exists from the start, hidden, and every page
// loads while its window is still hidden, so that no first show waits for a page; once
// loaded, a page stays for the life of the program, with its state.
enum class PageLoad {
    at_start,     // as soon as its window exists (the main page)
    after_start,  // once the pages due at start have loaded and the start-up has ended
};

// Which window's page loads when. The pages due at start load first, on their own; the
// others follow one at a time, in the order of the table, each once the one before has
// loaded, so that the pages loading behind it do not slow the main page's first answers
// (the pages share one web process). A window shown before its page loaded loads it at once.
class PageLoading {
public:
    struct Page {
        std::string label;
        PageLoad when = PageLoad::after_start;
    };
    using Load = std::function<void(std::string_view label)>;

    PageLoading(std::vector<Page> pages, Load load);

    // The window with this label now exists: loads its page at once if it is due at start.
    // A shell that builds its windows one by one calls this after each, so that the main
    // page starts loading (and the web process starting) before the other windows are built.
    void created(std::string_view label);
    // The page of this window has finished loading (or failed to).
    void finished(std::string_view label);
    // The start-up has ended (the program's own start-up work, the first window shown).
    void start_ended();
    // The window with this label is about to be shown: loads its page unless it is loaded.
    void shown(std::string_view label);
    // Whether the page of this window has been loaded (or is loading).
    [[nodiscard]] bool loaded(std::string_view label) const;

private:
    struct Entry {
        Page page;
        bool loaded = false;    // asked to load
        bool finished = false;  // its first load has finished
    };
    void load(Entry& entry);
    // Loads the next page due after start, when its turn has come.
    void load_next();

    std::vector<Entry> entries_;
    Load load_;
    bool start_ended_ = false;
};

}  // namespace zarvi::platform
