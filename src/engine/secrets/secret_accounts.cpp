/*
 * Joins a fixed prefix to the trimmed profile id, so " abc " and "abc" lead to the same stored key
 * within one kind of profile.
 */
#include "engine/secrets/secret_accounts.hpp"

#include "base/util/text.hpp"

namespace zarvi {
namespace {

std::string account(std::string_view prefix, std::string_view profile_id) {
    std::string result(prefix);
    result += text::trim(profile_id);
    return result;
}

}  // namespace

std::string translation_secret_account(std::string_view profile_id) {
    return account("translation-provider:", profile_id);
}

std::string speech_secret_account(std::string_view profile_id) { return account("speech-provider:", profile_id); }

}  // namespace zarvi
