# fuzz_gif_reader: the libFuzzer harness for decodeGif. Built only by clang, in
# the separate build-fuzz configuration of `make fuzz` (everything else there
# carries -fsanitize=fuzzer-no-link for coverage, and ASan with UBSan).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND VOK_SANITIZE STREQUAL "address")
  add_executable(fuzz_gif_reader ${CMAKE_CURRENT_LIST_DIR}/gif_reader.cpp)
  target_compile_options(fuzz_gif_reader PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_gif_reader PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_gif_reader PRIVATE gif)
endif()
