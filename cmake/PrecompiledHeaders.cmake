# The heavy headers nearly every source includes, parsed once per target instead of once
# per file: nlohmann-json for the layer libraries, GoogleTest and GoogleMock on top for the suites.
option(ZARVI_PCH "Precompile the heavy third-party headers" ON)

# zarvi_precompile_headers(<target> HEADERS <header>... [REUSE_FROM <target>]): the header
# made from HEADERS, or the one of the REUSE_FROM target (which must share the compile
# options, as the targets of one kind here do).
function(zarvi_precompile_headers target)
  cmake_parse_arguments(arg "" "REUSE_FROM" "HEADERS" ${ARGN})
  if(NOT ZARVI_PCH)
    return()
  endif()
  if(arg_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${arg_HEADERS})
  endif()
endfunction()

# zarvi_precompile_core(<target> [REUSE_FROM <target>]): the layer libraries share one
# header, made by the lowest of them.
function(zarvi_precompile_core target)
  zarvi_precompile_headers(${target} HEADERS <nlohmann/json.hpp> ${ARGN})
endfunction()

# zarvi_precompile_tests(<target> [REUSE_FROM <target>]): the first suite target makes the
# header, the others reuse it.
function(zarvi_precompile_tests target)
  zarvi_precompile_headers(${target} HEADERS <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h> ${ARGN})
endfunction()
