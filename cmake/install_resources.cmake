# pelmor_install_resources(SOURCE DESTINATION): the resource folder as the program finds it beside
# itself. The speech model goes along only when it has been obtained (scripts/get-speech-model),
# and only under its own name: the command's temporary files and anything else a user dropped into
# the models folder stay behind.
function(pelmor_install_resources source destination)
  install(DIRECTORY ${source}/ DESTINATION ${destination} USE_SOURCE_PERMISSIONS OPTIONAL
          PATTERN "models" EXCLUDE)
  install(FILES ${source}/whisper/models/ggml-tiny.en-q5_0.bin
          DESTINATION ${destination}/whisper/models OPTIONAL)
endfunction()
