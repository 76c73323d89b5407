# Writes the manual page from the program's own command table: cmake -DVELL=<program> -DOUT=<file> -P ManPage.cmake
execute_process(COMMAND ${VELL} help --man OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${VELL} help --man failed: ${result}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
