#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarvi {

struct LogEntry {
    std::string timestamp;  // local time, "%Y-%m-%d %H:%M:%S.mmm"
    std::string level;
    std::string message;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// {"timestamp", "level", "message"} in this order.
nlohmann::ordered_json to_json(const LogEntry& entry);

// The store of the last 500 log entries: a ring allocated once, so a full store
// overwrites its oldest entry in place.
class LogStore {
public:
    static constexpr std::size_t capacity = 500;
    LogStore();
    void append(LogEntry entry);
    void clear();
    // Oldest first.
    [[nodiscard]] std::vector<LogEntry> copy() const;
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> slots_;  // `capacity` slots
    std::size_t head_ = 0;         // the oldest entry
    std::size_t count_ = 0;
};

// The process-wide store, created on first use, never destroyed.
LogStore& logger();

void clear_log_buffer(LogStore& store);
std::vector<LogEntry> copy_log_buffer(const LogStore& store);

// "2024-05-01 09:07:03.042" in the machine's local time zone.
std::string format_log_timestamp(std::chrono::system_clock::time_point at);
// "[timestamp] [LEVEL] message" followed by a line feed.
std::string format_log_line(const LogEntry& entry);

// Prints "[time] [LEVEL] message" to standard output and keeps the entry in `logger()`.
// Levels are "INFO", "DEBUG" and "ERROR". Never fails towards the caller.
void log(std::string_view level, std::string_view message);

}  // namespace zarvi
