# The build date follows SOURCE_DATE_EPOCH, in the block's "Mmm dd yyyy" form
# with the day blank-padded.
foreach(pair "0=Jan  1 1970" "1700000000=Nov 14 2023" "1735689599=Dec 31 2024")
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 epoch)
  list(GET parts 1 want)
  set(out ${BUILD}/build-date-check.hpp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                          ${CMAKE_COMMAND} -DOUTPUT=${out} -P ${SCRIPT} RESULT_VARIABLE rc)
  file(READ ${out} text)
  if(NOT rc EQUAL 0 OR NOT text MATCHES "#define ZOLIDES_BUILD_DATE \"${want}\"")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH=${epoch}: want '${want}', got: ${text}")
  endif()
endforeach()
