#include "platform/shell/bridge_messages.hpp"

namespace zarvi::platform {

std::string payload_text(const nlohmann::ordered_json& payload) {
    return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string reply_text(const CommandReply& reply) {
    nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
    envelope["ok"] = reply.ok;
    envelope["value"] = reply.value;
    return payload_text(envelope);
}

}  // namespace zarvi::platform
