// BLOCK(M1, ..., Mk): the block-diagonal matrix of one to fifteen numeric
// matrices. Block m starts in the row and column after block m-1 ends; every
// element outside the blocks is +0.0, and every block element is copied bit
// for bit.
// Example: BLOCK({1 2, 3 4}, {5 6 7}) -> {1 2 0 0 0, 3 4 0 0 0, 0 0 5 6 7}.
//
// Statuses, argument by argument in order, the first failure deciding:
//   RC_WRONG_TYPE  the argument is not numeric
//   RC_TOO_LARGE   the running row sum, then the column sum, exceeds 2147483647
// then RC_NO_MEMORY when the host has no storage for the result.
#include "functions/functions.hpp"
#include "functions/result_writer.hpp"
#include "host/services.hpp"

#include <emmintrin.h>

#include <cstdint>

namespace zolides {

status block_function(matrix_arg **args, std::int32_t *count) noexcept {
  const std::int32_t k = *count;
  double rows = 0; // sums formed in double: cannot wrap
  double cols = 0;
  for (std::int32_t m = 0; m < k; ++m) {
    const matrix_arg *b = args[m];
    if (b->type_code != type_numeric)
      return RC_WRONG_TYPE;
    if (rows + b->nrow > max_dimension)
      return RC_TOO_LARGE;
    if (cols + b->ncol > max_dimension)
      return RC_TOO_LARGE;
    rows += b->nrow;
    cols += b->ncol;
  }

  double *out = host_alloc_result(result_numeric_matrix, std::int32_t(rows), std::int32_t(cols));
  if (out == nullptr)
    return RC_NO_MEMORY;

  // One pass, front to back: each result row is the zeros before its block's
  // row, that row's values and the zeros after it; the zeros after one row
  // and before the next are one run.
  const std::size_t C = std::size_t(cols);
  result_writer w(out, std::size_t(rows) * C);
  std::size_t before = 0; // columns of the blocks so far
  std::size_t zeros = 0;  // zeros due before the next block row
  for (std::int32_t m = 0; m < k; ++m) {
    const matrix_arg *b = args[m];
    const std::size_t r = std::size_t(b->nrow);
    const std::size_t c = std::size_t(b->ncol);
    const double *src = static_cast<const double *>(b->data); // null when there are no elements
    for (std::size_t i = 0; i < r; ++i, src += c) {
      w.fill(zeros + before, 0.0);
      w.segment(
          c, [src](std::size_t j) { return _mm_loadu_pd(src + j); },
          [src](std::size_t j) { return _mm_load_sd(src + j); },
          [src](std::size_t j) { read_ahead(src + j); });
      zeros = C - before - c;
    }
    before += c;
  }
  w.fill(zeros, 0.0);
  w.finish();
  return RC_OK;
}

} // namespace zolides
