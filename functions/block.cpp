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

#include <cstdint>

namespace zolides {

namespace {

// Writes the rows front to back: each result row is the zeros before its
// block's row, that row's values and the zeros after it; the zeros after one
// row and before the next are one run. A block as wide as the result (the
// others have no columns) is one run of all its rows.
template <typename writer>
[[gnu::always_inline]] inline void place_blocks(writer &&w, matrix_arg **args, std::int32_t k,
                                                std::size_t C) noexcept {
  std::size_t before = 0; // columns of the blocks so far
  std::size_t zeros = 0;  // zeros due before the next block row
  for (std::int32_t m = 0; m < k; ++m) {
    const matrix_arg *b = args[m];
    const std::size_t r = std::size_t(b->nrow);
    const std::size_t c = std::size_t(b->ncol);
    const double *src = static_cast<const double *>(b->data); // null when there are no elements
    if (c == C) {
      w.fill(zeros, 0.0); // rows of the blocks without columns before it
      w.copy(r * c, src);
      zeros = 0;
    } else {
      for (std::size_t i = 0; i < r; ++i, src += c) {
        w.fill(zeros + before, 0.0);
        w.copy(c, src);
        zeros = C - before - c;
      }
    }
    before += c;
  }
  w.fill(zeros, 0.0);
}

} // namespace

status block_function(matrix_arg **args, std::int32_t *count) noexcept {
  const std::int32_t k = *count;
  double rows = 0; // sums formed in double: cannot wrap
  double cols = 0;
  double lone_rows = 0; // rows of the one block with columns; -1 when two have them
  for (std::int32_t m = 0; m < k; ++m) {
    const matrix_arg *b = args[m];
    if (b->type_code != type_numeric)
      return RC_WRONG_TYPE;
    if (rows + b->nrow > max_dimension)
      return RC_TOO_LARGE;
    if (cols + b->ncol > max_dimension)
      return RC_TOO_LARGE;
    if (b->ncol != 0)
      lone_rows = cols == 0 ? b->nrow : -1;
    rows += b->nrow;
    cols += b->ncol;
  }

  double *out = host_alloc_result(result_numeric_matrix, std::int32_t(rows), std::int32_t(cols));
  if (out == nullptr)
    return RC_NO_MEMORY;

  // The longest run asked for: a result row, or all the rows of a block as
  // wide as the result.
  const std::size_t C = std::size_t(cols);
  result_writer w(out, std::size_t(rows) * C, lone_rows > 1 ? std::size_t(lone_rows) * C : C);
  w.in_its_mode([args, k, C](auto fixed) { place_blocks(fixed, args, k, C); });
  w.finish();
  return RC_OK;
}

} // namespace zolides
