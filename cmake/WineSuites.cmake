# Script mode: lists the test suites of the Windows test program EXE under
# Wine (RUN, in the prefix PREFIX) and writes OUT, which registers one ctest
# Windows.<Suite> for each, all needing the WinePrefix fixture, with the time
# limit TIMEOUT (seconds). SUITE_FIXTURES adds fixtures by suite name:
# "<name pattern>=<fixture>" rules joined by "|".
set(ENV{VX_WINEPREFIX} ${PREFIX})
execute_process(COMMAND bash ${RUN} --start RESULT_VARIABLE started)
execute_process(COMMAND bash ${RUN} ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 300)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "Could not list the tests of ${EXE} under Wine: ${listed}")
endif()
# Not left running after a build: ctest's fixture starts it for the tests.
execute_process(COMMAND bash ${RUN} --stop)
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "|" ";" fixture_rules "${SUITE_FIXTURES}")
set(text "# Generated from ${EXE} --gtest_list_tests; do not edit.\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    set(fixtures WinePrefix)
    foreach(rule IN LISTS fixture_rules)
      string(FIND "${rule}" "=" at REVERSE)
      string(SUBSTRING "${rule}" 0 ${at} pattern)
      math(EXPR after "${at} + 1")
      string(SUBSTRING "${rule}" ${after} -1 fixture)
      if(suite MATCHES "${pattern}")
        list(APPEND fixtures ${fixture})
      endif()
    endforeach()
    string(APPEND text "add_test([=[Windows.${suite}]=] bash [=[${RUN}]=] [=[${EXE}]=] "
      "[=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[Windows.${suite}]=] PROPERTIES FIXTURES_REQUIRED [=[${fixtures}]=] "
      "ENVIRONMENT [=[VX_WINEPREFIX=${PREFIX}]=] TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
file(WRITE ${OUT} "${text}")
