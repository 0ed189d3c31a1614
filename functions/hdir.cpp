// HDIR(A, B): the horizontal direct product of two numeric matrices with the
// same number of rows. Row i of the n x (p*q) result is the Kronecker product
// of row i of A (n x p) with row i of B (n x q):
//     result(i, j*q + k) = A(i, j) * B(i, k)
// Example: HDIR({1 2}, {10 20 30}) -> {10 20 30 20 40 60}.
//
// Statuses, in the order checked:
//   RC_WRONG_TYPE  A is not numeric
//   RC_REFUSED     the host refuses A
//   RC_WRONG_TYPE  B is not numeric
//   RC_NONCONFORM  the row counts differ
//   RC_REFUSED     the host refuses B
//   RC_TOO_LARGE   p*q exceeds 2147483647
//   RC_NO_MEMORY   the host has no storage for the result
#include "functions/functions.hpp"
#include "functions/result_writer.hpp"
#include "host/services.hpp"

#include <emmintrin.h>

namespace zolides {

namespace {

// A * B of two pairs of values, and of the low values alone: where both are
// NaNs the product is B's NaN (quieted), in every position of every shape. A
// multiplication yields its first operand's NaN then; the asm keeps B first,
// where the compiler would pick either operand of a product it takes for
// commutative. B first is what the compiler picks itself where B's values
// are loaded and A's is held for a run (every shape but q = 1), so those
// loops keep their instructions; the arithmetic is one SSE2 multiplication
// either way.
[[gnu::always_inline]] inline __m128d times(__m128d a, __m128d b) noexcept {
  asm("mulpd %1, %0" : "+x"(b) : "x"(a));
  return b;
}
[[gnu::always_inline]] inline __m128d times_low(__m128d a, __m128d b) noexcept {
  asm("mulsd %1, %0" : "+x"(b) : "x"(a));
  return b;
}

// Each product is rounded once to double. The writer is driven with runs as
// long as the shape allows, since each run costs a little on top of its
// stores: one run of n products when p = q = 1 (pays for the benchmark row
// HDIR 16e6 x 1 x 1), one per row when q = 1 (row i of A times B(i); HDIR
// 1e6 x 16 x 1) or p = 1 (HDIR 1e6 x 1 x 16), otherwise one per (row, column
// of A). The reads are not prefetched: the processor's own prefetch follows
// two streams read front to back, and asking for their lines 1 KiB ahead as
// well made HDIR 4e6 x 1 x 1 and 16e6 x 1 x 1 5 to 18 per cent slower
// (i686-linux, alternated in one process).
void hdir_fill(double *out, const double *a, const double *b, std::size_t n, std::size_t p,
               std::size_t q) noexcept {
  if (p == 0 || q == 0)
    return; // no elements: A and B are not read
  result_writer w(out, n * p * q, 0);
  if (p == 1 && q == 1) {
    w.segment(
        n, [a, b](std::size_t k) { return times(_mm_loadu_pd(a + k), _mm_loadu_pd(b + k)); },
        [a, b](std::size_t k) { return times_low(_mm_load_sd(a + k), _mm_load_sd(b + k)); });
  } else if (q == 1) {
    for (std::size_t i = 0; i < n; ++i, a += p) {
      const __m128d bi = _mm_load1_pd(b + i);
      w.segment(
          p, [a, bi](std::size_t k) { return times(_mm_loadu_pd(a + k), bi); },
          [a, bi](std::size_t k) { return times_low(_mm_load_sd(a + k), bi); });
    }
  } else if (p == 1) {
    for (std::size_t i = 0; i < n; ++i, b += q) {
      const __m128d ai = _mm_load1_pd(a + i);
      w.segment(
          q, [ai, b](std::size_t k) { return times(ai, _mm_loadu_pd(b + k)); },
          [ai, b](std::size_t k) { return times_low(ai, _mm_load_sd(b + k)); });
    }
  } else {
    for (std::size_t i = 0; i < n; ++i, a += p, b += q) {
      for (std::size_t j = 0; j < p; ++j) {
        const __m128d aj = _mm_load1_pd(a + j);
        w.segment(
            q, [aj, b](std::size_t k) { return times(aj, _mm_loadu_pd(b + k)); },
            [aj, b](std::size_t k) { return times_low(aj, _mm_load_sd(b + k)); });
      }
    }
  }
  w.finish();
}

} // namespace

status hdir_function(matrix_arg **args, std::int32_t *) noexcept {
  matrix_arg *a = args[0];
  matrix_arg *b = args[1];
  if (a->type_code != type_numeric)
    return RC_WRONG_TYPE;
  if (host_check_numeric(a) != 0)
    return RC_REFUSED;
  if (b->type_code != type_numeric)
    return RC_WRONG_TYPE;
  if (a->nrow != b->nrow)
    return RC_NONCONFORM;
  if (host_check_numeric(b) != 0)
    return RC_REFUSED;
  const double columns = double(a->ncol) * double(b->ncol); // formed in double: cannot wrap
  if (columns > max_dimension)
    return RC_TOO_LARGE;

  double *out = host_alloc_result(result_numeric_matrix, a->nrow, std::int32_t(columns));
  if (out == nullptr)
    return RC_NO_MEMORY;
  hdir_fill(out, static_cast<const double *>(a->data), static_cast<const double *>(b->data),
            std::size_t(a->nrow), std::size_t(a->ncol), std::size_t(b->ncol));
  return RC_OK;
}

} // namespace zolides
