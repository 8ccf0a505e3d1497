#pragma once

#include <string_view>

namespace zarvi::language {

// Whether a word of the text ends as Russian (and Ukrainian or Belarusian) words do and
// Bulgarian and Macedonian words never do, though both write the letters: a soft sign at the
// end ("открыть", "модель"; Bulgarian writes ь only before о), an adjective's "-ое" after
// another letter than к, м, в, л or п ("доброе", "важное"; Bulgarian and Macedonian write
// "-ое" only in "кое", "някое", "мое", "свое", "алое", ...), and "-ую" ("новую",
// "рекомендую"). Russian without ы, э and ё shares every letter with Bulgarian, and the
// short-text model, trained on software messages, scores these endings weakly where a
// greeting ("Доброе утро") is unlike any message it saw.
[[nodiscard]] bool has_ending_bulgarian_and_macedonian_lack(std::string_view text);

}  // namespace zarvi::language
