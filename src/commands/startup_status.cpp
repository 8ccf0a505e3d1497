/*
 * Keeps how far start-up got and turns it into JSON for the page or text for the log. A mutex
 * guards the one status: writers go through set, which refuses once start-up has finished, and
 * readers get a copy they can use without the lock.
 */
#include "commands/startup_status.hpp"

#include <algorithm>
#include <utility>

#include "base/util/text.hpp"

namespace zarvi {
namespace {

// Counted in characters by the text helpers, not in bytes.
constexpr std::size_t max_detail_chars = 500;

const char* status_name(StartupStatus::Kind kind) {
    switch (kind) {
        case StartupStatus::Kind::initializing:
            return "initializing";
        case StartupStatus::Kind::ready:
            return "ready";
        case StartupStatus::Kind::failed:
            return "failed";
    }
    // Reached only by a value outside the enum.
    return "initializing";
}

}  // namespace

std::string to_text(const StartupErrorInfo& error) { return error.code + ": " + error.detail; }

StartupErrorInfo new_startup_error(std::string code, std::string message, std::string detail) {
    // Each character is replaced on its own, so a CR LF pair becomes two blanks.
    std::replace_if(detail.begin(), detail.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (text::char_count(detail) > max_detail_chars) detail = text::cut_chars(detail, max_detail_chars);
    return StartupErrorInfo{std::move(code), std::move(message), std::move(detail)};
}

nlohmann::ordered_json to_json(const StartupStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["status"] = status_name(status.kind);
    // Both conditions count: an error held by another kind is not sent, and a failed status
    // without an error gives only "status".
    if (status.kind == StartupStatus::Kind::failed && status.error) {
        nlohmann::ordered_json error = nlohmann::ordered_json::object();
        error["code"] = status.error->code;
        error["message"] = status.error->message;
        error["detail"] = status.error->detail;
        out["error"] = std::move(error);
    }
    return out;
}

bool StartupState::set(StartupStatus status) {
    std::lock_guard lock(mutex_);
    // Check and write share one lock, so of two threads reporting an outcome just one gets true.
    if (status_.kind != StartupStatus::Kind::initializing) return false;
    status_ = std::move(status);
    return true;
}

StartupStatus StartupState::snapshot() const {
    std::lock_guard lock(mutex_);
    return status_;
}

StartupStatus snapshot_startup_status(const StartupState& state) { return state.snapshot(); }

}  // namespace zarvi
