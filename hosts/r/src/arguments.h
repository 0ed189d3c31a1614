// R values as the module's argument records.
//
// Numbers (hdir, block): double, integer and logical vectors, matrices and
// data frames of them; a vector is a column, as cbind reads it. R keeps a
// matrix by columns and the module reads its records by rows: how each
// function is handed R's columns is the function's own (host.cpp), from
// the columns read here.
// Factors (design, designf): a vector or a one-column matrix or data frame
// of numbers, text or a factor.
//   - numbers: doubles where they lie; integers and logicals as doubles,
//     NA as NaN: the missing level is every NA and NaN, sorted first;
//   - text: each value's UTF-8 bytes (as enc2utf8 gives them), padded with
//     NUL bytes, not blanks, so that every character counts and a value
//     sorts before every longer one it begins: the module's byte order is
//     the order of the C locale. With a missing value, a leading byte, 0
//     for NA and 1 for any other, so that NA is a level of its own, first,
//     apart from "";
//   - a factor: its codes as keys of the fewest bytes that hold them,
//     big-endian (NA is 0, the first), followed by each level's key once,
//     so that every level has its column, in level order, used or not.
#pragma once

#include "r_api.h"

#include "hosts/layer/matrix.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hosts::r {

// One argument as the module reads it, and what keeps its bytes.
struct argument {
  std::optional<layer::matrix> record;
  std::unique_ptr<unsigned char[]> bytes; // values converted or encoded here
};

// Where one column's values lie: doubles, integers or logicals.
struct column {
  const void *data;
  int type; // REALSXP, INTSXP or LGLSXP
};

// An R value read as a matrix of numbers, and its names (R_NilValue where
// it has none): a data frame's row names only where they are not
// automatic.
struct numbers_view {
  std::int64_t rows = 0, cols = 0;
  bool character = false;          // text or factors, which the module refuses
  bool vector = false;             // no dimensions: a column
  bool frame = false;              // a data frame: its columns lie apart
  std::vector<column> columns;     // a data frame's, one a column
  column values{nullptr, REALSXP}; // a vector's or matrix's, by columns
  SEXP row_names = R_NilValue;     // a character or integer vector
  SEXP col_names = R_NilValue;

  // Where column j lies (of a matrix of no rows too, however many columns
  // it has).
  column at(std::size_t j) const {
    if (frame)
      return columns[j];
    const std::size_t size = values.type == REALSXP ? sizeof(double) : sizeof(int);
    return {static_cast<const unsigned char *>(values.data) + j * std::size_t(rows) * size,
            values.type};
  }
};

// `x` as numbers; `name` names it in a failure ("a", "argument 2").
numbers_view read_numbers(SEXP x, const std::string &function, const std::string &name);

// Rows first to first + count of a column as doubles (NA as R's NA),
// `stride` apart in `out`.
void copy_rows(const column &c, std::size_t first, std::size_t count, double *out,
               std::size_t stride);

// An R value read as a factor's column.
struct factor_view {
  enum class kind { numbers, text, factor } what = kind::numbers;
  SEXP values = R_NilValue; // the column's vector
  std::int64_t rows = 0, cols = 1;
  SEXP row_names = R_NilValue; // as for numbers_view
};

factor_view read_factor(SEXP v, const std::string &function, const std::string &name);

// The record of a factor's column, with its values encoded; for a factor,
// whether a value is NA. A view of more than one column becomes a record
// of its shape only, which the module refuses before it reads a value.
argument factor_argument(const factor_view &v, const std::string &function, const std::string &name,
                         bool &missing);

} // namespace hosts::r
