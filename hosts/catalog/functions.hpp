// The module's functions as every host of ours presents them: one row each,
// in the order of the module's function table. A row holds the function's
// argument counts, what zolhost's help lists (its call line and a summary),
// the words for the statuses it returns, how the Python package reads a 1-D
// argument, whether it computes with the values or sorts them into levels,
// its Python signature, and its manual page as each host shows it.
#pragma once

#include "hosts/layer/loader.hpp"
#include "hosts/layer/matrix.hpp"
#include "hosts/layer/outcome.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hosts::catalog {

// The hosts of ours that show a page: each has sections of its own on it.
enum class host { zolhost, python };

// How a 1-D array given from Python is read: as a column (n x 1) or as a
// row (1 x n).
enum class vector_as { column, row };

// What a function does with its arguments' values: computes with them
// (numbers), or sorts them into levels (a factor), where two values are one
// level only when they are equal. The Python package hands a factor's
// integers over exactly and takes its text.
enum class argument_use { numbers, factor };

// The words for a status a call returned, from the call's arguments ("A has
// 2 rows, B has 3"); empty when the function has none of its own for it.
using reason_function = std::string (*)(std::int32_t status, std::span<layer::matrix *const> args);

struct function_entry {
  std::string_view name;           // "HDIR", as the module's table names it
  std::int16_t min_args, max_args; // as the module's table has them
  std::string_view call;           // "HDIR(A, B)"
  std::string_view summary;        // one line
  reason_function reason;
  vector_as vector;           // a 1-D argument from Python
  argument_use use;           // what it does with the values
  std::string_view signature; // in Python: "hdir(a, b, *, as_frame=False)"
  std::string_view zolhost_page, python_page;

  std::string_view page(host h) const { return h == host::python ? python_page : zolhost_page; }
  // The function's name in Python: "hdir".
  std::string_view python_name() const { return signature.substr(0, signature.find('(')); }
};

inline constexpr std::size_t function_count = 4;

std::span<const function_entry, function_count> functions();

// The row of a function named in any case, or null.
const function_entry *find_function(std::string_view name);

// The loaded module's function for each row, in the catalog's order, each
// with its row's argument counts: what a host calls once it has loaded the
// module. Fails where the module has no such function, or takes other
// counts of arguments.
using bound_functions = std::array<const layer::function_info *, function_count>;
layer::outcome<bound_functions> bind(const layer::loaded_module &module);

} // namespace hosts::catalog
