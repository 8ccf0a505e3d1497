if(ZARVI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # UBSan's check data holds a pointer for every check site, so a position-independent suite
  # executable carries over a million relocations that every test process applies at start.
  # A fixed-address executable starts without them.
  add_link_options(-no-pie)
elseif(ZARVI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZARVI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZARVI_SANITIZE must be empty, address or thread")
endif()
