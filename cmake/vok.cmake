# vok_test(<folder> <sources...> [LIBS <libs...>]): one GoogleTest program per
# folder of tests/, registered with CTest under the folder's name.
function(vok_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(test_${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND test_${name})
endfunction()
