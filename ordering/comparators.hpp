// The orders DESIGN finds levels by, as inlined comparisons and keys.
//
// Numeric order: all NaNs, whatever their sign or payload, form one group
// before every number; -0.0 equals +0.0. Character order of values of one
// width: unsigned bytes (values of one record are blank-padded to its width).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zolides {

// The element of a host's numeric array, moved as bytes (never through x87).
inline double load_element(const double *x, std::size_t i) noexcept {
  double v;
  std::memcpy(&v, x + i, sizeof v);
  return v;
}

inline bool is_nan(double v) noexcept { return v != v; }

inline int compare_numbers(double u, double v) noexcept {
  if (u < v)
    return -1;
  if (u > v)
    return 1;
  if (u == v)
    return 0;
  return int(is_nan(v)) - int(is_nan(u)); // unordered: a NaN on one side or both
}

// An integer that orders like compare_numbers: every NaN maps to 0, below
// every number; -0.0 maps with +0.0; otherwise the sign-flipped bits.
inline std::uint64_t numeric_order_key(const double *x, std::size_t i) noexcept {
  std::uint64_t b;
  std::memcpy(&b, x + i, sizeof b);
  if ((b & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull)
    return 0;
  if ((b << 1) == 0)
    b = 0;
  return (b >> 63) != 0 ? ~b : b | 0x8000000000000000ull;
}

// The bits of a number, with every NaN made one NaN and -0.0 made +0.0: two
// numbers have equal class bits exactly when compare_numbers says 0.
inline std::uint64_t numeric_class_bits(std::uint64_t b) noexcept {
  const std::uint64_t magnitude = b & 0x7FFFFFFFFFFFFFFFull;
  if (magnitude > 0x7FF0000000000000ull)
    return 0x7FF8000000000000ull;
  return magnitude == 0 ? 0 : b;
}

inline int compare_order_keys(std::uint64_t a, std::uint64_t b) noexcept {
  return int(a > b) - int(a < b);
}

// Two values of the same width w, in unsigned byte order, eight bytes at a
// time: -1, 0 or 1.
inline int compare_same_width(const unsigned char *a, const unsigned char *b, int w) noexcept {
  int i = 0;
  for (; i + 8 <= w; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      x = __builtin_bswap64(x); // most significant byte first: unsigned byte order
      y = __builtin_bswap64(y);
      return x < y ? -1 : 1;
    }
  }
  for (; i < w; ++i)
    if (a[i] != b[i])
      return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Element `index` of character storage of `width`-byte elements. The offset
// is formed in a size type: on 64-bit builds it may pass 2 GiB.
inline const unsigned char *char_element(const unsigned char *data, std::size_t width,
                                         int index) noexcept {
  return data + std::size_t(index) * width;
}

} // namespace zolides
