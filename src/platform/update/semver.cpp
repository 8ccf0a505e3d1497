/*
 * Parses version texts and orders them by Semantic Versioning precedence. The parser returns
 * nothing for a malformed text, and the comparison relies on its rules, above all on numeric
 * pre-release parts having no leading zeros. Build metadata after a plus sign is checked and then
 * dropped, so versions that differ there alone rank as equal.
 */
#include "platform/update/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace zarvi::update {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(separator);
        // Empty parts are kept, so that "1..2" or a trailing dot reaches the checks as an empty
        // part and is refused; an empty text gives one empty part.
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    // Cut off before the hyphen is looked for, since metadata may hold hyphens: "1.2.3+a-b" has no
    // pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (std::string_view part : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(part)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // Tells "1.2.3-", whose empty pre-release is refused below, from "1.2.3", which has none.
    bool has_pre = false;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        has_pre = true;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    SemVer version;
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (has_pre) {
        for (std::string_view part : split(pre, '.')) {
            // A part made of digits must also pass number, so "01" is refused while "0a" is
            // accepted as text.
            if (!is_identifier(part) || (is_digits(part) && !number(part))) return std::nullopt;
            version.prerelease.emplace_back(part);
        }
    }
    return version;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    if (a.prerelease.empty() || b.prerelease.empty()) {
        return a.prerelease.empty() <=> b.prerelease.empty();  // the release comes after its pre-releases
    }
    const std::size_t shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        const bool x_numeric = is_digits(x);
        const bool y_numeric = is_digits(y);
        if (x_numeric && y_numeric) {
            // Comparing length before text puts 9 before 10, which a plain text comparison would
            // reverse.
            if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
            if (auto c = x <=> y; c != 0) return c;
        } else if (x_numeric != y_numeric) {
            // A numeric part ranks below one with letters or hyphens: 1.0.0-1 comes before
            // 1.0.0-alpha.
            return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // With the shared parts equal, the longer list ranks higher: 1.0.0-alpha comes before
    // 1.0.0-alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace zarvi::update
