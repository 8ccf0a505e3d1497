/*
 * Checks the log store, its JSON form, the timestamp format and the log call that prints a line
 * and stores an entry. The store tests use a local LogStore, while the log tests go through the
 * one process-wide store from logger() and so clear it first. The time zone test changes the
 * process environment, and its fixture puts that back afterwards.
 */
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/logger/logger.hpp"

namespace zarvi {
namespace {

using namespace std::chrono_literals;

// The number in the message tells the entries apart, so a test can see which ones were kept.
LogEntry entry(int i) { return LogEntry{"t", "INFO", "m" + std::to_string(i)}; }

TEST(LogStore, KeepsTheLast500OldestFirst) {
    LogStore store;
    // One entry more than the store holds: m1 is pushed out and m2 becomes the oldest.
    for (int i = 1; i <= 501; ++i) store.append(entry(i));
    auto entries = store.copy();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().message, "m2");
    EXPECT_EQ(entries.back().message, "m501");

    for (int i = 502; i <= 1300; ++i) store.append(entry(i));  // wraps the ring more than once
    entries = store.copy();
    ASSERT_EQ(entries.size(), 500u);
    // After 1300 appends the last 500 remain, m801 to m1300, so index i holds 801 + i.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].message, "m" + std::to_string(801 + i));
}

TEST(LogStore, ClearEmptiesAndTheNextEntryIsKept) {
    LogStore store;
    // 700 entries put the ring past its first wrap, so clearing must also reset where reading
    // starts, not just the count.
    for (int i = 1; i <= 700; ++i) store.append(entry(i));
    clear_log_buffer(store);
    EXPECT_TRUE(copy_log_buffer(store).empty());
    store.append(entry(9));
    auto entries = copy_log_buffer(store);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "m9");
}

TEST(LogStore, JsonFormKeepsFieldOrder) {
    EXPECT_EQ(to_json(LogEntry{"2024-05-01 09:07:03.042", "DEBUG", "x"}).dump(),
              R"({"timestamp":"2024-05-01 09:07:03.042","level":"DEBUG","message":"x"})");
}

// TZ belongs to the whole process, so it is saved before each test and restored after it, even
// when an assertion fails.
class LocalTimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, because setenv may invalidate the pointer that getenv returned.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        // A variable that was not set is removed again, since an empty TZ is not the same as none.
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    static void use(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(LocalTimeZone, TimestampFollowsTheLocalZone) {
    const auto at = std::chrono::system_clock::time_point(1714554423s + 42ms);  // 2024-05-01 09:07:03.042 UTC
    use("UTC0");
    EXPECT_EQ(format_log_timestamp(at), "2024-05-01 09:07:03.042");
    // POSIX zone strings count hours west of UTC, so CST-8 lies eight hours east (09 becomes 17)
    // and EST5 five hours west (09 becomes 04).
    use("CST-8");
    EXPECT_EQ(format_log_timestamp(at), "2024-05-01 17:07:03.042");
    use("EST5");
    EXPECT_EQ(format_log_timestamp(at), "2024-05-01 04:07:03.042");
    // The first 19 characters are the date and time to the second; the rest is the millisecond
    // part.
    EXPECT_EQ(format_log_timestamp(std::chrono::system_clock::time_point(1714554423s + 999ms)).substr(19), ".999");
}

TEST(Log, PrintsOneLineAndStoresTheEntry) {
    clear_log_buffer(logger());
    ::testing::internal::CaptureStdout();
    log("DEBUG", "调试信息");
    log("ERROR", "two\nlines");
    const auto out = ::testing::internal::GetCapturedStdout();

    // regex_match must cover the whole output, so extra text fails. The line break inside the
    // second message is printed as it is.
    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[DEBUG\] 调试信息\n)"
                          R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[ERROR\] two\nlines\n)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;

    auto entries = copy_log_buffer(logger());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, "DEBUG");
    EXPECT_EQ(entries[0].message, "调试信息");
    // 10 for the date, a space, 8 for the time, a dot and 3 digits make 23.
    EXPECT_EQ(entries[0].timestamp.size(), 23u);
    EXPECT_EQ(entries[1].message, "two\nlines");
    EXPECT_EQ(format_log_line(entries[1]), "[" + entries[1].timestamp + "] [ERROR] two\nlines\n");
}

TEST(Log, ThroughTheProcessStoreAfter501Calls) {
    clear_log_buffer(logger());
    ::testing::internal::CaptureStdout();
    for (int i = 1; i <= 501; ++i) log("INFO", "line " + std::to_string(i));
    ::testing::internal::GetCapturedStdout();
    auto entries = copy_log_buffer(logger());
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().message, "line 2");
    EXPECT_EQ(entries.back().message, "line 501");
}

}  // namespace
}  // namespace zarvi
