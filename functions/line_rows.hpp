// DESIGN's rows of 8 or 16 values streamed a whole 64-byte line at a time,
// each line stored with one AVX-512 streaming store, where the processor has
// AVX-512 (ordering/level_compares.hpp asks) and the result starts on a
// 64-byte boundary; elsewhere the row copier's SSE2 pairs
// (functions/row_copier.hpp) write the same values.
//
// A 16-byte streaming store leaves a line to be joined from four stores in
// a write-combining buffer; one store a line hands it over whole, with one
// load. DESIGN of 1e6 rows of 16 levels took 7 to 9 per cent less time so,
// 1e6 rows of 8-byte text 10; rows of 2 or 15 values, whose lines hold
// parts of several rows, took as long or longer (i686-linux, alternated in
// one process). The values move as bits, never through x87 or arithmetic.
#pragma once

#include <immintrin.h>

#include <cstddef>

namespace zolides {

struct line_rows {
  static constexpr std::size_t line = 8; // values

  // Streams n rows of K values (a multiple of 8) to dst, 64-byte aligned;
  // row(i) points to row i's values, 64-byte aligned.
  template <std::size_t K, typename row_fn>
  [[gnu::target("avx512f")]] static void stream(double *dst, std::size_t n,
                                                const row_fn &row) noexcept {
    static_assert(K % line == 0);
    for (std::size_t i = 0; i < n; ++i, dst += K) {
      const double *from = row(i);
#pragma GCC unroll 2
      for (std::size_t c = 0; c < K; c += line)
        _mm512_stream_pd(dst + c, _mm512_load_pd(from + c));
    }
    _mm_sfence();
  }
};

} // namespace zolides
