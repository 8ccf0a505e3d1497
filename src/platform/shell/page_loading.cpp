#include "platform/shell/page_loading.hpp"

#include <utility>

namespace zarvi::platform {

PageLoading::PageLoading(std::vector<Page> pages, Load load) : load_(std::move(load)) {
    entries_.reserve(pages.size());
    for (Page& page : pages) entries_.push_back({std::move(page), false});
}

void PageLoading::start() {
    for (Entry& entry : entries_) created(entry.page.label);
}

void PageLoading::created(std::string_view label) {
    for (Entry& entry : entries_) {
        if (entry.page.label == label && entry.page.when == PageLoad::at_start) load(entry);
    }
}

void PageLoading::shown(std::string_view label) { prepare(label); }

void PageLoading::prepare(std::string_view label) {
    for (Entry& entry : entries_) {
        if (entry.page.label == label) load(entry);
    }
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
