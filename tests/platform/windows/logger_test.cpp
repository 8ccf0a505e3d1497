// The logger as it runs on Windows, where local time comes from the C runtime's
// localtime_s and its TZ rules.
#include "base/logger/logger.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zarvi {
namespace {

// Puts the C runtime into another time zone for one scope. The runtime keeps the zone it last
// parsed from TZ, so _tzset must follow each change. Putting an empty value removes the variable,
// which restores a TZ that was not set before.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // Copied into a string, since changing the variable may invalidate the pointer.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::_putenv_s("TZ", tz);
        ::_tzset();
    }
    ~ScopedTimeZone() {
        ::_putenv_s("TZ", saved_ ? saved_->c_str() : "");
        ::_tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(WindowsLogger, TimestampsAreLocalTimeWithMilliseconds) {
    using namespace std::chrono;
    // One day and 3,723 s (1 h 2 min 3 s) after the epoch: 01:02:03 on 2 January in UTC, 09:02:03
    // under CST-8, which lies eight hours east.
    const auto at = system_clock::time_point(seconds(86'400 + 3'723) + milliseconds(42));
    struct Case {
        const char* tz;
        const char* expected;
    };
    for (const Case c : {Case{"UTC0", "1970-01-02 01:02:03.042"}, Case{"CST-8", "1970-01-02 09:02:03.042"}}) {
        const ScopedTimeZone zone(c.tz);
        EXPECT_EQ(format_log_timestamp(at), c.expected) << c.tz;
    }
}

TEST(WindowsLogger, LogKeepsTheEntry) {
    log("INFO", "Windows 热键监听线程已启动");
    const auto entries = copy_log_buffer(logger());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, "INFO");
    EXPECT_EQ(entries.back().message, "Windows 热键监听线程已启动");
    EXPECT_EQ(entries.back().timestamp.size(), 23u);
}

}  // namespace
}  // namespace zarvi
