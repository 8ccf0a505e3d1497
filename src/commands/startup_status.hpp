#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zarvi {

// Why start-up failed: a stable code, a fixed message for the user and the technical
// detail (no line breaks, at most 500 characters plus "…").
struct StartupErrorInfo {
    std::string code;
    std::string message;
    std::string detail;

    friend bool operator==(const StartupErrorInfo&, const StartupErrorInfo&) = default;
};

// "{code}: {detail}", as start-up failures are logged.
std::string to_text(const StartupErrorInfo& error);

// Copies code and message; the detail has each CR and LF replaced by a blank and is
// cut to 500 characters plus "…".
StartupErrorInfo new_startup_error(std::string code, std::string message, std::string detail);

struct StartupStatus {
    enum class Kind { initializing, ready, failed };
    Kind kind = Kind::initializing;
    std::optional<StartupErrorInfo> error;  // set exactly when failed

    static StartupStatus initializing() { return {}; }
    static StartupStatus ready() { return {Kind::ready, std::nullopt}; }
    static StartupStatus failed(StartupErrorInfo error) { return {Kind::failed, std::move(error)}; }

    friend bool operator==(const StartupStatus&, const StartupStatus&) = default;
};

// {"status":"initializing"}, {"status":"ready"} or
// {"status":"failed","error":{"code":…,"message":…,"detail":…}}, in this order.
nlohmann::ordered_json to_json(const StartupStatus& status);

// How far start-up got. Registered as managed state before anything else exists; the
// setup hook moves it once from initializing to ready or failed.
class StartupState {
public:
    StartupState() = default;

    // Only the first change away from initializing takes; false for any later one.
    bool set(StartupStatus status);
    [[nodiscard]] StartupStatus snapshot() const;

private:
    mutable std::mutex mutex_;
    StartupStatus status_;
};

StartupStatus snapshot_startup_status(const StartupState& state);

}  // namespace zarvi
