#pragma once

// The texts that cross the script bridge into a page: an event's payload and a command's
// answer. Compact JSON; members in the order the values hold them.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app_events.hpp"
#include "platform/geometry.hpp"

namespace zarvi::platform {

// Compact JSON text of the value; bytes that are not UTF-8 become U+FFFD.
std::string payload_text(const nlohmann::ordered_json& payload);

// {"ok":<bool>,"value":<the result or the error value>}, as the page's bridge reads it.
// The reply is taken over, not copied: a speech reply's audio can be tens of MiB.
std::string reply_text(CommandReply&& reply);

// The events a shell sends a window's own page about that window, and their payloads.
inline constexpr std::string_view window_focus_event = "zarvi://window-focus";
inline constexpr std::string_view window_moved_event = "zarvi://window-moved";
inline constexpr std::string_view window_scale_changed_event = "zarvi://window-scale-changed";
// Whether the window has the keyboard focus now.
nlohmann::ordered_json window_focus_payload(bool focused);
// {x, y}: the window's new outer position.
nlohmann::ordered_json window_moved_payload(PhysicalPosition position);
// {scale_factor, size: {width, height}}: the new scale and the inner size at it.
nlohmann::ordered_json window_scale_changed_payload(double scale_factor, PhysicalSize inner_size);

}  // namespace zarvi::platform
