#pragma once

#include "storage/database/seeding.hpp"

namespace zarvi {

// The rows the database start-up seeds, from the built-in provider tables: each preset's
// default model and address, and only the zhipu translation preset enabled.
db::PresetSeeds preset_seeds();

}  // namespace zarvi
