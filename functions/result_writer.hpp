// Sequential writer for a result's element storage.
//
// The functions produce their results front to back as segments of values
// (a row of HDIR's result, a run of BLOCK's zeros, a row of DESIGN) from
// generators that return two values at a time. The writer stores them as
// pairs on 16-byte boundaries: a value left over at the end of an odd segment
// waits in a register for the first value of the next one, and storage that
// starts between two pairs gets its first value alone.
//
// A large result goes to memory with streaming stores, so that writing it
// neither reads its lines first nor evicts the caller's working set; a small
// one is stored plainly and stays in cache for whatever the host does next.
//
// The host owns the storage and promises no alignment. Streaming stores need
// 16-byte boundaries, which storage at a multiple of 8 bytes reaches after one
// value; storage that is not even 8-byte aligned is written with plain
// unaligned stores throughout, whatever its size. No store assumes more
// alignment than it has.
//
// Values travel as bits in SSE registers, never through x87, so that every
// NaN payload arrives unchanged.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace zolides {

// Asks for the line 1 KiB past `p` in a source read front to back, so that
// it has arrived when the loop gets there. An asm statement, since the
// compiler sees no effect in a prefetch and drops a generator that only
// prefetches; the address is formed in the instruction, never as a pointer
// past the source.
[[gnu::always_inline]] inline void read_ahead(const double *p) noexcept {
  asm volatile("prefetchnta 1024(%0)" : : "r"(p));
}

class result_writer {
public:
  static constexpr std::size_t streaming_bytes = std::size_t(1) << 22; // 4 MiB and more

  result_writer(double *storage, std::size_t total_values) noexcept
      : dst_(storage), stream_(total_values >= streaming_bytes / sizeof(double) &&
                               address(storage) % sizeof(double) == 0),
        phase_(address(storage) % 16 == 8 ? phase::lead : phase::even) {}

  result_writer(const result_writer &) = delete;
  result_writer &operator=(const result_writer &) = delete;

  // Appends `count` values: pair(k) yields values k and k+1 (low, high),
  // one(k) value k alone (low). ahead(k) is called before the values from k
  // on are asked for, once for every eight of them in a long run (a line of
  // the result), so that the caller can prefetch what it reads.
  template <typename pair_fn, typename one_fn, typename ahead_fn>
  [[gnu::always_inline]] void segment(std::size_t count, pair_fn &&pair, one_fn &&one,
                                      ahead_fn &&ahead) noexcept {
    if (count == 0)
      return;
    // Stores through the intrinsics may alias anything, the writer's own
    // members included: the loop works on locals.
    double *dst = dst_;
    std::size_t k = 0;
    if (phase_ != phase::even) {
      if (phase_ == phase::held)
        put_pair(dst, _mm_unpacklo_pd(carry_, one(0)));
      else // storage starts between two pairs: its first value alone
        put_one(dst++, one(0));
      k = 1;
    }
    if (stream_)
      k = put_pairs<true>(dst, k, count, pair, ahead);
    else
      k = put_pairs<false>(dst, k, count, pair, ahead);
    if (k < count) {
      carry_ = one(k);
      phase_ = phase::held;
    } else {
      phase_ = phase::even;
    }
    dst_ = dst;
  }

  template <typename pair_fn, typename one_fn>
  [[gnu::always_inline]] void segment(std::size_t count, pair_fn &&pair, one_fn &&one) noexcept {
    segment(count, pair, one, [](std::size_t) {});
  }

  // `count` copies of one value.
  [[gnu::always_inline]] void fill(std::size_t count, double value) noexcept {
    const __m128d v = _mm_set1_pd(value);
    segment(
        count, [v](std::size_t) { return v; }, [v](std::size_t) { return v; });
  }

  // Stores what is held back; the result is complete after this.
  void finish() noexcept {
    if (phase_ == phase::held)
      put_one(dst_++, carry_);
    phase_ = phase::even;
    if (stream_)
      _mm_sfence();
  }

private:
  enum class phase : unsigned char {
    even, // the next value starts a pair
    held, // carry_ holds the value for dst_; the next one completes the pair
    lead, // the storage starts between two pairs: its first value goes alone
  };

  static std::uintptr_t address(const double *p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p);
  }
  void put_pair(double *&dst, __m128d v) const noexcept {
    if (stream_)
      _mm_stream_pd(dst, v);
    else
      _mm_storeu_pd(dst, v);
    dst += 2;
  }
  // The pairs from k on, four at a time while four fit; returns the index
  // after the last value stored.
  template <bool streaming, typename pair_fn, typename ahead_fn>
  [[gnu::always_inline]] static std::size_t put_pairs(double *&dst, std::size_t k,
                                                      std::size_t count, pair_fn &pair,
                                                      ahead_fn &ahead) noexcept {
    double *d = dst;
    for (; k + 8 <= count; k += 8, d += 8) {
      ahead(k);
      store<streaming>(d, pair(k));
      store<streaming>(d + 2, pair(k + 2));
      store<streaming>(d + 4, pair(k + 4));
      store<streaming>(d + 6, pair(k + 6));
    }
    for (; k + 2 <= count; k += 2, d += 2)
      store<streaming>(d, pair(k));
    dst = d;
    return k;
  }
  template <bool streaming>
  [[gnu::always_inline]] static void store(double *d, __m128d v) noexcept {
    if constexpr (streaming)
      _mm_stream_pd(d, v);
    else
      _mm_storeu_pd(d, v);
  }
  // One value, as 8 bytes at any alignment.
  static void put_one(double *dst, __m128d v) noexcept {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_castpd_si128(v));
  }

  double *dst_;
  bool stream_;
  phase phase_;
  __m128d carry_ = _mm_setzero_pd();
};

} // namespace zolides
