# Writes OUTPUT, a C++ header that holds the text of each page of PAGES (a
# |-list of Markdown files) for each host of HOSTS (a |-list: zolhost,
# python) as a string, NAME_HOST, in NAMESPACE, so that every program shows
# the manual's own text.
#   cmake -DOUTPUT=... -DNAMESPACE=catalog::embedded -DPAGES=a.md|b.md
#         -DHOSTS=zolhost|python -P embed_pages.cmake
include(${CMAKE_CURRENT_LIST_DIR}/page_text.cmake)
string(REPLACE "|" ";" PAGES "${PAGES}")
string(REPLACE "|" ";" HOSTS "${HOSTS}")
set(body "// Generated from docs/ by cmake/embed_pages.cmake: edit the pages there.\n")
string(APPEND body "#pragma once\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(page IN LISTS PAGES)
  get_filename_component(name "${page}" NAME_WE)
  file(READ "${page}" text)
  if(text MATCHES "\\)zolpage\"")
    message(FATAL_ERROR "${page} holds the text that ends the page's string")
  endif()
  foreach(host IN LISTS HOSTS)
    page_text("${text}" ${host} shown "${page}")
    string(APPEND body "\ninline constexpr std::string_view ${name}_${host} = R\"zolpage(${shown})zolpage\";\n")
  endforeach()
endforeach()
string(APPEND body "\n} // namespace ${NAMESPACE}\n")
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed("${OUTPUT}" "${body}")
