/*
 * Holds both ends of the exchange with the translation model: the fixed system prompt and the user
 * message going out, and the cleaning of the reply coming back. A reply is trimmed, freed of an
 * enclosing code fence and then tried as JSON; whatever is not a recognised JSON form is kept as
 * plain text.
 */
#include "base/config/prompts.hpp"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/util/text.hpp"

namespace zarvi::config {

// The ban on fences and JSON is only a request to the model, so clean_model_output still unwraps
// both.
const std::string_view TRANSLATION_SYSTEM_PROMPT =
    "\n"
    "You are a production translation engine.\n"
    "Requirements:\n"
    "1. Return ONLY the translated text.\n"
    "2. Do not include explanations, notes, language labels, or confidence statements.\n"
    "3. Do not output Markdown code fences or JSON.\n"
    "4. Keep placeholders and non-translatable tokens unchanged, including patterns like {name}, {{name}}, %s, "
    "%d, URLs, emails, and code snippets.\n"
    "5. Preserve original line breaks, punctuation, and formatting.\n";

std::string build_user_message(const ai::TranslateRequest& request) {
    std::string message = "Translate the text inside <text></text> from \"";
    message += request.source_lang;
    message += "\" to \"";
    message += request.target_lang;
    message +=
        "\".\n"
        "Rules:\n"
        "- Output translated text only.\n"
        "- Do not add explanations or metadata.\n"
        "- Keep placeholders/tokens unchanged.\n"
        "\n"
        "<text>\n";
    message += request.text;
    message += "\n</text>";
    return message;
}

namespace {

constexpr std::string_view fence = "```";
// Deeper documents are not taken for JSON (the reply is then kept as text).
constexpr int max_json_depth = 128;

std::optional<nlohmann::json> parse_json(std::string_view text) {
    const nlohmann::json::parser_callback_t within_depth = [](int depth, nlohmann::json::parse_event_t,
                                                              nlohmann::json&) {
        // Depth 128 still passes and 129 throws; the handler below turns this into nullopt just
        // like a syntax error.
        if (depth > max_json_depth) throw std::range_error("too deep");
        return true;
    };
    try {
        return nlohmann::json::parse(text, within_depth);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string strip_fence(std::string_view text) {
    if (text.size() <= 2 || !text.starts_with(fence) || !text.ends_with(fence)) return std::string(text);
    const auto lf = text.find('\n');
    if (lf != std::string_view::npos) {
        auto body = text.substr(lf + 1);
        // Always found: the text ends with a fence, which holds no line feed and so lies after the
        // first one. For "```json\nHallo\n```" the body is "Hallo\n```", closing is 6 and the
        // result "Hallo". Searching from the end keeps fences inside the body.
        const auto closing = body.rfind(fence);
        return std::string(text::trim(body.substr(0, closing)));
    }
    while (text.starts_with('`')) text.remove_prefix(1);
    while (text.ends_with('`')) text.remove_suffix(1);
    return std::string(text::trim(text));
}

}  // namespace

std::string clean_model_output(std::string_view reply) {
    const auto trimmed = text::trim(reply);
    if (trimmed.empty()) return {};
    const std::string candidate = strip_fence(trimmed);
    if (auto value = parse_json(candidate)) {
        // A reply of "Hallo" with its quotes is valid JSON and loses them here. A bare number such
        // as 42 also parses, but matches neither branch and is returned as text.
        if (value->is_string()) return std::string(text::trim(value->get_ref<const std::string&>()));
        if (value->is_object()) {
            // The order is the precedence: an object with both "text" and "translation" yields the
            // latter. A member that is not a string is passed over for the next name.
            static constexpr std::array<std::string_view, 7> members{
                "translation", "translated_text", "translatedText", "text", "result", "content", "output"};
            for (auto name : members) {
                const auto it = value->find(name);
                if (it != value->end() && it->is_string()) return std::string(text::trim(it->get_ref<const std::string&>()));
            }
        }
    }
    return std::string(text::trim(candidate));
}

}  // namespace zarvi::config
