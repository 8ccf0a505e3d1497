add_library(zarvi_warnings INTERFACE)
target_compile_options(zarvi_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(ZARVI_WERROR)
  target_compile_options(zarvi_warnings INTERFACE -Werror)
endif()
# GCC 12 reports out-of-bounds copies inside libstdc++'s string concatenation once it
# inlines deep enough (optimised builds, precompiled headers): a known false positive of
# that release, so it stays a warning there rather than failing the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zarvi_warnings INTERFACE -Wno-error=array-bounds)
endif()
