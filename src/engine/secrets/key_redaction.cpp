#include "engine/secrets/key_redaction.hpp"

#include <vector>

#include "base/error/command_error.hpp"
#include "base/util/text.hpp"

namespace zarvi {

std::string redact_keys(std::string_view text, std::initializer_list<std::string_view> keys) {
    std::vector<std::string_view> forms;
    for (auto key : keys) {
        const std::string_view trimmed = text::trim(key);
        if (trimmed.empty()) continue;
        forms.push_back(key);
        forms.push_back(trimmed);
    }
    return redact_secrets(text, forms);
}

}  // namespace zarvi
