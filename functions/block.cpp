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
#include "host/services.hpp"

#include <cstdint>
#include <cstring>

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

  const std::size_t C = std::size_t(cols);
  unsigned char *dst = reinterpret_cast<unsigned char *>(out);
  std::memset(dst, 0, std::size_t(rows) * C * sizeof(double));
  std::size_t pos = 0; // element position of the next block row's first element
  for (std::int32_t m = 0; m < k; ++m) {
    const matrix_arg *b = args[m];
    const std::size_t r = std::size_t(b->nrow);
    const std::size_t c = std::size_t(b->ncol);
    const unsigned char *src = static_cast<const unsigned char *>(b->data);
    for (std::size_t i = 0; i < r; ++i, pos += C)
      if (c > 0) // a block without columns may have no storage at all
        std::memcpy(dst + pos * sizeof(double), src + i * c * sizeof(double), c * sizeof(double));
    pos += c;
  }
  return RC_OK;
}

} // namespace zolides
