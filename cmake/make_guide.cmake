# Writes OUTPUT, the user guide that goes into the package: the install page,
# zolhost's page, the function pages in the order of the module's function
# table, then every example script with its output. Nothing in it is written
# by hand but the title and the examples' heading: the pages are
# docs/install.md, docs/zolhost.md and docs/functions, as zolhost's help
# shows them (the examples are zolhost's).
#   cmake -DOUTPUT=... -DRELEASE=1.00 -DINSTALL_PAGE=install.md
#         -DZOLHOST_PAGE=zolhost.md -DPAGES=a.md|b.md -DEXAMPLES=x.zol|y.zol
#         -P make_guide.cmake
string(REPLACE "|" ";" PAGES "${PAGES}")
string(REPLACE "|" ";" EXAMPLES "${EXAMPLES}")
set(parts ${INSTALL_PAGE} ${ZOLHOST_PAGE} ${PAGES})

# A part's title is its first line, "# TITLE".
function(title_of file out)
  file(STRINGS "${file}" first LIMIT_COUNT 1)
  string(REGEX REPLACE "^# +" "" first "${first}")
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

# Every line of a text indented by four blanks, as a block of code.
function(indented text out)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n    " text "    ${text}")
  string(REGEX REPLACE "    \n" "\n" text "${text}\n") # no blanks on empty lines
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(heading "zolides ${RELEASE}: user guide")
string(LENGTH "${heading}" width)
string(REPEAT "=" ${width} rule)
set(body "${heading}\n${rule}\n\nContents\n\n")
set(number 0)
foreach(part IN LISTS parts)
  math(EXPR number "${number} + 1")
  title_of("${part}" title)
  string(APPEND body "${number}. ${title}\n")
endforeach()
math(EXPR number "${number} + 1")
string(APPEND body "${number}. Examples\n")

include(${CMAKE_CURRENT_LIST_DIR}/page_text.cmake)
foreach(part IN LISTS parts)
  file(READ "${part}" text)
  page_text("${text}" zolhost text "${part}")
  string(APPEND body "\n\n${text}")
endforeach()

string(APPEND body "\n\n# Examples\n\n"
       "Each script is in the folder examples, with the output it gives beside it\n"
       "(the same name ending in .out). zolhost runs one with its name, from the\n"
       "package's folder:\n\n"
       "    bin\\zolhost.exe examples\\interactions.zol                 (Windows)\n"
       "    bin/zolhost share/doc/zolides/examples/interactions.zol   (Linux)\n")
foreach(script IN LISTS EXAMPLES)
  get_filename_component(name "${script}" NAME)
  string(REGEX REPLACE "\\.zol$" ".out" output "${script}")
  file(READ "${script}" code)
  file(READ "${output}" shown)
  indented("${code}" code)
  indented("${shown}" shown)
  string(APPEND body "\n## ${name}\n\n${code}\nIt shows:\n\n${shown}")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed("${OUTPUT}" "${body}")
