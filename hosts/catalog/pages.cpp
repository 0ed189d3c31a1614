/*
 * Returns the page stored in the catalog row that find_function yields.
 */
#include "hosts/catalog/pages.hpp"

namespace hosts::catalog {

std::string_view page(std::string_view name, host h) {
  const function_entry *f = find_function(name);
  return f != nullptr ? f->page(h) : std::string_view();
}

} // namespace hosts::catalog
