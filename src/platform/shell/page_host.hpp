#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/event_backlog.hpp"
#include "platform/shell/page_loading.hpp"

namespace zarvi::platform {

// What the page host asks of a shell's web views, on the UI thread. A page is known by its
// place in the host's table, which is the order of the shell's windows.
class PageViews {
public:
    virtual ~PageViews() = default;
    // Loads the page's document into its view, afresh over any document there.
    virtual void load(std::size_t page) = 0;
    // Hands the page one list of events (joined entries, see EventBacklog); the shell calls
    // PageHost::taken once the page has taken it. False when the view is gone for good.
    virtual bool dispatch(std::size_t page, std::string entries) = 0;
};

// The pages of a shell's windows as the back end reaches them: when each loads
// (PageLoading; once loaded, a page stays for the life of the program), the broadcasts
// queued from any thread and handed over on the UI thread in the order of their emits, each
// page's backlog (EventBacklog) with its bound, and the order of a command's answer behind
// the events sent before it.
//
// Every member but queue() runs on the UI thread.
class PageHost {
public:
    using Page = PageLoading::Page;
    using Urgency = EventBacklog::Urgency;

    PageHost(std::vector<Page> pages, PageViews& views, std::size_t backlog_limit);

    // See PageLoading.
    void created(std::string_view label);
    void finished(std::string_view label);
    void start_ended();
    void shown(std::string_view label);
    [[nodiscard]] bool loaded(std::string_view label) const;

    // Any thread: queues the entry of a broadcast for every loaded page. True when no flush
    // is pending: the caller is to have flush() run on the UI thread.
    [[nodiscard]] bool queue(std::string entry);
    // Hands the queued broadcasts to the loaded pages.
    void flush();
    // One page's own event, after every broadcast queued before it.
    void send(std::size_t page, std::string_view entry, Urgency urgency = Urgency::in_turn);
    // Runs `reply` (which hands a command's answer to the page) once every event queued for
    // the page before it has been handed to the page: at once when none waits. The view
    // hands scripts and answers to its page in the order it was given them, so the page
    // sees those events before the answer.
    void answer(std::size_t page, std::function<void()> reply);
    // The page has taken a list handed to it.
    void taken(std::size_t page);
    // The page's view has a new document (see EventBacklog::restart).
    void committed(std::size_t page);
    // The page lost what it held (its web process ended): a loaded page loads again and
    // reads the state afresh, as a page that loads does. What waited for it is dropped.
    void reload(std::size_t page);

    struct Entry {
        std::string label;
        EventBacklog events;
        // Answers held behind events that waited when they came.
        std::vector<std::function<void()>> replies;
    };

private:
    void deliver(std::size_t page, std::string_view entries, Urgency urgency);
    void run(std::size_t page);
    void release_replies(Entry& entry);
    void drop(Entry& entry);
    [[nodiscard]] bool loaded(std::size_t page) const;

    PageViews& views_;
    std::vector<Entry> entries_;
    PageLoading loading_;
    std::mutex queued_mutex_;
    std::string queued_;  // entries of broadcasts not flushed yet
    bool flush_pending_ = false;
};

}  // namespace zarvi::platform
