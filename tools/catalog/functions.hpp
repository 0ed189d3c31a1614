// One row for each of the module's functions, with what every host we build
// says of it: its call line and a one-line summary (help, the function
// lists, the examples). Its manual page is catalog::page(name); the words
// for each status are catalog::status_reason.
#pragma once

#include <span>
#include <string_view>

namespace catalog {

struct function_entry {
  std::string_view name;    // "HDIR", as the module's table names it
  std::string_view call;    // "HDIR(A, B)"
  std::string_view summary; // one line
};

// In the order of the module's function table.
std::span<const function_entry> functions();

// The row of a function named in any case, or null.
const function_entry *find_function(std::string_view name);

} // namespace catalog
