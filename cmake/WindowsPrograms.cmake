# The Windows build: the same logic floors as on Linux, the Win32 platform
# layer (platform/win32/) beside them, and the tests run under Wine. Included
# from the top-level CMakeLists.txt when cross-compiling for Windows.

# Self-contained programs: the C and C++ runtimes and winpthreads linked in, so
# nothing ships beside them but Patchw32.dll.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# --- the Win32 platform: the programs install it at start --------------------
file(GLOB VX_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32/*.cc
  ${CMAKE_SOURCE_DIR}/platform/common/*.cc)
add_library(vxwin32 STATIC ${VX_WIN32_SOURCES})
target_include_directories(vxwin32 PUBLIC ${CMAKE_SOURCE_DIR})
# SimpleIni is one header, the same for every target (Debian's libsimpleini-dev):
# a copy of its own keeps the host's include folder off the cross compiler's path.
find_file(VX_SIMPLEINI_HEADER SimpleIni.h PATHS /usr/include NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
configure_file(${VX_SIMPLEINI_HEADER} ${CMAKE_BINARY_DIR}/simpleini/SimpleIni.h COPYONLY)
target_include_directories(vxwin32 SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/simpleini)
target_link_libraries(vxwin32 PUBLIC vxplatform vxdeps::sodium vxdeps::zip
  wininet ws2_32 iphlpapi bcrypt version shell32 ole32 oleaut32 uuid lz32 advapi32 user32
  Threads::Threads)

# --- the programs: vxupdate.exe and utils\vxm2stub.exe ----------------------
# nlohmann/json is headers only, the same for every target (Debian's
# nlohmann-json3-dev); copied, as SimpleIni is, to keep the host's include
# folder off the cross compiler's path.
find_path(VX_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${VX_NLOHMANN_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/nlohmann-include)

file(GLOB VX_CONSOLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/console/*.cc)
add_library(vxconsole STATIC ${VX_CONSOLE_SOURCES} ${CMAKE_SOURCE_DIR}/ui/front_end.cc)
target_include_directories(vxconsole SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/nlohmann-include)
target_link_libraries(vxconsole PUBLIC vxcore)

# vx_windows_updater(<target> <version>): the updater program at a version;
# the tests build a second one at the next version, as a release offers it.
function(vx_windows_updater target version)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/ui/main_win32.cc)
  target_link_libraries(${target} PRIVATE vxconsole vxwin32)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target})
  vx_version_block(${target} DESCRIPTION "Vexmoor 2 updater" ORIGINAL_NAME "vxupdate.exe"
    VERSION ${version})
endfunction()

add_library(vxstub_core STATIC ${CMAKE_SOURCE_DIR}/stub/stub.cc)
target_include_directories(vxstub_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vxstub_core PUBLIC vxrecords vxwin32)
function(vx_windows_stub target version)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/stub/main_win32.cc)
  target_link_libraries(${target} PRIVATE vxstub_core)
  vx_version_block(${target} DESCRIPTION "Vexmoor 2 updater stub" ORIGINAL_NAME "vxm2stub.exe"
    VERSION ${version})
endfunction()

vx_windows_updater(vxupdate ${PROJECT_VERSION})
vx_windows_stub(vxm2stub ${PROJECT_VERSION})
# Where a game folder has them: vxupdate.exe, utils\vxm2stub.exe, and unzip.exe
# beside the updater, which runs it from there.
set_target_properties(vxupdate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/game)
set_target_properties(vxm2stub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/game/utils)
add_custom_command(TARGET vxupdate POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VX_WINDOWS_UNZIP} ${CMAKE_BINARY_DIR}/game
  VERBATIM)

# --- the patch engine library, Patchw32.dll ------------------------------------
add_subdirectory(engine)

# --- tests under Wine ---------------------------------------------------------
if(VX_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
