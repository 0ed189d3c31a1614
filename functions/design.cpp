// DESIGN(v) and DESIGNF(v): design matrices of a column vector v (n x 1),
// numeric or character. The levels of v are its distinct values in ascending
// order (NaNs first; character values in unsigned byte order, blank-padded).
//   DESIGN:  n x levels; row i holds 1 in the column of v(i)'s level.
//   DESIGNF: n x (levels - 1); the largest level's column is dropped and the
//            rows holding it are -1 throughout.
// Example: DESIGN({3, 1, 3, 2, 1}) -> {0 0 1, 1 0 0, 0 0 1, 0 1 0, 1 0 0}.
//
// Statuses, in the order checked:
//   RC_NONCONFORM  v has not exactly one column (character or numeric)
//   RC_REFUSED     the host refuses a numeric v (character v is not checked)
//   RC_NO_MEMORY   no scratch for one word a row, or no result storage
// With fewer than one result column no result is requested: RC_OK.
#include "functions/functions.hpp"
#include "functions/result_writer.hpp"
#include "host/services.hpp"
#include "ordering/comparators.hpp"
#include "ordering/level_keys.hpp"
#include "ordering/level_table.hpp"
#include "ordering/sort_distinct.hpp"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zolides {

namespace {

// A row of the sorted path, which has more levels than the table holds,
// written as runs: zeros, 1.0 in column `rank` and zeros, or -1.0 throughout
// for DESIGNF's largest level (rank k).
void put_long_row(result_writer &w, std::size_t k, std::size_t rank) noexcept {
  if (rank >= k) {
    w.fill(k, -1.0);
  } else {
    w.fill(rank, 0.0);
    w.fill(1, 1.0);
    w.fill(k - rank - 1, 0.0);
  }
}

// The rows of the table path, at most one column a level, are copies of
// template rows: the k values from unit + (k - 1) - rank are the row of that
// rank (zeros, a one, zeros), and `minus` is DESIGNF's row of the largest
// level (rank k). Each level's row is found through its offset from unit.
inline constexpr std::size_t template_columns = 256;

struct template_rows {
  double unit[2 * template_columns - 1];
  double minus[template_columns];
  std::int32_t offset[template_columns + 1]; // by level

  template_rows(std::size_t k, const std::int32_t *ranks, int levels) noexcept {
    for (std::size_t j = 0; j < 2 * k - 1; ++j)
      unit[j] = j == k - 1 ? 1.0 : 0.0;
    for (std::size_t j = 0; j < k; ++j)
      minus[j] = -1.0;
    for (int level = 0; level < levels; ++level) {
      const std::size_t rank = std::size_t(ranks[level]);
      offset[level] = rank < k ? std::int32_t(k - 1 - rank) : std::int32_t(minus - unit);
    }
  }
};

// Rows of up to 16 values have their loops unrolled whole.
inline constexpr std::size_t unrolled_columns = 16;

template <std::size_t... Ks, typename row_fn>
void copy_rows_of(result_writer &w, std::size_t n, std::size_t k, const row_fn row,
                  std::index_sequence<Ks...>) noexcept {
  if (!((k == Ks + 1 && (w.copy_rows<Ks + 1>(n, k, row), true)) || ...))
    w.copy_rows<0>(n, k, row);
}

// The rows of the table path: up to template_columns columns, copies of the
// template rows; wider rows, long runs of zeros, written as runs.
void fill_from_table(double *out, std::size_t n, std::size_t k, const int *level,
                     const level_table &table) noexcept {
  const bool runs = k > template_columns;
  result_writer w(out, n * k, runs ? k : 0);
  const std::int32_t *ranks = table.ranks();
  if (runs) {
    for (std::size_t i = 0; i < n; ++i)
      put_long_row(w, k, std::size_t(ranks[level[i]]));
  } else {
    const template_rows t(k, ranks, table.levels());
    const double *const base = t.unit;
    copy_rows_of(
        w, n, k, [base, &t, level](std::size_t i) { return base + t.offset[level[i]]; },
        std::make_index_sequence<unrolled_columns>());
  }
  w.finish();
}

// Whether a vector has one level, found by a pass that stops at the first
// row of another. Numbers compare by their bits eight rows a step, and rows
// whose bits differ from the first row's by class (every NaN one, -0.0 and
// +0.0 one); after a first NaN, eight rows a step are asked whether all are
// NaNs.
bool one_numeric_level(const unsigned char *data, int n) noexcept {
  const auto class_of = [data](int i) {
    return numeric_class_bits(detail::eight_bytes(data + 8 * std::size_t(i)));
  };
  const std::uint64_t first = class_of(0);
  const __m128i bits = _mm_set1_epi64x(std::int64_t(detail::eight_bytes(data)));
  const __m128i magnitude = _mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll);
  const __m128i carry = _mm_set1_epi64x(0x000FFFFFFFFFFFFFll); // a NaN's carries to the top bit
  int i = 0;
  if (first == folded_nan) { // NaNs of any payload
    for (; i + 8 <= n; i += 8) {
      const unsigned char *p = data + 8 * std::size_t(i);
      const auto nan = [p, magnitude, carry](int at) {
        return _mm_add_epi64(_mm_and_si128(detail::load16(p + at), magnitude), carry);
      };
      const __m128i all =
          _mm_and_si128(_mm_and_si128(nan(0), nan(16)), _mm_and_si128(nan(32), nan(48)));
      if (_mm_movemask_pd(_mm_castsi128_pd(all)) != 3)
        return false;
    }
  }
  for (; i + 8 <= n; i += 8) {
    const unsigned char *p = data + 8 * std::size_t(i);
    const auto same = [p, bits](int at) { return _mm_cmpeq_epi32(detail::load16(p + at), bits); };
    const __m128i all =
        _mm_and_si128(_mm_and_si128(same(0), same(16)), _mm_and_si128(same(32), same(48)));
    if (_mm_movemask_epi8(all) != 0xFFFF)
      for (int j = i; j < i + 8; ++j)
        if (class_of(j) != first)
          return false;
  }
  for (; i < n; ++i)
    if (class_of(i) != first)
      return false;
  return true;
}

