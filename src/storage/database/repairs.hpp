#pragma once

#include "storage/database/pool.hpp"

namespace zarvi::db {

// Statements that every start runs after the migrations. They only add indexes that
// change no answer, so they live apart from the versioned migration, whose text must
// stay what older databases recorded. A statement that fails is logged and skipped:
// the queries it speeds up still work without it.
void run_startup_repairs(const DatabasePool& pool);

}  // namespace zarvi::db
