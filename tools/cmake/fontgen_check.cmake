# cmake -DTOOL=fontgen -DOUTLINES=digits.txt -DCOMMITTED=gold_digits.gif -DOUTPUT=file -P fontgen_check.cmake
# Draws the font afresh and fails unless it is byte for byte the committed image.
execute_process(COMMAND ${TOOL} ${OUTLINES} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "fontgen failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what fontgen draws from ${OUTLINES}; run fontgen and commit the result")
endif()