// Character values of one width: every row equals the one before it, so the
// bytes are compared with the bytes one value on, 64 a step.
bool one_character_level(const unsigned char *data, int n, std::size_t width) noexcept {
  if (n < 2)
    return true;
  const std::size_t bytes = std::size_t(n - 1) * width;
  const unsigned char *next = data + width;
  std::size_t j = 0;
  for (; j + 64 <= bytes; j += 64) {
    const auto same = [data, next, j](std::size_t at) {
      return _mm_cmpeq_epi8(detail::load16(data + j + at), detail::load16(next + j + at));
    };
    const __m128i all =
        _mm_and_si128(_mm_and_si128(same(0), same(16)), _mm_and_si128(same(32), same(48)));
    if (_mm_movemask_epi8(all) != 0xFFFF)
      return false;
  }
  for (; j < bytes; ++j)
    if (data[j] != next[j])
      return false;
  return true;
}

// Numbers v's rows by level in the scratch words and ranks the levels;
// returns their number, or -1 when v has more than the table holds.
int levels_by_table(level_table &t, const matrix_arg *v, bool character, int n,
                    int *level_of) noexcept {
  const auto exact = [](int, int) { return true; };
  const auto as_is = [](std::uint64_t k) { return k; };
  if (!character) {
    const double *x = static_cast<const double *>(v->data);
    if (t.number_rows_of_eight<true>(
            static_cast<const unsigned char *>(v->data),
            [](std::uint64_t bits) { return numeric_class_bits(bits); }, n, level_of) < 0)
      return -1;
    t.rank_levels([&t, x](int a, int b) {
      return compare_numbers(load_element(x, std::size_t(t.first(a))),
                             load_element(x, std::size_t(t.first(b))));
    });
    return t.levels();
  }
  const auto *data = static_cast<const unsigned char *>(v->data);
  const int w = v->elem_width;
  const std::size_t width = std::size_t(w);
  const auto element = [data, width](int i) { return char_element(data, width, i); };
  int found;
  if (w == 8)
    found = t.number_rows_of_eight(data, as_is, n, level_of);
  else if (w < 8)
    found = t.number_rows([element, w](int i) { return short_value_key(element(i), w); }, as_is,
                          exact, n, level_of);
  else
    found = t.number_wide_rows(data, w, n, level_of);
  if (found < 0)
    return -1;
  t.rank_levels([&t, element, w](int a, int b) {
    return compare_same_width(element(t.first(a)), element(t.first(b)), w);
  });
  return t.levels();
}

