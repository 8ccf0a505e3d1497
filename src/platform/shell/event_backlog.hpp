#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvi::platform {

// The events for one page, as texts that join by concatenation (the entries of the list a
// page dispatches). A page gets one batch at a time: what arrives while it runs one waits
// and goes with the next, so a page that keeps up gets each event at once and a page that
// falls behind catches up with one batch for all that waited. A page stuck while events
// keep coming would make the wait grow without end: past `limit` bytes what waits is
// dropped, and the page is to load again, reading the state afresh as any loading page does.
class EventBacklog {
public:
    enum class Added {
        run,       // the page runs nothing now: take() the batch and run it
        waits,     // the page still runs a batch; the event goes with the next
        overflow,  // the backlog was full and is dropped, this event with it: reload the page
    };

    explicit EventBacklog(std::size_t limit) : limit_(limit) {}

    Added add(std::string_view events);
    // The batch to run now, everything that waited; the page counts as running it until
    // finished(). Empty when nothing waits.
    std::string take();
    // The page has run the batch taken last: true when more waits (take() it).
    bool finished();
    // The page goes away (unloaded or reloading): what waits is for nobody.
    void drop();

    [[nodiscard]] std::size_t waiting_bytes() const { return waiting_.size(); }

private:
    std::string waiting_;
    std::size_t limit_;
    bool running_ = false;
};

}  // namespace zarvi::platform
