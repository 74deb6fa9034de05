# Guards against hangs grow with the build (sanitizers run several times
# slower) and with VX_TEST_TIME_SCALE, which CI or a slow machine raises: the
# tests' own waits through tests/support/time_scale.h, ctest's time limits
# through vx_test_timeout, the scripts' waits through the environment
# (scripts/waits.sh).
if(VX_SANITIZE)
  set(VX_TEST_BUILD_TIME_SCALE 4)
else()
  set(VX_TEST_BUILD_TIME_SCALE 1)
endif()

# Sets `out` to `seconds` grown by the build's factor and by VX_TEST_TIME_SCALE
# as it is when the build is configured (rounded up to a whole number).
function(vx_test_timeout seconds out)
  set(setting 1)
  if("$ENV{VX_TEST_TIME_SCALE}" MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    set(setting ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_3 MATCHES "[1-9]")
      math(EXPR setting "${setting} + 1")
    endif()
    if(setting EQUAL 0)
      set(setting 1)
    endif()
  endif()
  math(EXPR scaled "${seconds} * ${VX_TEST_BUILD_TIME_SCALE} * ${setting}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()
