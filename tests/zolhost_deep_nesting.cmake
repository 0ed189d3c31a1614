# zolhost evaluates calls nested 10000 deep on the program's own main-thread
# stack (1 or 2 MiB on Windows), through the emulator where there is one.
set(depth 10000)
string(REPEAT "DESIGN(" ${depth} open)
string(REPEAT ")" ${depth} close)
set(script ${CMAKE_CURRENT_BINARY_DIR}/zolhost_deep_nesting.zol)
file(WRITE ${script} "${open}{1}${close}\n")
execute_process(COMMAND ${EMULATOR} ${ZOLHOST} zolhost_deep_nesting.zol
                WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^ans: 1 x 1\r?\n  1\r?\n$")
  message(FATAL_ERROR "nested ${depth} deep: status ${rc}, output '${out}', errors '${err}'")
endif()
