# Writes OUTPUT, a C++ source that holds each page of PAGES (a ;-list of
# |-list of Markdown files named after their function) as a string, so that every
# program shows the manual's own text.
#   cmake -DOUTPUT=... -DPAGES=a.md|b.md -P embed_pages.cmake
set(body "// Generated from docs/functions by cmake/embed_pages.cmake: edit the pages there.\n")
string(APPEND body "#include \"tools/catalog/pages.hpp\"\n\nnamespace catalog {\n\n")
# Declared extern first: a const array at namespace scope is otherwise local
# to this file, and pages.cpp would not find it.
string(APPEND body "extern const function_page function_pages[];\n")
string(APPEND body "extern const std::size_t function_page_count;\n\n")
string(APPEND body "const function_page function_pages[] = {\n")
set(count 0)
string(REPLACE "|" ";" PAGES "${PAGES}")
foreach(page IN LISTS PAGES)
  get_filename_component(name "${page}" NAME_WE)
  file(READ "${page}" text)
  if(text MATCHES "\\)zolpage\"")
    message(FATAL_ERROR "${page} holds the text that ends the page's string")
  endif()
  string(APPEND body "    {\"${name}\", R\"zolpage(${text})zolpage\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND body "};\n\nconst std::size_t function_page_count = ${count};\n\n} // namespace catalog\n")
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed("${OUTPUT}" "${body}")
