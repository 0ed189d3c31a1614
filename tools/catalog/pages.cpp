/*
 * Finds a function's manual page by name in any case, in an array that is defined in another
 * source file.
 */
#include "tools/catalog/pages.hpp"

#include <algorithm>
#include <cctype>

namespace catalog {

// The array's length is unknown here, so it comes as a separate count that must match it.
extern const function_page function_pages[];
extern const std::size_t function_page_count;

std::span<const function_page> pages() { return {function_pages, function_page_count}; }

std::string_view page(std::string_view name) {
  const auto same = [name](const function_page &p) {
    return std::equal(p.name.begin(), p.name.end(), name.begin(), name.end(), [](char a, char b) {
      return a == std::toupper(static_cast<unsigned char>(b));
    });
  };
  const auto all = pages();
  const auto it = std::find_if(all.begin(), all.end(), same);
  // The view points into the array's own text; nothing is copied.
  return it != all.end() ? it->text : std::string_view();
}

} // namespace catalog
