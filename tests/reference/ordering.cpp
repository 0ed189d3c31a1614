// Element comparators, the blank-padded byte-string comparison and the sorter
// behind a function pointer, written plainly.
#include "tests/reference/ordering.hpp"

#include "ordering/comparators.hpp"
#include "ordering/sort_distinct.hpp"

#include <cstdint>
#include <cstring>

namespace tests::reference {

using zolides::matrix_arg;

namespace {

const unsigned char *char_element(const matrix_arg *A, int index) noexcept {
  return zolides::char_element(static_cast<const unsigned char *>(A->data),
                               std::size_t(A->elem_width), index);
}

constexpr unsigned char blank = 0x20;
constexpr std::uint32_t four_blanks = 0x20202020u;

std::uint32_t load4(const unsigned char *p) noexcept {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The 1-based position of the first byte of s[from, len) that is not a blank
// (four bytes at a time while they are blanks), or 0 when all are blanks.
int first_nonblank(const unsigned char *s, int from, int len) noexcept {
  int i = from;
  while (i + 4 <= len && load4(s + i) == four_blanks)
    i += 4;
  for (; i < len; ++i)
    if (s[i] != blank)
      return i + 1;
  return 0;
}

// Result for the first non-blank byte at position p of the longer value:
// a byte below blank sorts the longer value first, one above sorts it last.
int tail_result(const unsigned char *longer, int p, bool longer_is_s1) noexcept {
  if (p == 0)
    return 0;
  const bool longer_first = longer[p - 1] < blank;
  return longer_first == longer_is_s1 ? -p : p;
}

} // namespace

int compare_blank_padded(const unsigned char *s1, int len1, const unsigned char *s2,
                         int len2) noexcept {
  const int l1 = s1 != nullptr ? len1 : 0; // a null string counts as empty
  const int l2 = s2 != nullptr ? len2 : 0;
  const int m = l1 < l2 ? l1 : l2;

  if (m == 0) {
    if (len1 == len2)
      return 0; // neither string is read
    if (l1 > 0)
      return tail_result(s1, first_nonblank(s1, 0, l1), true);
    if (l2 > 0)
      return tail_result(s2, first_nonblank(s2, 0, l2), false);
    return 0;
  }

  int i = 0;
  while (i + 4 <= m && load4(s1 + i) == load4(s2 + i))
    i += 4;
  for (; i < m; ++i)
    if (s1[i] != s2[i])
      return s1[i] < s2[i] ? -(i + 1) : i + 1;

  if (l1 == l2)
    return 0;
  if (l1 > l2)
    return tail_result(s1, first_nonblank(s1, m, l1), true);
  return tail_result(s2, first_nonblank(s2, m, l2), false);
}

int compare_numeric_elements(const double *x, int a, const double *y, int b) noexcept {
  return zolides::compare_numbers(zolides::load_element(x, std::size_t(a)),
                                  zolides::load_element(y, std::size_t(b)));
}

int compare_char_elements(const matrix_arg *A, int a, const matrix_arg *B, int b) noexcept {
  const int r =
      compare_blank_padded(char_element(A, a), A->elem_width, char_element(B, b), B->elem_width);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int sort_distinct_linked(element_comparator cmp, void *user, int *links, int n,
                         int *head) noexcept {
  return zolides::sort_distinct_keyed([](int i) { return i; },
                                      [cmp, user](int a, int b) { return cmp(user, a, b); }, links,
                                      n, head);
}

} // namespace tests::reference
