# fuzz_lzw_decoder: built like fuzz_gif_reader, only by clang in build-fuzz/.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND VOK_SANITIZE STREQUAL "address")
  add_executable(fuzz_lzw_decoder ${CMAKE_CURRENT_LIST_DIR}/lzw_decoder.cpp)
  target_compile_options(fuzz_lzw_decoder PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_lzw_decoder PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_lzw_decoder PRIVATE gif)
endif()
