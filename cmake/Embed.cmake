# Embedding data files in the program.
#
# vx_embed_files(<out.cc> <function> <files>...) generates <out.cc> defining
#   std::span<const vx::resources::EmbeddedFile> <function>();
# over the files' bytes, regenerated whenever one of them changes.
set(VX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(vx_embed_files out function)
  set(files ${ARGN})
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${function} "-DFILES=${files_arg}"
            -P ${VX_EMBED_SCRIPT}
    DEPENDS ${files} ${VX_EMBED_SCRIPT}
    COMMENT "Embedding ${function}"
    VERBATIM)
endfunction()

function(vx_embed_catalogue out)
  vx_embed_files(${out} CatalogueFiles ${ARGN})
endfunction()
