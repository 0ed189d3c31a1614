// Sequential writer for a result's element storage.
//
// The functions produce their results front to back in small pieces; the
// writer gathers them in a buffer that stays in L1 and passes them on. A large
// result goes to memory with streaming stores, so that writing it neither
// reads its lines first nor evicts the caller's working set; a small one is
// copied in plainly and stays in cache for whatever the host does next.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zolides {

class result_writer {
public:
  static constexpr std::size_t capacity = 256;                         // values in the buffer
  static constexpr std::size_t streaming_bytes = std::size_t(1) << 22; // 4 MiB and more

  result_writer(double *storage, std::size_t total_values) noexcept
      : dst_(reinterpret_cast<unsigned char *>(storage)),
        stream_(total_values >= streaming_bytes / sizeof(double) &&
                reinterpret_cast<std::uintptr_t>(storage) % sizeof(double) == 0) {}

  result_writer(const result_writer &) = delete;
  result_writer &operator=(const result_writer &) = delete;

  // Room for the next `count` values (at most `capacity`), to be filled in
  // before the next call.
  double *slot(std::size_t count) noexcept {
    if (used_ + count > capacity + 1) // + 1: the value a flush may hold back
      flush();
    double *p = buf_ + used_;
    used_ += count;
    return p;
  }

  void fill(double value, std::size_t count) noexcept {
    const __m128d v = _mm_set1_pd(value);
    while (count > 0) {
      const std::size_t m = count < capacity ? count : capacity;
      double *p = slot(m);
      std::size_t k = 0;
      for (; k + 2 <= m; k += 2)
        _mm_storeu_pd(p + k, v);
      if (k < m)
        _mm_store_sd(p + k, v);
      count -= m;
    }
  }

  // Writes out what is buffered; the result is complete after this.
  void finish() noexcept {
    flush();
    if (stream_) {
      if (used_ == 1)
        std::memcpy(dst_, buf_, sizeof(double));
      _mm_sfence();
    }
    used_ = 0;
  }

private:
  void flush() noexcept {
    if (!stream_) {
      std::memcpy(dst_, buf_, used_ * sizeof(double));
      dst_ += used_ * sizeof(double);
      used_ = 0;
      return;
    }
    std::size_t i = 0;
    if (reinterpret_cast<std::uintptr_t>(dst_) % 16 != 0 && used_ > 0) {
      std::memcpy(dst_, buf_, sizeof(double)); // only at the start: aligned from then on
      dst_ += sizeof(double);
      i = 1;
    }
    for (; i + 2 <= used_; i += 2) {
      _mm_stream_pd(reinterpret_cast<double *>(dst_), _mm_loadu_pd(buf_ + i));
      dst_ += 2 * sizeof(double);
    }
    used_ = i < used_ ? 1 : 0; // an odd value left over waits for its partner
    if (used_)
      buf_[0] = buf_[i];
  }

  unsigned char *dst_;
  bool stream_;
  std::size_t used_ = 0;
  double buf_[capacity + 1];
};

} // namespace zolides
