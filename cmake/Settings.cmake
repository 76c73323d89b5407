# Build settings: secrets and identifiers of the game build. The defaults are
# development values; a release build passes its own with -D on the command line.
# Each value's form is checked here; a wrong one stops the configuration with a message
# that names the setting and its form, never the value.
function(vell_setting name default form regex doc)
  set(${name} "${default}" CACHE STRING "${doc} (${form})")
  if(NOT "${${name}}" MATCHES "^${regex}$")
    message(FATAL_ERROR "${name} must be ${form}; the value given is not (it is not shown: build settings are secrets)")
  endif()
endfunction()

# CMake's regular expressions have no counted repetition.
string(REPEAT "[0-9a-f]" 16 hex16)
string(REPEAT "[0-9a-f]" 32 hex32)
string(REPEAT "[0-9A-Fa-f]" 7 hex7)
string(REPEAT "[A-Za-z0-9]" 32 alnum32)
string(REPEAT "[a-z]" 7 lower7)
string(REPEAT "[0-9]" 8 digits8)

vell_setting(VELL_APP_PACKAGE_NAME "com.vell.dev" "a package identifier"
  "[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+" "Application package identifier")
vell_setting(VELL_GAME_AB_ENCRYPT_KEY "3f9a1c7e5b2d8046" "16 lower-case hex digits" "${hex16}" "Bundle key")
vell_setting(VELL_GAME_CONFIG_WORD_HEAD "C4e1a9F0" "8 hex digits, the first an upper-case letter" "[A-F]${hex7}"
  "Configuration word head")
vell_setting(VELL_GAME_CONFIG_WORD_KEY "8d2f6b0a4c1e9f37a5d0b8c2e6f14a93" "32 lower-case hex digits" "${hex32}"
  "Configuration word key")
vell_setting(VELL_GAME_SIMPLE_WORD_KEY "b71e4a09d3c5f82e6a1b0d4c9e7f3a25" "32 lower-case hex digits" "${hex32}"
  "Simple word key")
vell_setting(VELL_GAME_BYTE_KEY "5c0e9a3b7d1f4e62a8c3b5d70f9e2a14" "32 lower-case hex digits" "${hex32}"
  "Script byte key word")
vell_setting(VELL_GAME_BYTE_LOCK_KEY "e2a7c41f09b63d5e8f1a2c7b4d0e9f36" "32 lower-case hex digits" "${hex32}"
  "Script byte lock word")
vell_setting(VELL_AES_DEFAULT_KEY "Kq7VwZ2mTx9LbR4nHc6JpY3sDf8GaE1u" "32 ASCII letters and digits" "${alnum32}"
  "Default key of the text cipher (Ferrox.Association)")
vell_setting(VELL_LOGIN_AES_KEY "6b1f8d3a0e7c4952" "16 lower-case hex digits" "${hex16}"
  "Login key of the account server's cipher")
vell_setting(VELL_PAY_APP_KEY "vellpay_20260101" "seven lower-case letters, an underscore and eight digits"
  "${lower7}_${digits8}" "Application key on the payment platform")
vell_setting(VELL_PAY_APP_SECRET "4d9c2e7a1f0b8365c7e2a9d14b6f03e8" "32 lower-case hex digits" "${hex32}"
  "Application secret of the payment platform (signs payments, never sent)")
vell_setting(VELL_MODERATION_KEY "a05e7c3d9b1f46e28c4a7d0e3f9b2c61" "32 lower-case hex digits" "${hex32}"
  "Key of the moderation service (signs text checks, never sent)")
# The development account server (vell serve --account) stands in for the moderation service
# at this default address.
vell_setting(VELL_MODERATION_ORIGIN "http://127.0.0.1:8091"
  "an https origin without a path (http only for a loopback host: localhost, 127.x.x.x, [::1])"
  "(https://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?|http://(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?)"
  "Origin of the moderation service")

vell_setting(VELL_APP_VERSION "0.1.0" "a version text of letters, digits, points, dashes and pluses"
  "[0-9A-Za-z][0-9A-Za-z.+-]*" "The application's version text, reported by the usage statistics")

set(VELL_SETTINGS_HEADER_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in" "${VELL_SETTINGS_HEADER_DIR}/vell/BuildSettings.h" @ONLY)
