#include "platform/shell/page_loading.hpp"

#include <utility>

namespace zarvi::platform {

PageLoading::PageLoading(std::vector<Page> pages, bool everything_at_start, Load load)
    : everything_at_start_(everything_at_start), load_(std::move(load)) {
    entries_.reserve(pages.size());
    for (Page& page : pages) entries_.push_back({std::move(page), false});
}

void PageLoading::start() {
    for (Entry& entry : entries_) created(entry.page.label);
}

void PageLoading::created(std::string_view label) {
    for (Entry& entry : entries_) {
        if (entry.page.label == label && (everything_at_start_ || entry.page.when == PageLoad::at_start)) load(entry);
    }
}

void PageLoading::shown(std::string_view label) { prepare(label); }

void PageLoading::prepare(std::string_view label) {
    for (Entry& entry : entries_) {
        if (entry.page.label == label) load(entry);
    }
}

bool PageLoading::release(std::string_view label) {
    if (!releasable(label)) return false;
    for (Entry& entry : entries_) {
        if (entry.page.label != label || !entry.loaded) continue;
        entry.loaded = false;
        return true;
    }
    return false;
}

bool PageLoading::releasable(std::string_view label) const {
    if (everything_at_start_) return false;
    for (const Entry& entry : entries_) {
        if (entry.page.label == label) return entry.page.when == PageLoad::on_first_show;
    }
    return false;
}

bool PageLoading::loaded(std::string_view label) const {
    for (const Entry& entry : entries_) {
        if (entry.page.label == label) return entry.loaded;
    }
    return false;
}

void PageLoading::load(Entry& entry) {
    if (entry.loaded) return;
    entry.loaded = true;
    if (load_) load_(entry.page.label);
}

}  // namespace zarvi::platform
