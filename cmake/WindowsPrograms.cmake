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

# --- the patch engine library, Patchw32.dll ------------------------------------
add_subdirectory(engine)

# --- tests under Wine ---------------------------------------------------------
if(VX_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
