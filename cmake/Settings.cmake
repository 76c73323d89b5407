# Build settings: secrets and identifiers of the game build. The defaults are
# development values; a release build passes its own with -D on the command line.
set(VELL_APP_PACKAGE_NAME "com.vell.dev" CACHE STRING "Application package identifier")
set(VELL_GAME_AB_ENCRYPT_KEY "3f9a1c7e5b2d8046" CACHE STRING "Bundle key (16 lower-case hex)")
set(VELL_GAME_CONFIG_WORD_HEAD "C4e1a9F0" CACHE STRING "Configuration word head (8 hex, first an upper-case letter)")
set(VELL_GAME_CONFIG_WORD_KEY "8d2f6b0a4c1e9f37a5d0b8c2e6f14a93" CACHE STRING "Configuration word key (32 lower-case hex)")
set(VELL_GAME_SIMPLE_WORD_KEY "b71e4a09d3c5f82e6a1b0d4c9e7f3a25" CACHE STRING "Simple word key (32 lower-case hex)")
set(VELL_GAME_BYTE_KEY "5c0e9a3b7d1f4e62a8c3b5d70f9e2a14" CACHE STRING "Script byte key word (32 lower-case hex)")
set(VELL_GAME_BYTE_LOCK_KEY "e2a7c41f09b63d5e8f1a2c7b4d0e9f36" CACHE STRING "Script byte lock word (32 lower-case hex)")
set(VELL_SETTINGS_HEADER_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in" "${VELL_SETTINGS_HEADER_DIR}/vell/BuildSettings.h" @ONLY)
