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
// The call ends with the page's next animation frame, so that what arrives before that
// frame waits and goes as one list: a stream of hundreds of chunks a second then costs the
// page one call per frame, not one per chunk, and what it shows is no later, since the page
// draws once per frame anyway. A page that draws no frames (its window hidden) ends the
// call after a short timer instead.
inline constexpr const char* event_dispatch_body =
    "for (const [event, payload] of JSON.parse(events)) "
    "window.__ZARVI_IPC_EVENT__ && window.__ZARVI_IPC_EVENT__(event, payload);"
    "return new Promise((done) => { const timer = setTimeout(done, 50);"
    " requestAnimationFrame(() => { clearTimeout(timer); done(); }); });";

// Evaluated in a page before the shell releases it: true while the page holds work that a
// reload would lose (a page that never set a check holds nothing).
inline constexpr const char* holds_work_script =
    "window.__ZARVI_IPC_HOLDS_WORK__ ? window.__ZARVI_IPC_HOLDS_WORK__() : false";

// One event as an entry of that list; the entries of several events join by concatenation.
std::string event_entry(std::string_view event, const std::string& payload_json);
// The list's text from joined entries.
std::string event_list(std::string_view entries);

}  // namespace zarvi::platform::linux_shell
