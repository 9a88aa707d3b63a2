# present_times: one present of the frame at the screen's size through each
# path (run by scripts/drive present-times under its own Xvfb, not by make bench:
# it needs a display).
if(TARGET host_mac)
  add_executable(present_times ${CMAKE_CURRENT_LIST_DIR}/present_times.cpp)
  target_link_libraries(present_times PRIVATE host_mac SDL2::SDL2)
endif()
