# pelmor_embed_assets(DIST OUTPUT): OUTPUT (a C++ source) holds every file of the built front end
# in DIST, made again when one of them changes. The tool leaves OUTPUT untouched when its text would
# be the same, and the Ninja generator marks custom commands for a second look at their outputs'
# times, so a front end built again to the same bytes is neither compiled nor linked again.
set(pelmor_embed_assets_tool_source ${CMAKE_CURRENT_LIST_DIR}/../tools/embed_assets.cpp)

function(pelmor_embed_assets dist output)
  if(NOT TARGET pelmor_embed_assets)
    pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
    add_executable(pelmor_embed_assets ${pelmor_embed_assets_tool_source})
    target_link_libraries(pelmor_embed_assets PRIVATE PkgConfig::BROTLI_ENC)
  endif()
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${dist}/*)
  add_custom_command(
    OUTPUT ${output}
    COMMAND pelmor_embed_assets ${dist} ${output}
    DEPENDS pelmor_embed_assets ${dist_files}
    COMMENT "Embedding the front end (Brotli)")
endfunction()
