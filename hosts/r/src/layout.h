// The module's results as R keeps matrices: by columns. The module writes
// its result by rows; the host lays it out by columns into a fresh R
// matrix (the module is unchanged), in tiles that write whole cache lines.
#pragma once

#include "r_api.h"

#include <cstddef>
#include <cstdint>

namespace hosts::r {

// Lays out `rows` rows of a row-major matrix of `cols` columns (`in`) by
// columns into `out`, whose columns are `stride` doubles apart: in(i, j)
// goes to out[j * stride + i].
void lay_out(const double *in, std::size_t rows, std::size_t cols, double *out,
             std::size_t stride) noexcept;

// A fresh numeric R matrix of rows x cols, unprotected; R_NilValue when R
// has no memory for it (the caller says so in the catalog's words). A large
// one's pages are asked for as huge pages, as the lean host's own large
// results are: a fresh R matrix's first writes would otherwise cost a page
// fault every 4 KiB, more than the module's writes.
SEXP new_matrix(std::int64_t rows, std::int64_t cols);

// A fresh R vector of `length` elements of `type`, unprotected, as
// new_matrix; R_NilValue when R has no memory for it.
SEXP new_vector(SEXPTYPE type, std::int64_t length);

} // namespace hosts::r
