#pragma once

#include <string>
#include <string_view>

namespace zarvi::platform::linux_shell {

// The name of each page's message channel (window.webkit.messageHandlers.<name>).
inline constexpr const char* bridge_channel = "zarvi";

// The script injected at document start into the page of window `label`: it defines
// window.__ZARVI_IPC__ over the page's own message channel.
std::string bridge_script(std::string_view label);

// A script that delivers one event to the page's listeners.
std::string event_dispatch_script(std::string_view event, const std::string& payload_json);

}  // namespace zarvi::platform::linux_shell
