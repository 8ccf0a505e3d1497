#include "platform/shell/page_loading.hpp"

#include <utility>

namespace zarvi::platform {

PageLoading::PageLoading(std::vector<std::string> labels, bool everything_at_start, Load load)
    : everything_at_start_(everything_at_start), load_(std::move(load)) {
    pages_.reserve(labels.size());
    for (std::string& label : labels) pages_.push_back({std::move(label), false});
}

void PageLoading::start() {
    for (Page& page : pages_) created(page.label);
}

void PageLoading::created(std::string_view label) {
    for (Page& page : pages_) {
        if (page.label == label && (everything_at_start_ || page.label == first_page)) load(page);
    }
}

void PageLoading::shown(std::string_view label) {
    for (Page& page : pages_) {
        if (page.label == label) load(page);
    }
}

bool PageLoading::loaded(std::string_view label) const {
    for (const Page& page : pages_) {
        if (page.label == label) return page.loaded;
    }
    return false;
}

void PageLoading::load(Page& page) {
    if (page.loaded) return;
    page.loaded = true;
    if (load_) load_(page.label);
}

}  // namespace zarvi::platform
