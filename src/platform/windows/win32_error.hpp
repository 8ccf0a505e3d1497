#pragma once

#include <string>

namespace zarvi::platform::windows {

// "<the system's message> (Windows error <code>)", for a GetLastError or HRESULT code.
std::string describe_error(unsigned long code);
// The same for the calling thread's GetLastError.
std::string describe_last_error();

}  // namespace zarvi::platform::windows