// The linked sort of all n rows, for vectors with many levels; returns the
// number of levels and leaves the list of their first occurrences in links.
int levels_by_sort(const matrix_arg *v, bool character, int n, int *links, int *head) noexcept {
  if (character) {
    const auto *data = static_cast<const unsigned char *>(v->data);
    const int w = v->elem_width;
    const std::size_t width = std::size_t(w);
    return sort_distinct_keyed([](int i) { return i; },
                               [data, width, w](int a, int b) {
                                 return compare_same_width(char_element(data, width, a),
                                                           char_element(data, width, b), w);
                               },
                               links, n, head);
  }
  const double *x = static_cast<const double *>(v->data);
  if constexpr (abi32) // doubles compare faster than 64-bit integers here
    return sort_distinct_keyed([x](int i) { return load_element(x, std::size_t(i)); },
                               [](double a, double b) { return compare_numbers(a, b); }, links, n,
                               head);
  else
    return sort_distinct_keyed(
        [x](int i) { return numeric_order_key(x, std::size_t(i)); },
        [](std::uint64_t a, std::uint64_t b) { return compare_order_keys(a, b); }, links, n, head);
}

// Every row's rank read off the link words the sorter leaves: a listed
// level's word is overwritten with its rank (marked with the high bit), and a
// dropped duplicate's word names an earlier element equal to it. Taking the
// rows in order, that earlier element already holds its rank, so each row
// costs at most two reads and no comparison.
void fill_from_links(double *out, std::size_t n, std::size_t k, std::size_t levels, int head,
                     int *links) noexcept {
  constexpr std::uint32_t rank_mark = 0x80000000u;
  int q = head;
  for (std::size_t j = 0; j < levels; ++j) {
    const int next = links[q];
    links[q] = int(rank_mark | std::uint32_t(j));
    q = next;
  }
  result_writer w(out, n * k, k);
  for (std::size_t i = 0; i < n; ++i) {
    int word = links[i];
    if (word >= 0)
      word = links[word];
    links[i] = word;
    put_long_row(w, k, std::uint32_t(word) & ~rank_mark);
  }
  w.finish();
}

// Stack: the level table (28 KiB) in this frame and the template rows (7 KiB)
// in the fill's, with the rest of the frames under 37 KiB on every build.
status build_design(int full_rank, matrix_arg **args) noexcept {
  matrix_arg *v = args[0];
  if (v->ncol != 1)
    return RC_NONCONFORM;
  const bool character = v->type_code == type_character;
  if (!character && host_check_numeric(v) != 0)
    return RC_REFUSED;

  const int n = v->nrow;
  if (std::size_t(n) > ~std::size_t(0) / sizeof(int))
    return RC_NO_MEMORY; // the link words' byte count would not fit a size
  void *scratch = nullptr;
  host_alloc_scratch(&scratch, sizeof(int) * std::size_t(n));
  if (scratch == nullptr)
    return RC_NO_MEMORY;
  int *words = static_cast<int *>(scratch); // each row's level, or the sorter's links

  // One level: nothing to number. Few: each row numbered by the table.
  // Many: the sort of all rows.
  const auto *data = static_cast<const unsigned char *>(v->data);
  const bool single = n > 0 && (character ? one_character_level(data, n, std::size_t(v->elem_width))
                                          : one_numeric_level(data, n));
  level_table table;
  int head = 0;
  int levels = single ? 1 : levels_by_table(table, v, character, n, words);
  const bool sorted = levels < 0;
  if (sorted)
    levels = levels_by_sort(v, character, n, words, &head);

  const int k = levels - full_rank;
  if (k <= 0) {
    host_free_scratch(&scratch);
    return RC_OK;
  }
  double *out = host_alloc_result(result_numeric_matrix, n, k);
  if (out == nullptr) {
    host_free_scratch(&scratch);
    return RC_NO_MEMORY;
  }

  if (single) { // DESIGN's column of ones
    result_writer w(out, std::size_t(n), 0);
    w.fill(std::size_t(n), 1.0);
    w.finish();
  } else if (sorted) {
    fill_from_links(out, std::size_t(n), std::size_t(k), std::size_t(levels), head, words);
  } else {
    fill_from_table(out, std::size_t(n), std::size_t(k), words, table);
  }
  host_free_scratch(&scratch);
  return RC_OK;
}

} // namespace

status design_function(matrix_arg **args, std::int32_t *) noexcept { return build_design(0, args); }

status designf_function(matrix_arg **args, std::int32_t *) noexcept {
  return build_design(1, args);
}

} // namespace zolides
