# bench_scene: the scene's per-frame work (update, render) against the blit
# floor for the same sprites, and the start-up.
add_executable(bench_scene ${CMAKE_CURRENT_LIST_DIR}/scene.cpp)
target_link_libraries(bench_scene PRIVATE app rounds)
