// Reading values by their subscripts, as x(i, j) and x(k) read them: rows
// and columns picked by numbers (ranges, any list of them, repeated or in
// any order) or every one by ':'. Numeric and character values alike; a
// value is never written through its subscripts.
#pragma once

#include "hosts/layer/matrix.hpp"
#include "hosts/layer/outcome.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hosts::zolhost::indexing {

// A subscript: numbers from 1, or ':' (every row, column or element).
struct subscript {
  const layer::matrix *numbers = nullptr; // none: ':'
};

// `x` (named `name` in messages) read at one or two subscripts: x(i, j) is
// the rows i and columns j, in their order; x(k) of a vector its elements
// k, in a row for a row and a column for a column (a matrix of subscripts
// gives its shape, and a 1 x 1 value takes the shape of k); x(:) is every
// element in a column, a matrix's column after column. A subscript that is
// no whole number from 1, or past the end, fails, named with the value's
// shape.
layer::outcome<layer::matrix> read(const layer::matrix &x, std::string_view name,
                                   std::span<const subscript> subscripts, std::size_t most_bytes);

// What `end` stands for in subscript `position` (from 0) of `count`: the
// number of elements of a lone subscript, else the rows or the columns.
std::int64_t last(const layer::matrix &x, std::int32_t position, std::int32_t count);

} // namespace hosts::zolhost::indexing
