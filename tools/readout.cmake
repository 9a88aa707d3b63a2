# tools/readout: reads the sprite count off vok's window with the program's
# own font (runtime and gif libraries, the embedded resource).
find_package(X11 REQUIRED)
add_library(readout_lib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/readout/readout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readout/x11_grab.cpp)
target_link_libraries(readout_lib PUBLIC gif runtime X11::X11)
add_executable(readout ${CMAKE_CURRENT_LIST_DIR}/readout/main.cpp)
target_link_libraries(readout PRIVATE readout_lib cli)
# Installed under a name of its own: "readout" alone says nothing on a PATH.
install(PROGRAMS $<TARGET_FILE:readout> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vok-readout)
