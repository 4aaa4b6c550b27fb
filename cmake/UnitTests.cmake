# kolbix_discover_tests(<target> [PROPERTIES <name> <value>...])
# Adds a GoogleTest program's tests to ctest, as gtest_discover_tests does. A program of a cross
# build runs under the emulator (Wine): its tests are listed when ctest starts, not at build
# time, and each needs the Wine prefix that the wine_prefix fixture makes and keeps up.
function(kolbix_discover_tests target)
  cmake_parse_arguments(TESTS "" "" "PROPERTIES" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} PROPERTIES ${TESTS_PROPERTIES})
    return()
  endif()
  # Without a timeout of its own a test has ctest's default of 1500 s: a hang under Wine would
  # hold CI that long.
  set(properties TIMEOUT 120 ${TESTS_PROPERTIES})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS windows ${properties})
endfunction()

# The Wine prefix of a cross build: made once, its wineserver kept up for the run and ended
# after the last test that needs it.
if(CMAKE_CROSSCOMPILING AND KOLBIX_WINE_PREFIX)
  add_test(NAME wine_prefix_start
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${KOLBIX_WINE_PREFIX} --start)
  set_tests_properties(wine_prefix_start PROPERTIES
    FIXTURES_SETUP wine_prefix TIMEOUT 180 LABELS windows)
  add_test(NAME wine_prefix_stop
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${KOLBIX_WINE_PREFIX} --stop)
  set_tests_properties(wine_prefix_stop PROPERTIES
    FIXTURES_CLEANUP wine_prefix TIMEOUT 60 LABELS windows)
endif()
