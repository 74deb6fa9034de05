# The window's artwork, drawn at build time by scripts/make-artwork.py (the
# standard library only) into build/<type>/art/: PNG files that the Qt window
# embeds, BMP and ICO files that the Windows build makes resources of, and the
# German sample skin, which is for installations and not built in.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VX_ART_DIR ${CMAKE_BINARY_DIR}/art)
set(VX_ART_PICTURES bitmap129 bitmap133 bitmap134 bitmap135 bitmap140
  minimizeu minimized closeu closed)
set(VX_ART_PNG_FILES ${VX_ART_DIR}/icon128.png ${VX_ART_DIR}/icon128_16.png)
set(VX_ART_BMP_FILES "")
foreach(name ${VX_ART_PICTURES})
  list(APPEND VX_ART_PNG_FILES ${VX_ART_DIR}/${name}.png)
  list(APPEND VX_ART_BMP_FILES ${VX_ART_DIR}/${name}.bmp)
endforeach()
set(VX_ART_ICON ${VX_ART_DIR}/icon128.ico)
set(VX_GERMAN_SKIN ${VX_ART_DIR}/updaterbkgndgerman2.bmp)
add_custom_command(
  OUTPUT ${VX_ART_PNG_FILES} ${VX_ART_BMP_FILES} ${VX_ART_ICON} ${VX_GERMAN_SKIN}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make-artwork.py ${VX_ART_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-artwork.py
  COMMENT "Drawing the window's artwork"
  VERBATIM)
add_custom_target(vxartwork DEPENDS ${VX_ART_PNG_FILES} ${VX_ART_BMP_FILES} ${VX_ART_ICON}
  ${VX_GERMAN_SKIN})
