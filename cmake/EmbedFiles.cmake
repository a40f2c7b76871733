# Compiles files into the program at build time through the embed_files tool:
#   vexmora_embed_pages(<out.cpp> <ns::symbol> <base dir> <files...>)  brotli page-file table
#   vexmora_embed_blob(<out.cpp> <ns::symbol> <file>)                  one file's bytes
if(NOT TARGET vexmora_embed_files)
  add_executable(vexmora_embed_files ${CMAKE_CURRENT_LIST_DIR}/embed_files.cpp)
  target_link_libraries(vexmora_embed_files PRIVATE PkgConfig::BROTLI)
endif()

function(vexmora_embed_pages out symbol base)
  add_custom_command(OUTPUT ${out}
    COMMAND vexmora_embed_files pages ${out} ${symbol} ${base} ${ARGN}
    DEPENDS vexmora_embed_files ${ARGN}
    COMMENT "Embedding page files (${symbol})"
    VERBATIM)
endfunction()

function(vexmora_embed_blob out symbol file)
  add_custom_command(OUTPUT ${out}
    COMMAND vexmora_embed_files blob ${out} ${symbol} ${file}
    DEPENDS vexmora_embed_files ${file}
    COMMENT "Embedding ${file}"
    VERBATIM)
endfunction()
