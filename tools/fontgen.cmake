# fontgen: draws the digit font from assets/digits.txt into the GIF image the
# runtime embeds (assets/gold_digits.gif, committed). The runtime embeds the
# committed file, never this tool's output, so nothing here feeds back into
# the libraries fontgen itself links.
add_executable(fontgen ${CMAKE_CURRENT_LIST_DIR}/fontgen.cpp)
target_link_libraries(fontgen PRIVATE gif)

if(VOK_BUILD_TESTS)
  add_test(NAME fontgen
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:fontgen>
            -DOUTLINES=${PROJECT_SOURCE_DIR}/assets/digits.txt
            -DCOMMITTED=${PROJECT_SOURCE_DIR}/assets/gold_digits.gif
            -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/gold_digits.gif
            -P ${CMAKE_CURRENT_LIST_DIR}/cmake/fontgen_check.cmake)
endif()
