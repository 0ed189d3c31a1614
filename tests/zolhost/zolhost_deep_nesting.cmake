# zolhost evaluates calls and joins nested 10000 deep on the program's own
# main-thread stack (1 or 2 MiB on Windows), through the emulator where there
# is one: calls alone, joins alone, and calls of joins.
set(depth 10000)
string(REPEAT "DESIGN(" ${depth} open_calls)
string(REPEAT ")" ${depth} close_calls)
string(REPEAT "[" ${depth} open_joins)
string(REPEAT "]" ${depth} close_joins)
string(REPEAT "DESIGN([" ${depth} open_both)
string(REPEAT "])" ${depth} close_both)
foreach(kind calls joins both)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/zolhost_deep_nesting_${kind}.zol)
  file(WRITE ${script} "${open_${kind}}{1}${close_${kind}}\n")
  execute_process(COMMAND ${EMULATOR} ${ZOLHOST} zolhost_deep_nesting_${kind}.zol
                  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^ans: 1 x 1\r?\n  1\r?\n$")
    message(FATAL_ERROR "${kind} nested ${depth} deep: status ${rc}, output '${out}', errors '${err}'")
  endif()
endforeach()
