// Prints log lines while the program is linked without the log store; the log store's
// own definition takes precedence as soon as it is part of the build. Remove this file
// then.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "services/logger/logger.hpp"

namespace zarvi {

[[gnu::weak]] void log(std::string_view level, std::string_view message) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::printf("[%s.%03d] [%.*s] %.*s\n", stamp, static_cast<int>(millis), static_cast<int>(level.size()),
                level.data(), static_cast<int>(message.size()), message.data());
    std::fflush(stdout);
}

}  // namespace zarvi
