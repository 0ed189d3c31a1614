// The ordering of elements written plainly, as the reference the module's
// inlined comparators and sorter are held to: the blank-padded comparison of
// byte strings, the element comparators, and the sorter behind a function
// pointer. The module runs none of these; the tests and the benchmarks do.
//
// compare_numeric_elements and compare_char_elements take typed data (an
// array of doubles, a character record) and two indices, and return exactly
// -1, 0 or 1. Numeric order: all NaNs, whatever their sign or payload, form
// one group before every number; -0.0 equals +0.0. Character order: unsigned
// bytes, the shorter value extended with blanks.
#pragma once

#include "host/records.hpp"

namespace tests::reference {

// 0 when equal after blank extension of the shorter string; otherwise +-p, p
// the 1-based position of the first difference, negative when s1 sorts first.
int compare_blank_padded(const unsigned char *s1, int len1, const unsigned char *s2,
                         int len2) noexcept;

int compare_numeric_elements(const double *x, int a, const double *y, int b) noexcept;
int compare_char_elements(const zolides::matrix_arg *A, int a, const zolides::matrix_arg *B,
                          int b) noexcept;

// A comparator on element indices behind a pointer: negative, 0 or positive
// as element a sorts before, with or after element b.
using element_comparator = int (*)(void *user, int a, int b);

// The module's sorter (zolides::sort_distinct_keyed) through a function
// pointer, each comparison a call cmp(user, a, b): the same result, the same
// comparisons in the same order.
int sort_distinct_linked(element_comparator cmp, void *user, int *links, int n, int *head) noexcept;

} // namespace tests::reference
