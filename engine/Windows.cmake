# The engine in the Windows build: the apply side only (publishers build patches on
# Linux), its disk and SHA-256 on Win32 and BCrypt, and "Patchw32.dll", 32-bit and
# self-contained, exporting nothing but the stdcall RTPatchApply32 ("RTPatchApply32@12").
list(FILTER VXENGINE_SOURCES EXCLUDE REGEX "(_posix|sha256_openssl)\\.cc$")
list(FILTER VXENGINE_SOURCES EXCLUDE REGEX "/(builder[^/]*|segment_plan)\\.cc$")
add_library(vxengine_core STATIC ${VXENGINE_SOURCES})
target_include_directories(vxengine_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(vxengine_core PUBLIC vxdeps::zstd vxdeps::divsufsort bcrypt
  Threads::Threads)

add_library(vxengine SHARED ${CMAKE_CURRENT_SOURCE_DIR}/src/entry_point.cc)
target_link_libraries(vxengine PRIVATE vxengine_core)
set_target_properties(vxengine PROPERTIES OUTPUT_NAME Patchw32 PREFIX "" SUFFIX ".dll")
vx_version_block(vxengine
  DESCRIPTION "Vexmoor 2 patch engine"
  ORIGINAL_NAME "Patchw32.dll"
  VERSION ${VXENGINE_VERSION})
