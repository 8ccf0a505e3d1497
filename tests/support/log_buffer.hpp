#pragma once

// What the process logger's store holds, in the forms the suites compare.

#include <string>
#include <vector>

#include "base/logger/logger.hpp"

namespace zarvi::testing {

// The log store's entries as "LEVEL message", oldest first.
inline std::vector<std::string> logged_lines() {
    std::vector<std::string> out;
    for (const auto& entry : copy_log_buffer(logger())) out.push_back(entry.level + " " + entry.message);
    return out;
}

// The log store's messages alone, oldest first.
inline std::vector<std::string> logged_messages() {
    std::vector<std::string> out;
    for (const auto& entry : copy_log_buffer(logger())) out.push_back(entry.message);
    return out;
}

}  // namespace zarvi::testing
