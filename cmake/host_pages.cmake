# Writes each page of PAGES (a |-list of Markdown files) as HOST shows it
# (cmake/page_text.cmake) into OUTPUT_DIR, under the page's own file name:
# the text from which a host's own manual is made (the R package's Rd
# files).
#   cmake -DHOST=r -DOUTPUT_DIR=... -DPAGES=a.md|b.md -P host_pages.cmake
include(${CMAKE_CURRENT_LIST_DIR}/page_text.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
string(REPLACE "|" ";" PAGES "${PAGES}")
foreach(page IN LISTS PAGES)
  get_filename_component(name "${page}" NAME)
  file(READ "${page}" text)
  page_text("${text}" ${HOST} shown "${page}")
  write_if_changed("${OUTPUT_DIR}/${name}" "${shown}")
endforeach()
