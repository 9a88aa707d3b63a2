# tools/facts: the numbers the scripts take from the program's headers
# (count ceiling, readout floor, frame size), written at build time to
# ${CMAKE_BINARY_DIR}/facts.json, where scripts/drive reads them.
add_executable(facts ${CMAKE_CURRENT_LIST_DIR}/facts/facts.cpp)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/facts.json
  COMMAND facts ${CMAKE_BINARY_DIR}/facts.json
  DEPENDS facts
  COMMENT "Writing facts.json"
  VERBATIM)
add_custom_target(facts_json ALL DEPENDS ${CMAKE_BINARY_DIR}/facts.json)
# The scripts that start vok read the file: building vok writes it.
if(TARGET vok)
  add_dependencies(vok facts_json)
endif()
