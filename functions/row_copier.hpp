// DESIGN's rows, appended to a result through its writer
// (functions/result_writer.hpp): n rows of k values, each a copy of a row
// the caller points to.
//
// copy_rows appends n rows of k values, row i a copy of the k values from
// row(i) on (DESIGN's template rows, read at any address). K is k when it is
// known when compiling, else 0: short rows then have their loops unrolled
// whole.
//
// copy_rows_in_blocks appends rows too wide for a template of their own:
// row(i) returns at, and at(c) the values of row i from column c on, at least
// `block` of them or all up to the row's end, or nullptr when those are all
// +0.0 (stored from a register, with no loads). The rows are copied `block`
// values at a time from the row's first column, or from its second when the
// row starts between two pairs (a pair is never taken from two blocks), so
// that every row has as many blocks of the same lengths.
//
// Both go on from where the writer stands, in its phase, and leave it in the
// phase they end in, as its segment does; but the phase is looked at once
// for all n rows, not once a row. row is taken by value: a local copy, which
// no store can alias, stays in registers. Values are stored as pairs: when
// the rows start between two pairs, the first value completes the pair (or
// goes alone), and every row of an even k then starts between two pairs too,
// completing the pair the row before it left open; an odd k takes rows two
// at a time, the first ending and the second starting between two pairs.
// Each loop runs as often in every row, so that its branches are predicted.
#pragma once

#include "functions/result_writer.hpp"

#include <emmintrin.h>

#include <cstddef>
#include <utility>

namespace zolides {

class row_copier {
public:
  template <std::size_t K, typename row_fn>
  [[gnu::always_inline]] static void copy_rows(result_writer &w, std::size_t n, std::size_t k,
                                               row_fn row) noexcept {
    if (n == 0 || k == 0)
      return;
    if (w.mode_ == result_writer::mode::stream)
      rows_in_pairs<true, K, 0>(w, n, k, row);
    else
      rows_in_pairs<false, K, 0>(w, n, k, row);
  }

  template <std::size_t block, typename row_fn>
  [[gnu::always_inline]] static void copy_rows_in_blocks(result_writer &w, std::size_t n,
                                                         std::size_t k, row_fn row) noexcept {
    static_assert(block >= 2 && block % 2 == 0);
    if (n == 0 || k == 0)
      return;
    if (w.mode_ == result_writer::mode::stream)
      rows_in_pairs<true, 0, block>(w, n, k, row);
    else
      rows_in_pairs<false, 0, block>(w, n, k, row);
  }

private:
  using phase = result_writer::phase;

  // Streaming stores go to 16-byte aligned pairs; plain stores to any.
  template <bool stream> [[gnu::always_inline]] static void put(double *to, __m128d v) noexcept {
    if constexpr (stream)
      _mm_stream_pd(to, v);
    else
      _mm_storeu_pd(to, v);
  }

  // Copies pairs of values from `from` to dst: exactly `fixed` pairs when
  // that is known when compiling (>= 0), else `count`, eight at a time and
  // the rest through a jump into a run of stores.
  template <bool stream, int fixed>
  [[gnu::always_inline]] static void put_pairs(double *&dst, const double *from,
                                               std::size_t count) noexcept {
    double *d = dst;
    const auto run =
        [&d, &from ]<std::size_t... j>(std::index_sequence<j...>) __attribute__((always_inline)) {
      (put<stream>(d + 2 * j, _mm_loadu_pd(from + 2 * j)), ...);
    };
    if constexpr (fixed >= 0) {
      run(std::make_index_sequence<std::size_t(fixed)>());
      dst = d + 2 * fixed;
      return;
    } else {
      for (std::size_t q = count / 8; q > 0; --q, d += 16, from += 16)
        run(std::make_index_sequence<8>());
      const std::size_t rest = count % 8;
      d += 2 * rest;
      from += 2 * rest;
      switch (rest) { // stores counted back from the end
      case 7:
        put<stream>(d - 14, _mm_loadu_pd(from - 14));
        [[fallthrough]];
      case 6:
        put<stream>(d - 12, _mm_loadu_pd(from - 12));
        [[fallthrough]];
      case 5:
        put<stream>(d - 10, _mm_loadu_pd(from - 10));
        [[fallthrough]];
      case 4:
        put<stream>(d - 8, _mm_loadu_pd(from - 8));
        [[fallthrough]];
      case 3:
        put<stream>(d - 6, _mm_loadu_pd(from - 6));
        [[fallthrough]];
      case 2:
        put<stream>(d - 4, _mm_loadu_pd(from - 4));
        [[fallthrough]];
      case 1:
        put<stream>(d - 2, _mm_loadu_pd(from - 2));
        break;
      default:
        break;
      }
      dst = d;
    }
  }

  static constexpr double zero_value = 0.0; // a value of a block of zeros

  // The values of a row from column c on: a template row's pointer, or a
  // row in blocks (block > 0) asked for them.
  template <std::size_t block, typename row_t>
  [[gnu::always_inline]] static const double *column(const row_t &row, std::size_t c) noexcept {
    if constexpr (block == 0) {
      return row + c;
    } else {
      const double *from = row(c);
      return from != nullptr ? from : &zero_value;
    }
  }

