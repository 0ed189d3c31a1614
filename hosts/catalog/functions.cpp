/*
 * Holds the constant catalog and ties it to a loaded module. bind looks up each row's function in
 * the module by name and compares argument counts, returning either the complete set or the first
 * mismatch as a failure text. find_function searches the same table, so by-name lookups and bound
 * functions agree on the rows.
 */
#include "hosts/catalog/functions.hpp"
#include "hosts/catalog/reasons.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"

#include "embedded/function_pages.hpp"

#include <iterator>

namespace hosts::catalog {

namespace {

namespace pages = embedded;
using enum vector_as;
using enum argument_use;

// A row's position matters: bind stores its result under the same index, so bound[3] belongs to
// BLOCK. DESIGN and DESIGNF share one reason function.
constexpr function_entry table[] = {
    {"HDIR", 2, 2, "HDIR(A, B)", "row i is the Kronecker product of row i of A and of B",
     reasons::hdir, column, numbers, "hdir(a, b, *, as_frame=False)", pages::HDIR_zolhost,
     pages::HDIR_python},
    {"DESIGN", 1, 1, "DESIGN(v)", "one indicator column per distinct value of the column v",
     reasons::design, column, factor,
     "design(v, *, levels=False, as_frame=False, sparse=False, columns=None, prefix=None, "
     "prefix_sep='_', drop=None, categories=None, unknown='error', missing='first')",
     pages::DESIGN_zolhost, pages::DESIGN_python},
    {"DESIGNF", 1, 1, "DESIGNF(v)", "DESIGN without the largest value's column; its rows are -1",
     reasons::design, column, factor,
     "designf(v, *, levels=False, as_frame=False, sparse=False, columns=None, prefix=None, "
     "prefix_sep='_', omit=None, categories=None, unknown='error', missing='first')",
     pages::DESIGNF_zolhost, pages::DESIGNF_python},
    {"BLOCK", 1, 15, "BLOCK(M1, ..., Mk)", "the block-diagonal matrix of 1 to 15 numeric matrices",
     reasons::block, row, numbers, "block(*matrices, as_frame=False)", pages::BLOCK_zolhost,
     pages::BLOCK_python},
};
// The array's length is deduced, while bind loops to function_count; a row added without raising
// that constant stops the build here.
static_assert(std::size(table) == function_count);

} // namespace

std::span<const function_entry, function_count> functions() { return table; }

layer::outcome<bound_functions> bind(const layer::loaded_module &module) {
  bound_functions bound{};
  for (std::size_t i = 0; i < function_count; ++i) {
    const function_entry &row = table[i];
    const layer::function_info *f = module.find(row.name);
    // A name listed without an entry point is refused too, so no bound function has a null entry.
    if (f == nullptr || f->entry == nullptr)
      return layer::failure{"the module has no function " + std::string(row.name)};
    // Both limits must match exactly: a BLOCK taking 1 to 16 is refused, although it would accept
    // each count from 1 to 15.
    if (f->min_args != row.min_args || f->max_args != row.max_args)
      return layer::failure{"the module's " +
                            layer::takes(row.name, layer::argument_counts(f->min_args, f->max_args),
                                         "the " +
                                             layer::argument_counts(row.min_args, row.max_args) +
                                             " of this host")};
    bound[i] = f;
  }
  return bound;
}

const function_entry *find_function(std::string_view name) {
  return layer::find_named<function_entry>(table, name);
}

} // namespace hosts::catalog
