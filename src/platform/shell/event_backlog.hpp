#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvi::platform {

// The events for one page, as texts that join by concatenation (the entries of the list a
// page dispatches). A page gets one batch at a time: what arrives while it runs one waits
// and goes with the next, so a page that keeps up gets each event at once and a page that
// falls behind catches up with one batch for all that waited. (The Linux shell counts a
// batch as running until the page's next frame, so that a page gets one a frame.) A page
// stuck while events keep coming would make the wait grow without end: past `limit` bytes
// what waits is dropped, and the page is to load again, reading the state afresh as any
// loading page does.
//
// An event the page must see before the input that follows it (the window's focus, which
// the page answers by focusing its text box, ahead of the keys typed next) does not wait:
// it goes at once with everything that waited before it, as one more batch beside the one
// running. The web view hands scripts and input to the page in the order it was given
// them, so the page still sees every event in order, and sees this one before those keys.
class EventBacklog {
public:
    enum class Added {
        run,       // take() the batch and run it now
        waits,     // the page still runs a batch; the event goes with the next
        overflow,  // the backlog was full and is dropped, this event with it: reload the page
    };
    enum class Urgency { in_turn, at_once };

    explicit EventBacklog(std::size_t limit) : limit_(limit) {}

    Added add(std::string_view events, Urgency urgency = Urgency::in_turn);
    // The batch to run now, everything that waited; the page counts as running it until
    // finished(). Empty when nothing waits.
    std::string take();
    // The page has run one of the batches taken: true when it runs none now and more waits
    // (take() it).
    bool finished();
    // The page goes away (unloaded or reloading): what waits is for nobody.
    void drop();
    // The view has a new document: a batch the old one was running never finishes (its
    // call ends with the old document's next frame, and that document draws no more).
    // True when events wait (take() them for the new document).
    bool restart();

    [[nodiscard]] std::size_t waiting_bytes() const { return waiting_.size(); }

private:
    std::string waiting_;
    std::size_t limit_;
    unsigned running_ = 0;  // batches taken and not finished
};

}  // namespace zarvi::platform
