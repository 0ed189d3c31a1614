// Element comparators for numeric and character matrices.
//
// Both comparators share the sorter's signature (datum, index, datum, index)
// and return exactly -1, 0 or 1. Numeric order: all NaNs, whatever their sign
// or payload, form one group before every number; -0.0 equals +0.0.
// Character order: unsigned bytes, the shorter value extended with blanks.
#pragma once

#include "host/records.hpp"

#include <cstddef>
#include <cstring>

namespace zolides {

// 0 when equal after blank extension of the shorter string; otherwise +-p, p
// the 1-based position of the first difference, negative when s1 sorts first.
int compare_blank_padded(const unsigned char *s1, int len1, const unsigned char *s2,
                         int len2) noexcept;

int compare_numeric_elements(const double *x, int a, const double *y, int b) noexcept;
int compare_char_elements(const matrix_arg *A, int a, const matrix_arg *B, int b) noexcept;

// The element of a host's numeric array, moved as bytes (never through x87).
inline double load_element(const double *x, std::size_t i) noexcept {
  double v;
  std::memcpy(&v, x + i, sizeof v);
  return v;
}

inline bool is_nan(double v) noexcept { return v != v; }

inline int compare_numbers(double u, double v) noexcept {
  if (is_nan(u))
    return is_nan(v) ? 0 : -1;
  if (is_nan(v))
    return 1;
  return u < v ? -1 : (u > v ? 1 : 0);
}

// u sorts before v in numeric order (NaNs first).
inline bool numbers_before(double u, double v) noexcept {
  return u < v || (is_nan(u) && !is_nan(v));
}

inline const unsigned char *char_element(const matrix_arg *A, int index) noexcept {
  return static_cast<const unsigned char *>(A->data) +
         std::size_t(index) * std::size_t(A->elem_width);
}

} // namespace zolides
