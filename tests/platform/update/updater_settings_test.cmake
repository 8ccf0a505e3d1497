# cmake -DCHECKER=<CheckUpdaterSettings.cmake> -P updater_settings_test.cmake
# The configure step accepts well-formed updater settings and refuses the others with a
cmake_minimum_required(VERSION 3.25)
# message naming the setting.
set(key_114 "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDNEOTRBOEZGNUQ5NTAzMEMKUldRTUE1VmQvNmlVUFRnbDF0bitMYzlhTjZXc3B1WUsrYkx1UmtVRkY4SE50dTBnY2FRRFR4U0MK")
# As `minisign -G` writes it (no colon after "key": 113 bytes, still 152 characters).
set(key_113 "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0Q5NEE4RkY1RDk1MDMwQwpSV1FNQTVWZC82aVVQVGdsMXRuK0xjOWFONldzcHVZSytiTHVSa1VGRjhITnR1MGdjYVFEVHhTQwo=")
# The key line says "ED", not "Ed".
set(key_wrong_algorithm "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDNEOTRBOEZGNUQ5NTAzMEMKUlVRTUE1VmQvNmlVUFRnbDF0bitMYzlhTjZXc3B1WUsrYkx1UmtVRkY4SE50dTBnY2FRRFR4U0MK")
string(REPEAT "A" 152 key_not_a_file)
set(template "/translator/update/{{target}}/{{arch}}/{{current_version}}")

# name | endpoint | key | what the refusal says (empty: accepted)
set(cases
  "unset||"
  "https|https://updates.example.com${template}|${key_114}|"
  "https with port and prefix|https://updates.example.com:8443/zarvi${template}|${key_113}|"
  "loopback http|http://127.0.0.1:45678${template}|${key_114}|"
  "localhost http|http://localhost:45678${template}|${key_114}|"
  "endpoint without key|https://updates.example.com${template}||set both or neither"
  "key without endpoint||${key_114}|set both or neither"
  "plain http elsewhere|http://updates.example.com${template}|${key_114}|must be an https:// URL"
  "http on a look-alike host|http://127.example.com${template}|${key_114}|must be an https:// URL"
  "wrong path|https://updates.example.com/update/{{target}}/{{current_version}}|${key_114}|must end in"
  "quote in the URL|https://updates.example.com/\"x${template}|${key_114}|characters a URL cannot hold"
  "short key|https://updates.example.com${template}|RWQMA5Vd/6iUPTgl1tn+Lc9aN6WspuYK+bLuRkUFF8HNtu0gcaQDTxSC|152-character"
  "key not a key file|https://updates.example.com${template}|${key_not_a_file}|does not encode a minisign public-key file"
  "key of another algorithm|https://updates.example.com${template}|${key_wrong_algorithm}|does not encode a minisign public-key file"
)

set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(LENGTH fields count)
  while(count LESS 4)
    list(APPEND fields "")
    math(EXPR count "${count} + 1")
  endwhile()
  list(GET fields 0 name)
  list(GET fields 1 endpoint)
  list(GET fields 2 key)
  list(GET fields 3 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DENDPOINT=${endpoint}" "-DPUBKEY=${key}" -P ${CHECKER}
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: refused: ${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")  # CMake wraps its messages
    string(FIND "${errors}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: expected a refusal saying \"${expected}\", got (${result}): ${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
