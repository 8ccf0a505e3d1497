#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvi::testing {

// `piece` written `n` times over: long texts for the length limits.
inline std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace zarvi::testing
