#pragma once

#include <string_view>

namespace zarvi::language {

// Whether a word of the text ends as Russian (or Ukrainian or Belarusian) words do and
// Bulgarian and Macedonian words never do: in a soft sign ("открыть", "модель"; Bulgarian
// writes ь only before о, Macedonian not at all), in "-ую" ("новую", "рекомендую"), or, in
// a word of four letters or more, in "-ое" after a consonant other than к, м, в, л and п
// ("доброе", "важное"; Bulgarian and Macedonian write "-ое" only in "кое", "някое", "мое",
// "свое", "алое", ...). Russian without ы, э and ё shares every letter with Bulgarian, and
// the short-text model, trained on software messages, scores these endings weakly where a
// greeting ("Доброе утро") is unlike any message it saw.
[[nodiscard]] bool has_ending_bulgarian_and_macedonian_lack(std::string_view text);

}  // namespace zarvi::language
