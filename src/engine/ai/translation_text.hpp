#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "engine/ai/provider_error.hpp"

namespace zarvi::ai {

// The longest translation a client assembles, in characters.
inline constexpr std::size_t default_max_translation_chars = 1'048'576;

// "译文超过 {limit} 个字符，已停止接收"
ProviderError translation_too_long_error(std::size_t limit);

// The full text of a streamed translation as a client assembles it from its pieces,
// bounded in characters so that a reply without end cannot fill the memory.
class TranslationText {
public:
    explicit TranslationText(std::size_t max_chars = default_max_translation_chars) : max_chars_(max_chars) {}

    // Appends a piece, or fails (appending nothing, and letting the memory go) when the
    // text would pass the bound.
    std::expected<void, ProviderError> append(std::string_view piece);

    [[nodiscard]] const std::string& str() const { return text_; }
    [[nodiscard]] std::size_t chars() const { return chars_; }
    std::string take() { return std::exchange(text_, std::string()); }

private:
    std::string text_;
    std::size_t chars_ = 0;
    std::size_t max_chars_;
};

}  // namespace zarvi::ai
