// The one writer of a result's element storage.
//
// The functions produce their results front to back as runs of values (a row
// of HDIR's result, a run of BLOCK's zeros, a row of DESIGN) from generators
// that return two values at a time. The writer decides once, when it is made,
// how the result is stored:
//   - streamed: a result of 4 MiB and more goes to memory with streaming
//     stores, so that writing it neither reads its lines first nor evicts the
//     caller's working set;
//   - plainly: a smaller one is stored where each run lands and stays in
//     cache for whatever the host does next;
//   - plainly, long runs by the library: a smaller one whose caller makes
//     runs of copied values or of zeros of at least library_values hands
//     those runs to the C library's memcpy and memset, which use the widest
//     stores the machine has (pays for the benchmark rows BLOCK one 10000 x
//     10 and one 10 x 10000, each one run). Only callers that make such runs
//     pay for the calls, which cost the loop around them registers.
//
// The invariant of a streamed result: values are stored as pairs on 16-byte
// boundaries. A value left over at the end of an odd run is held in a
// register for the first value of the next one (phase held), and storage
// that starts between two pairs gets its first value alone (phase lead). The
// writer alone knows the phase; callers only append runs. Streaming needs
// 16-byte boundaries, which storage at a multiple of 8 bytes reaches after
// one value; storage that is not even 8-byte aligned never reaches one, and
// is stored plainly, with unaligned stores, whatever its size. The host owns
// the storage and promises no alignment: no store assumes more alignment
// than its address has.
//
// Values travel as bits in SSE registers or as bytes, never through x87, so
// that every NaN payload arrives unchanged.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zolides {

// Asks for the line 1 KiB past `p` in a source read front to back, so that
// it has arrived when the loop gets there. An asm statement, since the
// compiler sees no effect in a prefetch and drops a generator that only
// prefetches; the address is formed in the instruction, never as a pointer
// past the source.
[[gnu::always_inline]] inline void read_ahead(const void *p) noexcept {
  asm volatile("prefetchnta 1024(%0)" : : "r"(p));
}

// Stores one value, as 8 bytes at any address: the storage may not even be
// 8-byte aligned.
[[gnu::always_inline]] inline void store_one(double *dst, __m128d v) noexcept {
  _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_castpd_si128(v));
}

// Stores `count` values at `dst` plainly, at any address: pair(k) yields
// values k and k+1, one(k) value k alone; returns the end of the run.
template <typename pair_fn, typename one_fn>
[[gnu::always_inline]] inline double *plain_run(double *dst, std::size_t count, pair_fn &&pair,
                                                one_fn &&one) noexcept {
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2)
    _mm_storeu_pd(dst + k, pair(k));
  if (k < count)
    store_one(dst + k, one(k));
  return dst + count;
}

class result_writer {
public:
  static constexpr std::size_t streaming_bytes = std::size_t(1) << 22; // 4 MiB and more
  static constexpr std::size_t library_values = 256; // the shortest run for memcpy and memset

  // Whether a result of `total_values` at `storage` is streamed.
  static bool streams(const double *storage, std::size_t total_values) noexcept {
    return total_values >= streaming_bytes / sizeof(double) &&
           reinterpret_cast<std::uintptr_t>(storage) % sizeof(double) == 0;
  }

  // `longest_run` is the most values the caller copies or fills at once (0
  // when it only appends segments).
  result_writer(double *storage, std::size_t total_values, std::size_t longest_run) noexcept
      : dst_(storage), mode_(mode_for(storage, total_values, longest_run)),
        phase_(mode_ == mode::stream && reinterpret_cast<std::uintptr_t>(storage) % 16 != 0
                   ? phase::lead
                   : phase::even) {}

  result_writer(const result_writer &) = delete;
  result_writer &operator=(const result_writer &) = delete;

  // Appends `count` values: pair(k) yields values k and k+1 (low, high),
  // one(k) value k alone (low). When the result is streamed, ahead(k) is
  // called before the values from k on are asked for, once for every eight
  // of them in a long run (a line of the result), so that the caller can
  // prefetch what it reads.
  template <typename pair_fn, typename one_fn, typename ahead_fn>
  [[gnu::always_inline]] void segment(std::size_t count, pair_fn &&pair, one_fn &&one,
                                      ahead_fn &&ahead) noexcept {
    segment_in<mode::any>(count, pair, one, ahead);
  }

  template <typename pair_fn, typename one_fn>
  [[gnu::always_inline]] void segment(std::size_t count, pair_fn &&pair, one_fn &&one) noexcept {
    segment_in<mode::any>(count, pair, one, [](std::size_t) {});
  }

  // `count` copies of one value.
  [[gnu::always_inline]] void fill(std::size_t count, double value) noexcept {
    fill_in<mode::any>(count, value);
  }

