#pragma once

#include <span>
#include <vector>

namespace zarvi::platform::posix {

// The environment of one process this one starts: the entries of `base` (a null-terminated
// array of "NAME=value", as environ is) without any entry whose name one of `added` sets,
// then `added`, then the closing null. Nothing is copied: the answer points into both and
// lives no longer than they do.
std::vector<const char*> environment_with(const char* const* base, std::span<const char* const> added);

}  // namespace zarvi::platform::posix
