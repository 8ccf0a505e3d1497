# The loopback servers on their own, without GoogleTest, for the suites and the benchmark
# programs alike: the HTTP server, and the listener below HTTP.
if(NOT TARGET zarvi_loopback_server)
  add_library(zarvi_loopback_server STATIC ${CMAKE_CURRENT_LIST_DIR}/loopback_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raw_listener.cpp)
  target_include_directories(zarvi_loopback_server PUBLIC ${CMAKE_CURRENT_LIST_DIR}/.. ${HTTPLIB_INCLUDE_DIR})
  target_link_libraries(zarvi_loopback_server PUBLIC ${HTTPLIB_LIBRARY} Threads::Threads PRIVATE zarvi_warnings)
endif()
