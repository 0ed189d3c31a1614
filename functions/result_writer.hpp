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
//     stores the machine has (BLOCK of one 10000 x 10 or one 10 x 10000
//     block is one such run). Only callers that make such runs pay for the
//     calls, which cost the loop around them registers.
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
//
// DESIGN's rows, copies of template rows, are appended through the row
// copier beside this writer (functions/row_copier.hpp), which goes on from
// the writer's phase and leaves it in the phase the rows end in.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
  // a mode and tests none, which keeps the loop's values in registers (BLOCK
  // of 15 blocks of 1 x 1, each run one value, is the benchmark of it).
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
  friend class row_copier; // appends rows in the writer's phase

  enum class mode : unsigned char {
    stream,
    plain,
    library,
    any, // as a template argument: the mode is read from mode_
  };

  enum class phase : unsigned char { // of a streamed result
    even,                            // the next value starts a pair
    held, // carry_ holds the value for dst_; the next one completes the pair
    lead, // the storage starts between two pairs: its first value goes alone
  };

  double *dst_; // where the next value goes
  mode mode_;   // chosen when the writer is made
  phase phase_; // even unless streamed
  __m128d carry_ = _mm_setzero_pd();

  static mode mode_for(const double *storage, std::size_t total_values,
                       std::size_t longest_run) noexcept {
    if (streams(storage, total_values))
      return mode::stream;
    return longest_run >= library_values ? mode::library : mode::plain;
  }

  // The first value of a streamed run that starts between two pairs, one(0):
  // it completes the held pair, or goes alone at the storage's start.
  template <typename one_fn>
  [[gnu::always_inline]] void complete_pair(double *&dst, one_fn &&one) noexcept {
    if (phase_ == phase::held) {
      _mm_stream_pd(dst, _mm_unpacklo_pd(carry_, one(0)));
      dst += 2;
    } else {
      store_one(dst++, one(0));
    }
  }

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
      complete_pair(dst, one);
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
};

} // namespace zolides
