# zarvi_embed_file(<output.cpp> <input> <symbol>): a byte array `zarvi::embedded::<symbol>`
# as std::span<const unsigned char>. Regenerated when the input changes.
function(zarvi_embed_file output input symbol)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(CONFIGURE OUTPUT ${output} CONTENT
"#include <span>\nnamespace zarvi::embedded {\nnamespace { const unsigned char data[] = {${bytes}}; }\nextern const std::span<const unsigned char> ${symbol}(data, sizeof data);\n}\n")
endfunction()
