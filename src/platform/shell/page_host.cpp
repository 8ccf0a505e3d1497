#include "platform/shell/page_host.hpp"

#include <utility>

#include "base/logger/logger.hpp"

namespace zarvi::platform {
namespace {

std::vector<PageHost::Entry> entries_of(const std::vector<PageLoading::Page>& pages, std::size_t backlog_limit) {
    std::vector<PageHost::Entry> entries;
    entries.reserve(pages.size());
    for (const auto& page : pages) entries.push_back({page.label, EventBacklog(backlog_limit), {}});
    return entries;
}

}  // namespace

PageHost::PageHost(std::vector<Page> pages, PageViews& views, std::size_t backlog_limit)
    : views_(views), entries_(entries_of(pages, backlog_limit)), loading_(std::move(pages), [this](std::string_view label) {
          for (std::size_t page = 0; page < entries_.size(); ++page) {
              if (entries_[page].label == label) views_.load(page);
          }
      }) {}

void PageHost::created(std::string_view label) { loading_.created(label); }
void PageHost::finished(std::string_view label) { loading_.finished(label); }
void PageHost::start_ended() { loading_.start_ended(); }
void PageHost::shown(std::string_view label) { loading_.shown(label); }
bool PageHost::loaded(std::string_view label) const { return loading_.loaded(label); }
bool PageHost::loaded(std::size_t page) const { return page < entries_.size() && loaded(entries_[page].label); }

bool PageHost::queue(std::string entry) {
    std::lock_guard lock(queued_mutex_);
    queued_ += entry;
    if (flush_pending_) return false;
    flush_pending_ = true;
    return true;
}

void PageHost::flush() {
    std::string entries;
    {
        std::lock_guard lock(queued_mutex_);
        entries.swap(queued_);
        flush_pending_ = false;
    }
    if (entries.empty()) return;
    for (std::size_t page = 0; page < entries_.size(); ++page) {
        if (loaded(page)) deliver(page, entries, Urgency::in_turn);  // a page not loaded yet reads afresh
    }
}

void PageHost::send(std::size_t page, std::string_view entry, Urgency urgency) {
    flush();  // broadcasts queued before this event reach the pages first
    if (loaded(page)) deliver(page, entry, urgency);
}

// A command's answer goes the page's own way (the reply to its message), not through its
// list of events: an answer given while events wait behind a running list would reach the
// page before them.
void PageHost::answer(std::size_t page, std::function<void()> reply) {
    flush();
    if (page >= entries_.size() || entries_[page].events.waiting_bytes() == 0) {
        reply();
        return;
    }
    entries_[page].replies.push_back(std::move(reply));
}

// A page gets one list of events at a time (EventBacklog). One that fell so far behind
// that its backlog overflowed loads again and reads the state afresh.
void PageHost::deliver(std::size_t page, std::string_view entries, Urgency urgency) {
    Entry& entry = entries_[page];
    switch (entry.events.add(entries, urgency)) {
        case EventBacklog::Added::run: run(page); break;
        case EventBacklog::Added::waits: break;
        case EventBacklog::Added::overflow:
            zarvi::log("ERROR", "页面跟不上事件，正在重新加载: " + entry.label);
            release_replies(entry);
            views_.load(page);
            break;
    }
}

void PageHost::run(std::size_t page) {
    Entry& entry = entries_[page];
    std::string batch = entry.events.take();
    if (!batch.empty() && !views_.dispatch(page, std::move(batch))) {
        drop(entry);
        return;
    }
    // Everything that waited before the held answers has just been handed over.
    release_replies(entry);
}

void PageHost::taken(std::size_t page) {
    if (page < entries_.size() && entries_[page].events.finished()) run(page);
}

void PageHost::committed(std::size_t page) {
    if (page < entries_.size() && entries_[page].events.restart()) run(page);
}

void PageHost::reload(std::size_t page) {
    if (!loaded(page)) return;  // it loads in its turn, as ever
    drop(entries_[page]);
    views_.load(page);
}

void PageHost::drop(Entry& entry) {
    entry.events.drop();
    release_replies(entry);
}

void PageHost::release_replies(Entry& entry) {
    auto replies = std::exchange(entry.replies, {});
    for (auto& reply : replies) reply();
}

}  // namespace zarvi::platform