  // `count` pairs of zeros, stored from a register.
  template <bool stream>
  [[gnu::always_inline]] static void put_zero_pairs(double *&dst, std::size_t count) noexcept {
    const __m128d zero = _mm_setzero_pd();
    double *d = dst;
    for (std::size_t q = count / 4; q > 0; --q, d += 8) {
      put<stream>(d, zero);
      put<stream>(d + 2, zero);
      put<stream>(d + 4, zero);
      put<stream>(d + 6, zero);
    }
    for (std::size_t r = count % 4; r > 0; --r, d += 2)
      put<stream>(d, zero);
    dst = d;
  }

  // Copies `count` pairs of a row from column c on: in one run from a
  // template row, block by block from a row in blocks, whose blocks of
  // zeros take no loads.
  template <bool stream, int fixed, std::size_t block, typename row_t>
  [[gnu::always_inline]] static void put_row_pairs(double *&dst, const row_t &row, std::size_t c,
                                                   std::size_t count) noexcept {
    if constexpr (block == 0) {
      put_pairs<stream, fixed>(dst, row + c, count);
    } else {
      const auto put_block = [&dst](const double *from, std::size_t pairs) {
        if (from != nullptr)
          put_pairs<stream, -1>(dst, from, pairs);
        else
          put_zero_pairs<stream>(dst, pairs);
      };
      for (; count > block / 2; count -= block / 2, c += block)
        put_block(row(c), block / 2);
      put_block(row(c), count);
    }
  }

  // The pair of the value left open at the end of one row and the first
  // value of the next.
  static __m128d joined(const double *open, const double *next) noexcept {
    return _mm_loadh_pd(_mm_load_sd(open), next);
  }

  // The value at `p` as the writer's one(k) of a run's first value.
  [[gnu::always_inline]] static auto value_at(const double *p) noexcept {
    return [p](std::size_t) __attribute__((always_inline)) { return _mm_load_sd(p); };
  }

  // The rows end with the value at `open`, the first of a pair: held when
  // streamed, stored now when not.
  template <bool stream>
  [[gnu::always_inline]] static void leave_open(result_writer &w, double *dst,
                                                const double *open) noexcept {
    if constexpr (stream) {
      w.carry_ = _mm_load_sd(open);
      w.phase_ = phase::held;
      w.dst_ = dst;
    } else {
      store_one(dst, _mm_load_sd(open));
      w.dst_ = dst + 1;
    }
  }

  template <bool stream, std::size_t K, std::size_t block, typename row_fn>
  [[gnu::always_inline]] static void rows_in_pairs(result_writer &w, std::size_t n, std::size_t k,
                                                   const row_fn row) noexcept {
    if constexpr (K != 0)
      k = K;
    constexpr int pairs = K != 0 ? int(K / 2) : -1; // whole pairs in a row
    const auto at = [](const auto &r, std::size_t c) { return column<block>(r, c); };
    double *dst = w.dst_;
    std::size_t i = 0;
    const bool between = stream && w.phase_ != phase::even;
    if (k % 2 == 0) {
      if (!between) {
        for (; i + 2 <= n; i += 2) { // two rows a turn: half the loop's work a row
          const auto a = row(i);
          const auto b = row(i + 1);
          put_row_pairs<stream, pairs, block>(dst, a, 0, k / 2);
          put_row_pairs<stream, pairs, block>(dst, b, 0, k / 2);
        }
        if (i < n)
          put_row_pairs<stream, pairs, block>(dst, row(i), 0, k / 2);
        w.dst_ = dst;
        return;
      }
      const double *open;
      {
        const auto s = row(0);
        w.complete_pair(dst, value_at(at(s, 0)));
        put_row_pairs<stream, pairs - 1, block>(dst, s, 1, k / 2 - 1);
        open = at(s, k - 1);
      }
      for (i = 1; i < n; ++i) {
        const auto s = row(i);
        put<stream>(dst, joined(open, at(s, 0)));
        dst += 2;
        put_row_pairs<stream, pairs - 1, block>(dst, s, 1, k / 2 - 1);
        open = at(s, k - 1);
      }
      leave_open<stream>(w, dst, open);
      return;
    }
    if (between) { // the first row ends on a pair
      const auto s = row(0);
      w.complete_pair(dst, value_at(at(s, 0)));
      put_row_pairs<stream, pairs, block>(dst, s, 1, k / 2);
      i = 1;
    }
    for (; i + 2 <= n; i += 2) {
      const auto a = row(i);
      const auto b = row(i + 1);
      put_row_pairs<stream, pairs, block>(dst, a, 0, k / 2);
      put<stream>(dst, joined(at(a, k - 1), at(b, 0)));
      dst += 2;
      put_row_pairs<stream, pairs, block>(dst, b, 1, k / 2);
    }
    if (i < n) { // a last row alone
      const auto a = row(i);
      put_row_pairs<stream, pairs, block>(dst, a, 0, k / 2);
      leave_open<stream>(w, dst, at(a, k - 1));
      return;
    }
    w.dst_ = dst;
    w.phase_ = phase::even;
  }
};

} // namespace zolides
