# The updater's logic is built floor by floor, bottom to top: the platform
# interfaces, the shared records, diagnostics, network, metadata, patching and
# content, the session driver. Each floor is a static library that links only
# the floors below it, and each is compiled against a view of the source tree
# (build/floors/<library>/) that holds its own folders and those of the floors
# below, nothing else. An include that runs up a floor therefore fails to
# build. The view of platform/ holds its interface headers only, so the logic
# cannot reach the POSIX implementation either.
set(VX_FLOOR_VIEWS ${CMAKE_BINARY_DIR}/floors)
file(GLOB VX_PLATFORM_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.h)

# vx_floor(<library> FOLDERS <folder>... [BELOW <library>] [SOURCES <file>...]
#          [HEADERS <header>...])
# HEADERS are single headers from beside the floors (a C contract, say) that
# this floor and those above it may include by their file name.
function(vx_floor target)
  cmake_parse_arguments(PARSE_ARGV 1 F "" "BELOW" "FOLDERS;SOURCES;HEADERS")
  set(visible ${F_FOLDERS})
  set(headers ${F_HEADERS})
  if(F_BELOW)
    get_property(below_folders GLOBAL PROPERTY VX_FLOOR_FOLDERS_${F_BELOW})
    get_property(below_headers GLOBAL PROPERTY VX_FLOOR_HEADERS_${F_BELOW})
    list(APPEND visible ${below_folders})
    list(APPEND headers ${below_headers})
  endif()
  set_property(GLOBAL PROPERTY VX_FLOOR_FOLDERS_${target} ${visible})
  set_property(GLOBAL PROPERTY VX_FLOOR_HEADERS_${target} ${headers})

  set(view ${VX_FLOOR_VIEWS}/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  # Data files built into the program are visible from every floor.
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/resources ${view}/resources SYMBOLIC)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${view}/${name} SYMBOLIC)
  endforeach()
  foreach(folder ${visible})
    if(folder STREQUAL "platform")
      file(MAKE_DIRECTORY ${view}/platform)
      foreach(header ${VX_PLATFORM_HEADERS})
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${view}/platform/${name} SYMBOLIC)
      endforeach()
    else()
      # A folder inside another ("ui/window") keeps its place in the view.
      get_filename_component(parent ${view}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()

  set(sources ${F_SOURCES})
  foreach(folder ${F_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cc)
    list(APPEND sources ${folder_sources})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PRIVATE ${view})
  target_link_libraries(${target} PUBLIC ${F_BELOW} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VX_FLOOR_LIBRARIES ${target})
endfunction()
