// Sequential writer for a result's element storage.
//
// The functions produce their results front to back as segments of values
// (a block of HDIR's row, a row of DESIGN) from generators that return two
// values at a time. The writer stores them as aligned pairs: a value left
// over at the end of an odd segment waits in a register for the first value
// of the next one. A large result goes to memory with streaming stores, so
// that writing it neither reads its lines first nor evicts the caller's
// working set; a small one is stored plainly and stays in cache for whatever
// the host does next. Values travel as bits in SSE registers, never through
// x87, so that every NaN payload arrives unchanged.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace zolides {

class result_writer {
public:
  static constexpr std::size_t streaming_bytes = std::size_t(1) << 22; // 4 MiB and more

  result_writer(double *storage, std::size_t total_values) noexcept
      : dst_(storage), stream_(total_values >= streaming_bytes / sizeof(double) &&
                               reinterpret_cast<std::uintptr_t>(storage) % sizeof(double) == 0),
        lead_(reinterpret_cast<std::uintptr_t>(storage) % 16 != 0) {}

  result_writer(const result_writer &) = delete;
  result_writer &operator=(const result_writer &) = delete;

  // Appends `count` values: pair(k) yields values k and k+1 (low, high),
  // one(k) value k alone (low).
  template <typename pair_fn, typename one_fn>
  void segment(std::size_t count, pair_fn &&pair, one_fn &&one) noexcept {
    if (count == 0)
      return;
    // Stores through the intrinsics may alias anything, the writer's own
    // members included: the loop works on locals.
    double *dst = dst_;
    std::size_t k = 0;
    if (pending_) {
      put_pair(dst, _mm_unpacklo_pd(carry_, one(0)));
      pending_ = false;
      k = 1;
    } else if (lead_) { // storage starts between two pairs: its first value alone
      _mm_store_sd(dst++, one(0));
      lead_ = false;
      k = 1;
    }
    if (stream_) {
      for (; k + 2 <= count; k += 2, dst += 2)
        _mm_stream_pd(dst, pair(k));
    } else {
      for (; k + 2 <= count; k += 2, dst += 2)
        _mm_storeu_pd(dst, pair(k));
    }
    if (k < count) {
      carry_ = one(k);
      pending_ = true;
    }
    dst_ = dst;
  }

  // `count` copies of one value.
  void fill(std::size_t count, double value) noexcept {
    const __m128d v = _mm_set1_pd(value);
    segment(
        count, [v](std::size_t) { return v; }, [v](std::size_t) { return v; });
  }

  // Stores what is held back; the result is complete after this.
  void finish() noexcept {
    if (pending_)
      _mm_store_sd(dst_++, carry_);
    pending_ = false;
    if (stream_)
      _mm_sfence();
  }

private:
  void put_pair(double *&dst, __m128d v) const noexcept {
    if (stream_)
      _mm_stream_pd(dst, v);
    else
      _mm_storeu_pd(dst, v);
    dst += 2;
  }

  double *dst_;
  bool stream_;
  bool lead_;
  bool pending_ = false;
  __m128d carry_ = _mm_setzero_pd();
};

} // namespace zolides
