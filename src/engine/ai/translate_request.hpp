#pragma once

#include <string>

namespace zarvi::ai {

// The input of one streamed translation.
struct TranslateRequest {
    std::string text;  // already trimmed
    std::string source_lang;
    std::string target_lang;

    friend bool operator==(const TranslateRequest&, const TranslateRequest&) = default;
};

}  // namespace zarvi::ai
