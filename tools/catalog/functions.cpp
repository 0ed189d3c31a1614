/*
 * Holds the constant table of the module's functions and looks rows up by name, whatever the case
 * of the name asked for.
 */
#include "tools/catalog/functions.hpp"

#include <algorithm>
#include <cctype>

namespace catalog {

namespace {

constexpr function_entry table[] = {
    {"HDIR", "HDIR(A, B)", "row i is the Kronecker product of row i of A and of B"},
    {"DESIGN", "DESIGN(v)", "one indicator column per distinct value of the column v"},
    {"DESIGNF", "DESIGNF(v)", "DESIGN without the largest value's column; its rows are -1"},
    {"BLOCK", "BLOCK(M1, ..., Mk)", "the block-diagonal matrix of 1 to 15 numeric matrices"},
};

} // namespace

std::span<const function_entry> functions() { return table; }

const function_entry *find_function(std::string_view name) {
  // Only the caller's letters are raised, so names in the table must be upper case. std::equal
  // also compares lengths, so "design" does not match DESIGNF.
  const auto same = [name](const function_entry &f) {
    return std::equal(f.name.begin(), f.name.end(), name.begin(), name.end(), [](char a, char b) {
      return a == std::toupper(static_cast<unsigned char>(b));
    });
  };
  const auto it = std::find_if(std::begin(table), std::end(table), same);
  // The pointer leads into the static table and stays valid for the whole run.
  return it != std::end(table) ? &*it : nullptr;
}

} // namespace catalog
