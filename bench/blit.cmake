# bench_blit: the render's sprite workload through our blits, the plain loop,
# SDL2's blitter and a plain row copy.
add_executable(bench_blit ${CMAKE_CURRENT_LIST_DIR}/blit.cpp)
target_link_libraries(bench_blit PRIVATE runtime SDL2::SDL2 rounds)
