# The updater's build settings: the check URL template and the public key that signs the
# update packages. Both are compiled into the program; a build without them has no
# update server, and its update check says so without sending anything.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(ZARVI_UPDATE_ENDPOINT "" CACHE STRING
    "The update check URL: https://HOST[:PORT]/.../translator/update/{{target}}/{{arch}}/{{current_version}} (plain http only for a loopback host)")
  set(ZARVI_UPDATE_PUBKEY "" CACHE STRING
    "The standard Base64 text (152 characters) of the minisign public-key file that signs the update packages")
endif()

set(ZARVI_UPDATER_SETTINGS_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/updater_settings.cpp.in)

# Fails the configure step with a message naming what is wrong.
function(zarvi_validate_updater_settings endpoint pubkey)
  if(endpoint STREQUAL "" AND pubkey STREQUAL "")
    return()
  endif()
  if(endpoint STREQUAL "" OR pubkey STREQUAL "")
    message(FATAL_ERROR "ZARVI_UPDATE_ENDPOINT and ZARVI_UPDATE_PUBKEY go together: set both or neither")
  endif()

  set(template "/translator/update/{{target}}/{{arch}}/{{current_version}}")
  string(LENGTH "${endpoint}" endpoint_length)
  string(LENGTH "${template}" template_length)
  set(ends_right FALSE)
  if(endpoint_length GREATER template_length)
    math(EXPR start "${endpoint_length} - ${template_length}")
    string(SUBSTRING "${endpoint}" ${start} -1 tail)
    if(tail STREQUAL template)
      set(ends_right TRUE)
    endif()
  endif()
  if(NOT ends_right)
    message(FATAL_ERROR "ZARVI_UPDATE_ENDPOINT must end in ${template}: \"${endpoint}\"")
  endif()
  if(NOT endpoint MATCHES "^[A-Za-z0-9._~:/?#@!$&'()*+,;=%{}-]+$")
    message(FATAL_ERROR "ZARVI_UPDATE_ENDPOINT holds characters a URL cannot hold: \"${endpoint}\"")
  endif()
  if(NOT endpoint MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?/"
     AND NOT endpoint MATCHES "^http://(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?/")
    message(FATAL_ERROR
      "ZARVI_UPDATE_ENDPOINT must be an https:// URL (plain http:// only for localhost, 127.x.x.x or [::1]): \"${endpoint}\"")
  endif()

  string(LENGTH "${pubkey}" pubkey_length)
  if(NOT pubkey_length EQUAL 152 OR NOT pubkey MATCHES "^[A-Za-z0-9+/]+=?=?$")
    message(FATAL_ERROR
      "ZARVI_UPDATE_PUBKEY must be the 152-character standard Base64 text of a minisign public-key file (got ${pubkey_length} characters)")
  endif()
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/zarvi-pubkey-check)
  file(WRITE ${scratch}.b64 "${pubkey}")
  execute_process(COMMAND base64 -d INPUT_FILE ${scratch}.b64 OUTPUT_FILE ${scratch}.pub RESULT_VARIABLE decoded
    ERROR_QUIET)
  set(key_line "")
  if(decoded EQUAL 0)
    file(READ ${scratch}.pub file_text)
    if(file_text MATCHES "^untrusted comment:[^\n]*\n([A-Za-z0-9+/]+=*)\n?$")
      set(key_line "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(key_hex "")
  if(NOT key_line STREQUAL "")
    file(WRITE ${scratch}.key.b64 "${key_line}")
    execute_process(COMMAND base64 -d INPUT_FILE ${scratch}.key.b64 OUTPUT_FILE ${scratch}.key RESULT_VARIABLE decoded
      ERROR_QUIET)
    if(decoded EQUAL 0)
      file(READ ${scratch}.key key_hex HEX)
    endif()
  endif()
  file(REMOVE ${scratch}.b64 ${scratch}.pub ${scratch}.key.b64 ${scratch}.key)
  string(LENGTH "${key_hex}" key_hex_length)
  # "Ed", the 8-byte key id and the 32-byte Ed25519 key.
  if(NOT key_hex_length EQUAL 84 OR NOT key_hex MATCHES "^4564")
    message(FATAL_ERROR
      "ZARVI_UPDATE_PUBKEY does not encode a minisign public-key file (an untrusted comment line and an Ed25519 key line)")
  endif()
endfunction()

# Writes the source that compiles the settings into a program.
function(zarvi_updater_settings_source output endpoint pubkey)
  zarvi_validate_updater_settings("${endpoint}" "${pubkey}")
  set(ZARVI_UPDATE_ENDPOINT_VALUE "${endpoint}")
  set(ZARVI_UPDATE_PUBKEY_VALUE "${pubkey}")
  configure_file(${ZARVI_UPDATER_SETTINGS_TEMPLATE} ${output} @ONLY)
endfunction()
