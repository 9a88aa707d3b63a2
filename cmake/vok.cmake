# vok_test(<folder> <sources...> [LIBS <libs...>] [PROPERTIES <name value...>]):
# one GoogleTest program per folder of tests/, each of its tests a CTest test
# named <folder>.<Suite>.<Name>, found when ctest runs (so a build never runs
# a test program), with the given test properties.
include(GoogleTest)

function(vok_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  add_executable(test_${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_${name}
    TEST_PREFIX "${name}."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${ARG_PROPERTIES})
endfunction()
