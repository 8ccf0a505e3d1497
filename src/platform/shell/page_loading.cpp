/*
 * Picks the moment each page loads from two flags per entry: loaded once asked for, finished once
 * reported back. However a load comes about, it goes through load, which passes the page's label
 * to the callback a single time. Reports of a finished page and of the ended start-up both lead to
 * load_next, which starts at most one further page. Nothing here locks, so the calls belong on one
 * thread.
 */
#include "platform/shell/page_loading.hpp"

#include <algorithm>
#include <utility>

namespace zarvi::platform {

PageLoading::PageLoading(std::vector<Page> pages, Load load) : load_(std::move(load)) {
    entries_.reserve(pages.size());
    for (Page& page : pages) entries_.push_back({std::move(page)});
}

void PageLoading::created(std::string_view label) {
    for (Entry& entry : entries_) {
        if (entry.page.label == label && entry.page.when == PageLoad::at_start) load(entry);
    }
}

void PageLoading::finished(std::string_view label) {
    for (Entry& entry : entries_) {
        // A report for a page not asked for yet is ignored, so finished implies loaded.
        if (entry.page.label == label && entry.loaded) entry.finished = true;
    }
    load_next();
}

void PageLoading::start_ended() {
    start_ended_ = true;
    load_next();
}

void PageLoading::shown(std::string_view label) {
    for (Entry& entry : entries_) {
        if (entry.page.label == label) load(entry);
    }
}

bool PageLoading::loaded(std::string_view label) const {
    return std::ranges::any_of(entries_, [&](const Entry& entry) { return entry.page.label == label && entry.loaded; });
}

void PageLoading::load(Entry& entry) {
    if (entry.loaded) return;
    // Set before the callback runs, so that a callback that leads back here for the same page does
    // not load it twice.
    entry.loaded = true;
    if (load_) load_(entry.page.label);
}

void PageLoading::load_next() {
    if (!start_ended_) return;
    // One page loading at a time: the next waits for every page asked for so far.
    const bool loading = std::ranges::any_of(entries_, [](const Entry& entry) { return entry.loaded && !entry.finished; });
    // Holds at once when the table has no page due at start.
    const bool started = std::ranges::all_of(entries_, [](const Entry& entry) {
        return entry.page.when != PageLoad::at_start || entry.finished;
    });
    if (loading || !started) return;
    for (Entry& entry : entries_) {
        if (!entry.loaded) {
            load(entry);
            return;
        }
    }
}

}  // namespace zarvi::platform
