#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime/cancellation.hpp"

namespace zarvi {

// A random version-4 UUID from the system's cryptographic random source, as 36 lower-case
// characters in the groups 8-4-4-4-12.
std::string new_request_id();

// How long a request of a service may take unless the service is given another limit.
inline constexpr std::chrono::milliseconds request_time_limit{60'000};

struct ActiveSession {
    std::string request_id;
    runtime::CancellationToken cancel_token;
};

// The one current request of a service and its cancellation token. Copies share the
// slot. Every operation takes the lock once, briefly, and never waits.
class SessionRegistry {
public:
    struct Begun {
        std::string request_id;
        runtime::CancellationToken token;
    };

    SessionRegistry();

    // Makes a new request current and cancels the one it replaces.
    Begun begin_session() const;
    [[nodiscard]] bool is_current_session(std::string_view request_id) const;
    // Removes and cancels the current request when it has this id (any id when none is
    // given); answers its id.
    std::optional<std::string> cancel_session(std::optional<std::string_view> request_id = std::nullopt) const;
    // Removes the current request when it has this id, leaving its token alone.
    bool finish_session(std::string_view request_id) const;
    [[nodiscard]] bool has_active_session() const;

private:
    struct Slot {
        std::mutex mutex;
        std::optional<ActiveSession> active;
    };
    std::shared_ptr<Slot> slot_;
};

}  // namespace zarvi
