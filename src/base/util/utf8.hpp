#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarvi::utf8 {

// Where a byte sequence stops being well-formed UTF-8.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    // Length of the invalid sequence; empty when the input ends in the middle of a character.
    std::optional<std::size_t> error_len;

    // "invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte sequence from index 5"
    [[nodiscard]] std::string describe() const;
};

// The first error of `bytes`, or none when they are well-formed UTF-8.
std::optional<Utf8Error> validate(std::string_view bytes);

// Whether `bytes` are well-formed UTF-8: `validate` without the error's whereabouts, for
// large texts (eight bytes at a time over ASCII).
bool is_valid(std::string_view bytes);

// Well-formed UTF-8 with every ill-formed subsequence replaced by U+FFFD.
std::string to_valid_lossy(std::string_view bytes);

}  // namespace zarvi::utf8
