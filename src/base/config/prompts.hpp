#pragma once

#include <string>
#include <string_view>

#include "engine/ai/translate_request.hpp"

namespace zarvi::config {

// The system prompt of every translation request, sent unchanged (it begins and ends with
// a line feed).
extern const std::string_view TRANSLATION_SYSTEM_PROMPT;

// The user message: the instruction line with both languages, the rules, and the text
// between <text> and </text>. No line feed after the last line.
std::string build_user_message(const ai::TranslateRequest& request);

// The model's reply as the final translation: trimmed, a Markdown code fence removed and
// an answer that came back as JSON (a string, or an object with a translation member)
// unwrapped.
std::string clean_model_output(std::string_view reply);

}  // namespace zarvi::config
