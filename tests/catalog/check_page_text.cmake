# The pages' sections for each host (cmake/page_text.cmake): each host gets
# the shared text and its own sections, without the markers and without the
# blank lines a dropped section leaves; a marker out of place stops the
# build, naming the page.
#   cmake -DSCRIPT=.../cmake/page_text.cmake -DBUILD=... -P check_page_text.cmake
include(${SCRIPT})

set(page "# F\n\nShared.\n<!-- zolhost -->\n\nzolhost's.\n<!-- end -->\n<!-- python -->\n\npython's.\n<!-- end -->\n<!-- r -->\n\nR's.\n<!-- end -->\n\n- a note\n<!-- zolhost -->\n\n      > F(1)\n<!-- end -->\n\n- the next; [kept] as it is\n")
set(want_zolhost "# F\n\nShared.\n\nzolhost's.\n\n- a note\n\n      > F(1)\n\n- the next; [kept] as it is\n")
set(want_python "# F\n\nShared.\n\npython's.\n\n- a note\n\n- the next; [kept] as it is\n")
set(want_r "# F\n\nShared.\n\nR's.\n\n- a note\n\n- the next; [kept] as it is\n")
foreach(host zolhost python r)
  page_text("${page}" ${host} got)
  if(NOT got STREQUAL want_${host})
    message(FATAL_ERROR "${host}: want\n[${want_${host}}]\ngot\n[${got}]")
  endif()
endforeach()
page_text("# F\n\nNo sections.\n" python got)
if(NOT got STREQUAL "# F\n\nNo sections.\n")
  message(FATAL_ERROR "a page without sections changed: [${got}]")
endif()

# Small pages, as the Python package shows them: name|page|shown.
set(small
    "a Python section|a\n<!-- python -->\nb\n<!-- end -->\nc\n|a\nb\nc\n"
    "another host's section|a\n<!-- zolhost -->\nb\n<!-- end -->\nc\n|a\nc\n"
    "both, in turn|<!-- zolhost -->\nz\n<!-- end -->\n<!-- python -->\np\n<!-- end -->\n|p\n"
    "an R section|a\n<!-- r -->\nb\n<!-- end -->\nc\n|a\nc\n")
foreach(s IN LISTS small)
  string(REPLACE "|" ";" parts "${s}")
  list(GET parts 0 name)
  list(GET parts 1 text)
  list(GET parts 2 want)
  page_text("${text}" python got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${name}: want [${want}], got [${got}]")
  endif()
endforeach()

# Each faulty page in a script of its own, which must fail with its words.
set(faults
    "no end|a\\n<!-- zolhost -->\\nb\\n|has no line <!-- end -->"
    "unknown host|a\\n<!-- octave -->\\nb\\n<!-- end -->\\n|is not <!-- zolhost -->"
    "nested|<!-- zolhost -->\\n<!-- python -->\\nb\\n<!-- end -->\\n<!-- end -->\\n|a marker inside"
    "mid-line marker|a <!-- zolhost -->\\nb\\n<!-- end -->\\n|does not begin its line"
    "mid-line end|<!-- zolhost -->\\nb <!-- end -->\\n|does not begin its line")
foreach(f IN LISTS faults)
  string(REPLACE "|" ";" parts "${f}")
  list(GET parts 0 name)
  list(GET parts 1 text)
  list(GET parts 2 words)
  set(script ${BUILD}/page-text-fault.cmake)
  file(WRITE ${script} "include(${SCRIPT})\npage_text(\"${text}\" zolhost got FAULTY.md)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${script} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "FAULTY.md: [^\n]*${words}")
    message(FATAL_ERROR "${name}: not refused with '${words}': ${out}")
  endif()
endforeach()
