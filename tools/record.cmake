# tools/record: grabs frames of vok's window and writes them as an animated
# GIF with the program's own writer (make record).
if(TARGET readout_lib)
  add_executable(record ${CMAKE_CURRENT_LIST_DIR}/record/main.cpp)
  target_link_libraries(record PRIVATE readout_lib cli)
endif()