  // `count` values copied bit for bit from `src`, which is read front to
  // back, and not at all when `count` is 0.
  [[gnu::always_inline]] void copy(std::size_t count, const double *src) noexcept {
    copy_in<mode::any>(count, src);
  }

  // Calls body(out) once, `out` this writer's fill and copy under its mode
  // fixed when compiling: a caller's loop of many short runs is compiled once
  // a mode and tests none, which keeps the loop's values in registers. Pays
  // for BLOCK 15 of 1 x 1 (10.4 times its limit with the mode tested at every
  // run, 8.8 without, on native).
  template <typename body_fn> [[gnu::always_inline]] void in_its_mode(body_fn &&body) noexcept {
    switch (mode_) {
    case mode::stream:
      body(fixed<mode::stream>{*this});
      break;
    case mode::plain:
      body(fixed<mode::plain>{*this});
      break;
    default:
      body(fixed<mode::library>{*this});
      break;
    }
  }

  // Stores what is held back; the result is complete after this.
  void finish() noexcept {
    if (mode_ != mode::stream)
      return;
    if (phase_ == phase::held)
      store_one(dst_++, carry_);
    phase_ = phase::even;
    _mm_sfence();
  }

private:
  enum class mode : unsigned char {
    stream,
    plain,
    library,
    any, // as a template argument: the mode is read from mode_
  };

  template <mode known> bool in(mode m) const noexcept {
    if constexpr (known == mode::any)
      return mode_ == m;
    else
      return known == m;
  }

  template <mode known> struct fixed {
    result_writer &w;
    [[gnu::always_inline]] void fill(std::size_t count, double value) noexcept {
      w.fill_in<known>(count, value);
    }
    [[gnu::always_inline]] void copy(std::size_t count, const double *src) noexcept {
      w.copy_in<known>(count, src);
    }
  };

  template <mode known, typename pair_fn, typename one_fn, typename ahead_fn>
  [[gnu::always_inline]] void segment_in(std::size_t count, pair_fn &pair, one_fn &one,
                                         ahead_fn &&ahead) noexcept {
    if (count == 0)
      return;
    // Stores through the intrinsics may alias anything, the writer's own
    // members included: the loops work on locals.
    double *dst = dst_;
    if (!in<known>(mode::stream)) {
      dst_ = plain_run(dst, count, pair, one);
      return;
    }
    std::size_t k = 0;
    if (phase_ != phase::even) {
      if (phase_ == phase::held) {
        _mm_stream_pd(dst, _mm_unpacklo_pd(carry_, one(0)));
        dst += 2;
      } else {
        store_one(dst++, one(0));
      }
      k = 1;
    }
    k = put_pairs(dst, k, count, pair, ahead);
    if (k < count) {
      carry_ = one(k);
      phase_ = phase::held;
    } else {
      phase_ = phase::even;
    }
    dst_ = dst;
  }

  template <mode known>
  [[gnu::always_inline]] void fill_in(std::size_t count, double value) noexcept {
    if (in<known>(mode::library) && count >= library_values &&
        std::bit_cast<std::uint64_t>(value) == 0) {
      std::memset(static_cast<void *>(dst_), 0, count * sizeof(double)); // +0.0: zero bytes
      dst_ += count;
      return;
    }
    const __m128d v = _mm_set1_pd(value);
    const auto same = [v](std::size_t) { return v; };
    segment_in<known>(count, same, same, [](std::size_t) {});
  }

  template <mode known>
  [[gnu::always_inline]] void copy_in(std::size_t count, const double *src) noexcept {
    if (in<known>(mode::library) && count >= library_values) {
      std::memcpy(static_cast<void *>(dst_), src, count * sizeof(double));
      dst_ += count;
      return;
    }
    const auto pair = [src](std::size_t k) { return _mm_loadu_pd(src + k); };
    const auto one = [src](std::size_t k) { return _mm_load_sd(src + k); };
    segment_in<known>(count, pair, one, [src](std::size_t k) { read_ahead(src + k); });
  }
  enum class phase : unsigned char { // of a streamed result
    even,                            // the next value starts a pair
    held, // carry_ holds the value for dst_; the next one completes the pair
    lead, // the storage starts between two pairs: its first value goes alone
  };

  static mode mode_for(const double *storage, std::size_t total_values,
                       std::size_t longest_run) noexcept {
    if (streams(storage, total_values))
      return mode::stream;
    return longest_run >= library_values ? mode::library : mode::plain;
  }

