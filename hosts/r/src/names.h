// The dimnames of a result. Rows: a vector's names, a matrix's row names
// or a data frame's row names where they are not automatic. Columns:
// design's and designf's the levels as character (the missing level "NA"),
// after a prefix ("g" gives model.matrix's "gA", "gB"); hdir's "a:b" from
// its arguments' column names; block's none.
//
// Each function here calls R only, allocates through R and throws nothing:
// they run inside r_protected.
#pragma once

#include "r_api.h"

#include <cstddef>

namespace hosts::r {

// The levels of design's columns: for numbers and text, the values at the
// rows `at` (the first row of each column's level), as.character() gives
// them (numbers that print alike with 15 digits are given 17); for a
// factor, its levels after "NA" where a value is missing. `count`
// columns, each after `prefix` (a character string).
SEXP level_names(SEXP values, bool factor, bool missing, const int *at, std::size_t count,
                 SEXP prefix);

// A vector's names for the columns it stands for: `names` (a character
// vector) where it has them, else the expression's name (x, then x1, x2,
// ... for a matrix), else the column numbers.
SEXP column_names(SEXP names, std::size_t count, bool vector, SEXP expression);

// "a:b" for each pair, b's names varying fastest, as hdir's columns do.
SEXP interaction_names(SEXP a, SEXP b);

// Row names as character (integer ones written out), or R_NilValue.
SEXP row_names(SEXP names);

// Sets x's dimnames to list(rows, cols) unless both are R_NilValue.
void set_dimnames(SEXP x, SEXP rows, SEXP cols);

} // namespace hosts::r
