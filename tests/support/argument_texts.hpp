#pragma once

// Argument texts of an exact length or nesting depth, for the bounds a page's argument
// text is held to.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvi::testing {

// {<members>,"pad":"xx…"}, exactly `bytes` long.
inline std::string argument_text_of_size(std::string_view members, std::size_t bytes) {
    const std::string frame = "{" + std::string(members) + ",\"pad\":\"\"}";
    return "{" + std::string(members) + ",\"pad\":\"" + std::string(bytes - frame.size(), 'x') + "\"}";
}

// {<members>,"pad":[[…]]}, nested `levels` deep (the outer object is level 1).
inline std::string argument_text_of_depth(std::string_view members, std::size_t levels) {
    return "{" + std::string(members) + ",\"pad\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

}  // namespace zarvi::testing
