/*
 * Collects streamed pieces of a translation and stops when their character count would pass the
 * limit.
 */
#include "engine/ai/translation_text.hpp"

#include "base/util/text.hpp"

namespace zarvi::ai {

ProviderError translation_too_long_error(std::size_t limit) {
    return ProviderError::request_failed("译文超过 " + std::to_string(limit) + " 个字符，已停止接收");
}

std::expected<void, ProviderError> TranslationText::append(std::string_view piece) {
    const std::size_t added = text::char_count(piece);
    // `chars_` never exceeds `max_chars_`, so this subtraction cannot wrap.
    if (added > max_chars_ - chars_) {
        text_ = std::string();
        return std::unexpected(translation_too_long_error(max_chars_));
    }
    text_.append(piece);
    chars_ += added;
    return {};
}

}  // namespace zarvi::ai
