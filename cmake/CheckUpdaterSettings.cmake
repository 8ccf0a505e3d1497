# cmake -DENDPOINT=... -DPUBKEY=... -P CheckUpdaterSettings.cmake: the configure step's
# check of the updater settings on its own.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/UpdaterSettings.cmake)
zarvi_validate_updater_settings("${ENDPOINT}" "${PUBKEY}")
