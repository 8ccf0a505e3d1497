#include "base/logger/logger.hpp"

#include <cstdio>
#include <ctime>
#include <exception>

namespace zarvi {
namespace {

// The thread-safe local-time conversion: localtime_r on POSIX, localtime_s on Windows
// (whose argument order is the other way round).
bool to_local_time(std::time_t t, std::tm& out) {
#ifdef _WIN32
    return ::localtime_s(&out, &t) == 0;
#else
    return ::localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

nlohmann::ordered_json to_json(const LogEntry& entry) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["timestamp"] = entry.timestamp;
    out["level"] = entry.level;
    out["message"] = entry.message;
    return out;
}

LogStore::LogStore() : slots_(capacity) {}

void LogStore::append(LogEntry entry) {
    std::lock_guard lock(mutex_);
    if (count_ < capacity) {
        slots_[(head_ + count_) % capacity] = std::move(entry);
        ++count_;
    } else {
        slots_[head_] = std::move(entry);
        head_ = (head_ + 1) % capacity;
    }
}

void LogStore::clear() {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) slots_[(head_ + i) % capacity] = LogEntry{};
    head_ = 0;
    count_ = 0;
}

std::vector<LogEntry> LogStore::copy() const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    out.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) out.push_back(slots_[(head_ + i) % capacity]);
    return out;
}

std::size_t LogStore::size() const {
    std::lock_guard lock(mutex_);
    return count_;
}

LogStore& logger() {
    static auto* store = new LogStore();  // never destroyed: threads may log during exit
    return *store;
}

void clear_log_buffer(LogStore& store) { store.clear(); }

std::vector<LogEntry> copy_log_buffer(const LogStore& store) { return store.copy(); }

std::string format_log_timestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto since_epoch = at.time_since_epoch();
    auto secs = duration_cast<seconds>(since_epoch);
    auto millis = duration_cast<milliseconds>(since_epoch - secs).count();
    if (millis < 0) {  // before 1970: floor, not truncate
        millis += 1000;
        secs -= seconds(1);
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm local{};
    if (!to_local_time(t, local)) return "0000-00-00 00:00:00.000";
    char buf[40];
    const auto n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(millis));
    return buf;
}

std::string format_log_line(const LogEntry& entry) {
    std::string line;
    line.reserve(entry.timestamp.size() + entry.level.size() + entry.message.size() + 6);
    line += '[';
    line += entry.timestamp;
    line += "] [";
    line += entry.level;
    line += "] ";
    line += entry.message;
    line += '\n';
    return line;
}

void log(std::string_view level, std::string_view message) {
    try {
        LogEntry entry{format_log_timestamp(std::chrono::system_clock::now()), std::string(level),
                       std::string(message)};
        // Printed outside the store's lock, in one write so lines of two threads do not mix.
        const auto line = format_log_line(entry);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        logger().append(std::move(entry));
    } catch (const std::exception&) {
        // Out of memory while building the entry: the line is lost, the caller goes on.
    }
}

}  // namespace zarvi
