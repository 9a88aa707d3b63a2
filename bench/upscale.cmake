# bench_upscale: the software present's 320 x 180 to 1920 x 1080 upscale,
# each kernel, beside SDL2's SDL_BlitScaled.
if(TARGET platform)
  add_executable(bench_upscale ${CMAKE_CURRENT_LIST_DIR}/upscale.cpp)
  target_link_libraries(bench_upscale PRIVATE platform SDL2::SDL2 rounds)
endif()
