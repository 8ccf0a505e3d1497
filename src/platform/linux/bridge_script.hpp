#pragma once

#include <string>
#include <string_view>

namespace zarvi::platform::linux_shell {

// The name of each page's message channel (window.webkit.messageHandlers.<name>).
inline constexpr const char* bridge_channel = "zarvi";

// The script injected at document start into the page of window `label`: it defines
// window.__ZARVI_IPC__ over the page's own message channel.
std::string bridge_script(std::string_view label);

// Events reach a page as the JSON text of a list of [event, payload] pairs, handed as the
// argument `events` to one function whose body never changes. (A script of its own per
// event would be compiled, and kept in the web process's cache of compiled scripts, once
// for every event: some 15 MB after a few thousand chunks of translations.)
// The call ends as soon as the page has taken the list, and what arrived meanwhile goes
// next as one list: a page busy with a frame takes a stream of hundreds of chunks a second
// in a few calls per frame, not one per chunk. The page itself makes one change of the
// chunks that arrive before its next frame, so the call does not wait for that frame:
// waiting held back every chunk that came during it until the frame after. A page that
// draws no frames (its window hidden) ends the call after a short timer, so that it takes
// at most a list every 50 ms.
inline constexpr const char* event_dispatch_body =
    "for (const [event, payload] of JSON.parse(events)) "
    "window.__ZARVI_IPC_EVENT__ && window.__ZARVI_IPC_EVENT__(event, payload);"
    "if (document.hidden) return new Promise((done) => setTimeout(done, 50));";

// One event as an entry of that list; the entries of several events join by concatenation.
std::string event_entry(std::string_view event, const std::string& payload_json);
// The list's text from joined entries.
std::string event_list(std::string_view entries);

}  // namespace zarvi::platform::linux_shell