  // Streams the pairs from k on, four at a time (a line of the result) while
  // four fit; returns the index after the last value stored.
  template <typename pair_fn, typename ahead_fn>
  [[gnu::always_inline]] static std::size_t put_pairs(double *&dst, std::size_t k,
                                                      std::size_t count, pair_fn &pair,
                                                      ahead_fn &ahead) noexcept {
    double *d = dst;
    for (; k + 8 <= count; k += 8, d += 8) {
      ahead(k);
      _mm_stream_pd(d, pair(k));
      _mm_stream_pd(d + 2, pair(k + 2));
      _mm_stream_pd(d + 4, pair(k + 4));
      _mm_stream_pd(d + 6, pair(k + 6));
    }
    for (; k + 2 <= count; k += 2, d += 2)
      _mm_stream_pd(d, pair(k));
    dst = d;
    return k;
  }

  double *dst_;
  mode mode_;
  phase phase_;
  __m128d carry_ = _mm_setzero_pd();

  // ---------------------------------------------------- rows copied in pairs
  //
  // copy_rows appends n rows of k values, row i a copy of the k values from
  // row(i) on (DESIGN's template rows, read at any address). K is k when it
  // is known when compiling, else 0: short rows then have their loops
  // unrolled whole. The rows go on from where the writer stands, in its
  // phase, and leave it in the phase they end in, as segment does; but the
  // phase is looked at once for all n rows, not once a row. row is taken
  // by value: a local copy, which no store can alias, stays in registers.
  // Values are
  // stored as pairs: when the rows start between two pairs, the first value
  // completes the pair (or goes alone), and every row of an even k then
  // starts between two pairs too, completing the pair the row before it left
  // open; an odd k takes rows two at a time, the first ending and the second
  // starting between two pairs. Each loop runs as often in every row, so
  // that its branches are predicted.
  //
  // copy_rows_in_blocks appends rows too wide for a template of their own:
  // row(i) returns at, and at(c) the values of row i from column c on, at
  // least `block` of them or all up to the row's end, or nullptr when those
  // are all +0.0 (stored from a register, with no loads). The rows are copied
  // `block` values at a time from the row's first column, or from its
  // second when the row starts between two pairs (a pair is never taken
  // from two blocks), so that every row has as many blocks of the same
  // lengths and the loops run as often in every row here too.
public:
  template <std::size_t K, typename row_fn>
  [[gnu::always_inline]] void copy_rows(std::size_t n, std::size_t k, row_fn row) noexcept {
    if (n == 0 || k == 0)
      return;
    if (mode_ == mode::stream)
      rows_in_pairs<true, K, 0>(n, k, row);
    else
      rows_in_pairs<false, K, 0>(n, k, row);
  }

  template <std::size_t block, typename row_fn>
  [[gnu::always_inline]] void copy_rows_in_blocks(std::size_t n, std::size_t k,
                                                  row_fn row) noexcept {
    static_assert(block >= 2 && block % 2 == 0);
    if (n == 0 || k == 0)
      return;
    if (mode_ == mode::stream)
      rows_in_pairs<true, 0, block>(n, k, row);
    else
      rows_in_pairs<false, 0, block>(n, k, row);
  }

private:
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

  // The first value of rows that start between two pairs: it completes the
  // held pair, or goes alone at the storage's start.
  [[gnu::always_inline]] void complete_pair(double *&dst, const double *first) noexcept {
    if (phase_ == phase::held) {
      _mm_stream_pd(dst, _mm_unpacklo_pd(carry_, _mm_load_sd(first)));
      dst += 2;
    } else {
      store_one(dst++, _mm_load_sd(first));
    }
  }

  // The rows end with the value at `open`, the first of a pair: held when
  // streamed, stored now when not.
  template <bool stream>
  [[gnu::always_inline]] void leave_open(double *dst, const double *open) noexcept {
    if constexpr (stream) {
      carry_ = _mm_load_sd(open);
      phase_ = phase::held;
      dst_ = dst;
    } else {
      store_one(dst, _mm_load_sd(open));
      dst_ = dst + 1;
    }
  }

  template <bool stream, std::size_t K, std::size_t block, typename row_fn>
  [[gnu::always_inline]] void rows_in_pairs(std::size_t n, std::size_t k,
                                            const row_fn row) noexcept {
    if constexpr (K != 0)
      k = K;
    constexpr int pairs = K != 0 ? int(K / 2) : -1; // whole pairs in a row
    const auto at = [](const auto &r, std::size_t c) { return column<block>(r, c); };
    double *dst = dst_;
    std::size_t i = 0;
    const bool between = stream && phase_ != phase::even;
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
        dst_ = dst;
        return;
      }
      const double *open;
      {
        const auto s = row(0);
        complete_pair(dst, at(s, 0));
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
      leave_open<stream>(dst, open);
      return;
    }
    if (between) { // the first row ends on a pair
      const auto s = row(0);
      complete_pair(dst, at(s, 0));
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
      leave_open<stream>(dst, at(a, k - 1));
      return;
    }
    dst_ = dst;
    phase_ = phase::even;
  }
};

} // namespace zolides
