#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvi::update {

// A semantic version (semver.org, 2.0.0): MAJOR.MINOR.PATCH, an optional pre-release
// after "-" and optional build metadata after "+", which takes no part in ordering.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers

    // None unless the whole text is a valid version (no leading "v", no blanks).
    static std::optional<SemVer> parse(std::string_view text);
};

// Precedence: numbers first; a version with a pre-release comes before the release;
// pre-release identifiers compare one by one, numeric ones as numbers and below
// alphanumeric ones, a shorter list first when all shared ones are equal.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
inline bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == std::strong_ordering::equal; }

}  // namespace zarvi::update
