# zolhost evaluates calls and joins nested 10000 deep on the program's own
# main-thread stack (1 or 2 MiB on Windows), through the emulator where there
# is one: calls alone, joins alone, calls of joins, and subscripts of a
# value, the innermost its end.
set(depth 10000)
string(REPEAT "DESIGN(" ${depth} open_calls)
string(REPEAT ")" ${depth} close_calls)
string(REPEAT "[" ${depth} open_joins)
string(REPEAT "]" ${depth} close_joins)
string(REPEAT "DESIGN([" ${depth} open_both)
string(REPEAT "])" ${depth} close_both)
string(REPEAT "x(" ${depth} open_subscripts)
string(REPEAT ")" ${depth} close_subscripts)
set(first_subscripts "x = {1};\n")
set(inner_subscripts end)
foreach(kind calls joins both subscripts)
  if(NOT DEFINED inner_${kind})
    set(inner_${kind} "{1}")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/zolhost_deep_nesting_${kind}.zol)
  file(WRITE ${script} "${first_${kind}}${open_${kind}}${inner_${kind}}${close_${kind}}\n")
  execute_process(COMMAND ${EMULATOR} ${ZOLHOST} zolhost_deep_nesting_${kind}.zol
                  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^ans: 1 x 1\r?\n  1\r?\n$")
    message(FATAL_ERROR "${kind} nested ${depth} deep: status ${rc}, output '${out}', errors '${err}'")
  endif()
endforeach()
