/*
 * Derives the trimmed form of a key beside the stored one.
 */
#include "engine/secrets/api_key.hpp"

#include "base/util/text.hpp"

namespace zarvi {

// Members initialise in declaration order, sent_ first, so the trim reads the text before the move
// takes it.
ApiKey::ApiKey(std::string stored) : sent_(text::trim(stored)), stored_(std::move(stored)) {}

}  // namespace zarvi
