#pragma once

#include <deque>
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
};

nlohmann::ordered_json to_json(const LogEntry& entry);

// The process-wide store of the last 500 log entries.
class LogStore {
public:
    static constexpr std::size_t capacity = 500;
    LogStore();
    void append(LogEntry entry);
    void clear();
    [[nodiscard]] std::vector<LogEntry> copy() const;

private:
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
};

// Created on first use, never destroyed.
LogStore& logger();

void clear_log_buffer(LogStore& store);
std::vector<LogEntry> copy_log_buffer(const LogStore& store);

// Prints "[time] [LEVEL] message" to standard output and keeps the entry in `logger()`.
void log(std::string_view level, std::string_view message);

}  // namespace zarvi
