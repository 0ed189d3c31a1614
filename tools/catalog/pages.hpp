// The manual's page of each module function, as docs/functions holds it:
// one source for zolhost's help, the Python docstrings and the user guide.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace catalog {

struct function_page {
  std::string_view name; // "HDIR", upper case
  std::string_view text; // the page, Markdown that reads as plain text
};

// Every page, in the order of the module's function table.
std::span<const function_page> pages();

// The page of a function named in any case, or an empty text.
std::string_view page(std::string_view name);

} // namespace catalog
