# fuzz_gif_roundtrip: built like fuzz_gif_reader, only by clang in build-fuzz/.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND VOK_SANITIZE STREQUAL "address")
  add_executable(fuzz_gif_roundtrip ${CMAKE_CURRENT_LIST_DIR}/gif_roundtrip.cpp)
  target_compile_options(fuzz_gif_roundtrip PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_gif_roundtrip PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_gif_roundtrip PRIVATE gif)
endif()
