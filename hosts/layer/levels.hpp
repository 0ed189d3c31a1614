// The levels of a column and each row's code, in the module's order: what a
// host needs to give DESIGN's and DESIGNF's results in a form of its own (a
// sparse matrix, a column at a time) without the n x k matrix.
//
// The order is the module's own, from its own code (ordering/): numbers with
// every NaN one level, sorted first, and -0.0 one level with +0.0; character
// values of one width by their unsigned bytes, blank-padded. Levels are found
// as DESIGN finds them: the level table for columns of few levels, else a
// hash of the rows' keys (level_keys.hpp) and the linked sort of the levels
// alone, so that a column of n rows and k levels costs O(n + k log k) time
// and O(n + k) memory, the codes included.
//
//   levels_of(DESIGN's {3, 1, 3, 2, 1}) -> codes 2 0 2 1 0, first rows 1 3 0
//
// Expanded to indicators (row i: 1 in column codes[i]) the codes are
// DESIGN's result bit for bit; DESIGNF's drops the last level's column and
// fills that level's rows with -1.
#pragma once

#include "hosts/layer/matrix.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace hosts::layer {

struct column_levels {
  std::vector<std::int32_t> codes; // by row: its level's rank, 0 for the smallest
  std::vector<std::int32_t> first; // by rank: the first row holding the level
};

// The levels of n numbers.
column_levels numeric_levels(std::span<const double> values);

// The levels of `rows` character values of `width` bytes each, back to back
// (std::invalid_argument unless bytes has rows x width of them).
column_levels character_levels(std::span<const unsigned char> bytes, std::int32_t rows,
                               std::int32_t width);

// The levels of a column as the module takes it: a record of one column, of
// characters (type code 'c') or numbers (any other code, as the module reads
// it). status is the module's status for the column: RC_OK, or
// RC_NONCONFORM (and no levels) when it has not exactly one column.
struct levels_result {
  std::int32_t status = 0;
  column_levels levels;
};
levels_result levels_of(const matrix &column);

} // namespace hosts::layer
