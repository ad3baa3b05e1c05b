# Build settings of the shell's facilities. The updater's key is the public half only; the
# private half signs releases and never enters the repository.
set(PELMOR_UPDATER_ENDPOINT "https://updates.pelmor.example/latest.json"
    CACHE STRING "HTTPS address of the update manifest")
set(PELMOR_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkM3NDdGOTgzOTEzRTRGNwpSV1QzNUJNNW1IOTBiQk43NnRBQUMwenR5MTN5cW1acDVueHkwL29id1JQSkNVWGhBYVZjRm1XSwo="
    CACHE STRING "Base64 of the minisign public-key file that update signatures are checked against")
if(NOT PELMOR_UPDATER_ENDPOINT MATCHES "^https://")
  message(FATAL_ERROR "PELMOR_UPDATER_ENDPOINT must be an https:// address")
endif()
target_compile_definitions(pelmor_config PRIVATE PELMOR_UPDATER_ENDPOINT="${PELMOR_UPDATER_ENDPOINT}"
                                                 PELMOR_UPDATER_PUBKEY="${PELMOR_UPDATER_PUBKEY}")
