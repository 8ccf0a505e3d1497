#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvi::platform {

// When each window's page loads. Every window exists from the start, hidden, but a page
// costs the web process a copy of the front end; so only the main window's page loads at
// start and every other page loads when its window is shown for the first time. With
// `everything_at_start` (test automation, which drives all six pages) all load at once.
class PageLoading {
public:
    using Load = std::function<void(std::string_view label)>;

    PageLoading(std::vector<std::string> labels, bool everything_at_start, Load load);

    // Loads the pages due at start, in the order of the labels.
    void start();
    // The window with this label now exists: loads its page at once if it is due at start.
    // A shell that builds its windows one by one calls this after each, so that the main
    // page starts loading (and the web process starting) before the other windows are built.
    void created(std::string_view label);
    // The window with this label is being shown: loads its page unless it has loaded.
    void shown(std::string_view label);
    // Whether the page of this window has been loaded (or is loading).
    [[nodiscard]] bool loaded(std::string_view label) const;

    static constexpr std::string_view first_page = "main";

private:
    struct Page {
        std::string label;
        bool loaded = false;
    };
    void load(Page& page);

    std::vector<Page> pages_;
    bool everything_at_start_;
    Load load_;
};

}  // namespace zarvi::platform
