/*
 * Formats log entries, writes them to standard output and keeps the latest ones in memory. log()
 * stamps and prints an entry, then moves it into the store returned by logger(). The store's mutex
 * guards its deque, so threads can append, clear and copy at once.
 */
#include "services/logger/logger.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace zarvi {
namespace {

std::string local_timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same `now` as the seconds, so both parts belong to one instant.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(millis));
    return text;
}

}  // namespace

nlohmann::ordered_json to_json(const LogEntry& entry) {
    return {{"timestamp", entry.timestamp}, {"level", entry.level}, {"message", entry.message}};
}

LogStore::LogStore() = default;

void LogStore::append(LogEntry entry) {
    std::lock_guard lock(mutex_);
    // At 500 entries the oldest goes before the new one enters, so the size never passes the
    // capacity.
    if (entries_.size() >= capacity) entries_.pop_front();
    entries_.push_back(std::move(entry));
}

void LogStore::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::vector<LogEntry> LogStore::copy() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

LogStore& logger() {
    // Never destroyed, so detached threads can still log while the process exits.
    static LogStore* store = new LogStore();
    return *store;
}

void clear_log_buffer(LogStore& store) { store.clear(); }

std::vector<LogEntry> copy_log_buffer(const LogStore& store) { return store.copy(); }

void log(std::string_view level, std::string_view message) {
    LogEntry entry{local_timestamp(), std::string(level), std::string(message)};
    std::string line;
    line.reserve(entry.timestamp.size() + level.size() + message.size() + 8);
    line.append("[").append(entry.timestamp).append("] [").append(level).append("] ").append(message).append("\n");
    // One write for the whole line keeps the parts of lines from different threads from mixing.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    logger().append(std::move(entry));
}

}  // namespace zarvi
