# The libraries of the Windows build, cross-built from Debian's source packages
# by scripts/windows-deps.sh into VX_WINDOWS_DEPS, as imported targets:
#   vxdeps::zstd, vxdeps::divsufsort, vxdeps::sodium, vxdeps::zip (with zlib),
#   GTest::gtest, GTest::gmock;
# and VX_WINDOWS_UNZIP, the path of the cross-built unzip.exe.
set(VX_WINDOWS_DEPS ${CMAKE_SOURCE_DIR}/build/windows-deps CACHE PATH
  "Prefix of the cross-built Windows libraries (scripts/windows-deps.sh)")
if(NOT EXISTS ${VX_WINDOWS_DEPS}/stamps/googletest)
  message(FATAL_ERROR "The Windows libraries are not built in ${VX_WINDOWS_DEPS}: "
    "run scripts/windows-deps.sh ${VX_WINDOWS_DEPS} first")
endif()

function(vx_import_dep name file)
  add_library(vxdeps::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(vxdeps::${name} PROPERTIES
    IMPORTED_LOCATION ${VX_WINDOWS_DEPS}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${VX_WINDOWS_DEPS}/include)
endfunction()

vx_import_dep(zstd libzstd.a)
vx_import_dep(divsufsort libdivsufsort.a)
vx_import_dep(sodium libsodium.a)
# Static libsodium wants SODIUM_STATIC so its declarations are not dllimport.
set_property(TARGET vxdeps::sodium PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
find_library(VX_MINGW_ZLIB NAMES libz.a z REQUIRED)
vx_import_dep(zip libzip.a)
set_property(TARGET vxdeps::zip PROPERTY INTERFACE_LINK_LIBRARIES ${VX_MINGW_ZLIB} bcrypt)
set_property(TARGET vxdeps::zip PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)

add_library(GTest::gtest STATIC IMPORTED GLOBAL)
set_target_properties(GTest::gtest PROPERTIES
  IMPORTED_LOCATION ${VX_WINDOWS_DEPS}/lib/libgtest.a
  INTERFACE_INCLUDE_DIRECTORIES ${VX_WINDOWS_DEPS}/include
  INTERFACE_LINK_LIBRARIES Threads::Threads)
add_library(GTest::gmock STATIC IMPORTED GLOBAL)
set_target_properties(GTest::gmock PROPERTIES
  IMPORTED_LOCATION ${VX_WINDOWS_DEPS}/lib/libgmock.a
  INTERFACE_INCLUDE_DIRECTORIES ${VX_WINDOWS_DEPS}/include
  INTERFACE_LINK_LIBRARIES GTest::gtest)

set(VX_WINDOWS_UNZIP ${VX_WINDOWS_DEPS}/bin/unzip.exe)

# The Linux build of the same source, whose programs (vxpublish serve, vxpatch)
# the Windows tests use as the servers and tools of the Linux side.
set(VX_LINUX_BUILD ${CMAKE_SOURCE_DIR}/build/release CACHE PATH
  "A Linux build of this source, for the Windows tests' servers and tools")
