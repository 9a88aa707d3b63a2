# bench_gif: GIF encoding and decoding, ours against giflib, in Mpixel/s.
find_package(GIF REQUIRED)
add_executable(bench_gif ${CMAKE_CURRENT_LIST_DIR}/gif.cpp)
target_link_libraries(bench_gif PRIVATE gif GIF::GIF rounds)
