# R CMD check --no-manual of the package's tarball, in a folder of its own
# (WORK, made anew): fails where the check ends in an ERROR or a WARNING,
# and shows the NOTEs it gave.
#   cmake -DR=/usr/bin/R -DTARBALL=zolides_1.00.tar.gz -DWORK=... -P r_cmd_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# No repository: the check asks none for the packages it could fetch (there
# is no network to ask).
file(WRITE ${WORK}/Rprofile "options(repos = character())\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env MAKEFLAGS=-j4 _R_CHECK_FORCE_SUGGESTS_=true
                        R_PROFILE_USER=${WORK}/Rprofile ${R} CMD check --no-manual ${TARBALL}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
string(REGEX MATCH "\nStatus: [^\n]*" status "${out}")
if(NOT rc EQUAL 0 OR status STREQUAL "" OR status MATCHES "ERROR|WARNING")
  message(FATAL_ERROR "R CMD check failed (exit status ${rc}):${status}")
endif()
