# What `cmake --install` puts in place, in two components that CPack packs as
# two Debian packages: "toolkit" (vxupdate-toolkit: the publisher's programs,
# their man pages, the README and its examples) and "files" (vxupdate-files:
# the updater, its stub and the patch engine, which a release description
# names and a game folder holds).
include(GNUInstallDirs)
set(VX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vxupdate-toolkit)
set(VX_FILES_DIR lib/vxupdate)

install(TARGETS vxpublish vxpatch vxcompress vxmkexe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT toolkit)
install(TARGETS vxupdate vxm2stub RUNTIME DESTINATION ${VX_FILES_DIR} COMPONENT files)
install(TARGETS vxengine LIBRARY DESTINATION ${VX_FILES_DIR} COMPONENT files)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${VX_DOC_DIR} COMPONENT toolkit)
set(VX_HOSTING ${CMAKE_SOURCE_DIR}/tools/publish/hosting)
install(FILES ${VX_HOSTING}/nginx-vexmoor2.conf ${VX_HOSTING}/vsftpd.conf
              ${VX_HOSTING}/vxpublish-version.service
        DESTINATION ${VX_DOC_DIR}/examples COMPONENT toolkit)
install(PROGRAMS ${VX_HOSTING}/switch-release.sh DESTINATION ${VX_DOC_DIR}/examples
        COMPONENT toolkit)
set(VX_EXAMPLE ${CMAKE_BINARY_DIR}/examples/release.toml)
add_custom_command(OUTPUT ${VX_EXAMPLE}
  COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md -DOUT=${VX_EXAMPLE}
          -P ${CMAKE_SOURCE_DIR}/cmake/readme_example.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/readme_example.cmake
  COMMENT "The README's example release description")
add_custom_target(vxexamples ALL DEPENDS ${VX_EXAMPLE})
install(FILES ${VX_EXAMPLE} DESTINATION ${VX_DOC_DIR}/examples COMPONENT toolkit)

# Man pages, from each program's --help and --version (so they cannot drift
# from what the programs say). Made by running the programs: not when they
# are built for another system.
find_program(HELP2MAN help2man)
if(HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(VX_MAN_PAGES "")
  # program|component|summary|commands
  foreach(page
      "vxpublish|toolkit|build, sign and serve releases of the Vexmoor 2 updater|release,serve,keygen"
      "vxpatch|toolkit|build, apply and list patches of the Vexmoor 2 patch engine|build,apply,info"
      "vxcompress|toolkit|write SZDD-compressed copies of files|"
      "vxmkexe|toolkit|write a minimal Windows executable with a version resource|"
      "vxupdate|files|keep a Vexmoor 2 installation up to date|")
    string(REPLACE "|" ";" fields "${page}")
    list(GET fields 0 program)
    list(GET fields 1 component)
    list(GET fields 2 summary)
    list(GET fields 3 commands)
    set(out ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
              "-DSUMMARY=${summary}" "-DCOMMANDS=${commands}"
              "-DSEE_ALSO=The README in /usr/share/doc/vxupdate-toolkit, and its examples."
              -DOUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
      DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Man page of ${program}")
    list(APPEND VX_MAN_PAGES ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(vxman ALL DEPENDS ${VX_MAN_PAGES})
else()
  message(STATUS "help2man not found: no man pages")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vxupdate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Vexmoor 2 publishing <publishing@vexmoor2.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL toolkit files)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_TOOLKIT_PACKAGE_NAME vxupdate-toolkit)
set(CPACK_DEBIAN_TOOLKIT_DESCRIPTION
  "Publisher toolkit of the Vexmoor 2 updater\n vxpublish builds, signs and serves releases (HTTP and the UDP version server),\n vxpatch builds and applies patches of the patch engine, vxcompress and vxmkexe\n make the updater's packages and test executables. Hosting examples for nginx,\n vsftpd and systemd are in /usr/share/doc/vxupdate-toolkit/examples.")
set(CPACK_DEBIAN_TOOLKIT_PACKAGE_SUGGESTS "vxupdate-files, nginx, vsftpd")
set(CPACK_DEBIAN_FILES_PACKAGE_NAME vxupdate-files)
set(CPACK_DEBIAN_FILES_DESCRIPTION
  "The Vexmoor 2 updater's own files, for publishing\n The updater, its stub and the patch engine library, in /usr/lib/vxupdate, as a\n release description names them.")
set(CPACK_DEBIAN_FILES_PACKAGE_DEPENDS "unzip")
include(CPack)
