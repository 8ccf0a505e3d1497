# The program's version, written here alone. The C++ constant is generated from it
# (base/config/app_version.hpp); frontend/package.json and its lock file are held to it by a
# test (tests/base/config/app_version_test.cpp).
set(ZARVI_VERSION 1.4.1)

# zarvi_app_version_header(<folder>): writes <folder>/base/config/app_version.hpp.
function(zarvi_app_version_header folder)
  set(ZARVI_VERSION ${ZARVI_VERSION})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/app_version.hpp.in ${folder}/base/config/app_version.hpp @ONLY)
endfunction()
