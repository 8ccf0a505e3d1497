#pragma once

// The bytes the process's heap holds for it at this moment: the sanitizer's count under
// AddressSanitizer (whose allocator glibc does not see), glibc's otherwise.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own entry (sanitizer/allocator_interface.h, which g++ does not ship).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace zarvi::testing {

inline std::size_t heap_bytes_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks, and the large ones mapped apart
#endif
}

}  // namespace zarvi::testing
