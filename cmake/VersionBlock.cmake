# vx_version_block(<target> DESCRIPTION <text> ORIGINAL_NAME <file name> VERSION <a.b.c.d>)
# gives one of our executables or libraries the version block that the
# updater's version reader finds in it: a generated source, made by the host
# tool vxversionblock (tools/versionblock), that places the block in the ELF
# section ".vxversion". The strings are CompanyName, FileDescription,
# FileVersion, OriginalFilename, ProductName and ProductVersion, in the table
# 040904B0; the fixed file and product versions are VERSION.
function(vx_version_block target)
  cmake_parse_arguments(PARSE_ARGV 1 VB "" "DESCRIPTION;ORIGINAL_NAME;VERSION" "")
  if(NOT VB_DESCRIPTION OR NOT VB_ORIGINAL_NAME OR NOT VB_VERSION)
    message(FATAL_ERROR "vx_version_block(${target}) needs DESCRIPTION, ORIGINAL_NAME and VERSION")
  endif()
  get_target_property(type ${target} TYPE)
  set(kind "")
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(kind --dll)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_version_block.cc)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${out}
    COMMAND vxversionblock --version ${VB_VERSION} --description ${VB_DESCRIPTION}
            --original-name ${VB_ORIGINAL_NAME} ${kind} ${out}
    DEPENDS vxversionblock
    COMMENT "Version block of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # The same version as text, for the program's --version.
  target_compile_definitions(${target} PRIVATE VX_PROGRAM_VERSION="${VB_VERSION}")
endfunction()
