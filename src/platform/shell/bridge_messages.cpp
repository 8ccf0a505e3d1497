/*
 * Gives event payloads and command replies one serializer, payload_text, so both kinds of text
 * treat bytes that are not UTF-8 alike.
 */
#include "platform/shell/bridge_messages.hpp"

#include <utility>

namespace zarvi::platform {

std::string payload_text(const nlohmann::ordered_json& payload) {
    // An indent of -1 keeps the text on one line. The replace handler matters: with the default
    // strict one, dump throws on invalid UTF-8.
    return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string reply_text(CommandReply&& reply) {
    nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
    envelope["ok"] = reply.ok;
    envelope["value"] = std::move(reply.value);
    return payload_text(envelope);
}

nlohmann::ordered_json window_focus_payload(bool focused) { return focused; }

nlohmann::ordered_json window_moved_payload(PhysicalPosition position) {
    return {{"x", position.x}, {"y", position.y}};
}

nlohmann::ordered_json window_scale_changed_payload(double scale_factor, PhysicalSize inner_size) {
    return {{"scale_factor", scale_factor}, {"size", {{"width", inner_size.width}, {"height", inner_size.height}}}};
}

}  // namespace zarvi::platform
