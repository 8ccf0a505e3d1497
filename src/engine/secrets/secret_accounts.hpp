#pragma once

#include <string>
#include <string_view>

namespace zarvi {

// The application identifier: the service name under which every API key is kept.
inline constexpr std::string_view secret_service_name = "com.halvek.zarvi-translator";

// "translation-provider:" / "speech-provider:" followed by the profile id without the
// Unicode white space at its ends; the rest of the id is kept as it is. A translation
// profile and a speech profile with the same id thus have separate keys.
std::string translation_secret_account(std::string_view profile_id);
std::string speech_secret_account(std::string_view profile_id);

}  // namespace zarvi
