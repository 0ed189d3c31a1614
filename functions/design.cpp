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
#include "functions/line_rows.hpp"
#include "functions/result_writer.hpp"
#include "functions/row_copier.hpp"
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

// Rows of more than 16 values are copies of template rows (zeros, a one,
// zeros): of up to template_columns values, the k values from
// unit + (k - 1) - rank are the row of that rank, and `minus` is DESIGNF's
// row of the largest level (rank k). Each level's row is found through its
// offset from unit. Wider rows are copied in blocks of template_columns
// values, each from a window of unit or its zeros (see blocks_of_rank).
inline constexpr std::size_t template_columns = 256;

struct template_rows {
  double unit[2 * template_columns]; // the one at w - 1, zeros to 2w (w: the width below)
  double minus[template_columns];
  std::int32_t offset[template_columns + 1]; // by level, for rows of up to template_columns

  // Templates of width w = min(k, template_columns); the offsets for k up to
  // template_columns.
  template_rows(std::size_t k, const std::int32_t *ranks, int levels) noexcept {
    const std::size_t w = k < template_columns ? k : template_columns;
    for (std::size_t j = 0; j < 2 * w; ++j)
      unit[j] = j == w - 1 ? 1.0 : 0.0;
    for (std::size_t j = 0; j < w; ++j)
      minus[j] = -1.0;
    if (k > template_columns)
      return;
    for (int level = 0; level < levels; ++level) {
      const std::size_t rank = std::size_t(ranks[level]);
      offset[level] = rank < k ? std::int32_t(k - 1 - rank) : std::int32_t(minus - unit);
    }
  }
};

// A row of k values in blocks, of rank `rank` (k: DESIGNF's -1 row), as the
// row copier's copy_rows_in_blocks takes it, from templates of width
// min(k, template_columns): the table path's rows wider than
// template_columns, and every row of the sorted path. The values from
// column c on are the window of unit whose one lands on column `rank` when
// that is less than template_columns columns on, else zeros (nullptr: the
// writer stores them from a register), or -1 throughout. Chosen without a
// branch: the ranks are in no order.
struct blocks_of_rank {
  const double *one;  // unit's one
  const double *rest; // nullptr (zeros), or minus
  std::size_t rank;   // never reached by a window of minus rows

  blocks_of_rank(const template_rows &t, std::size_t k, std::size_t r) noexcept
      : one(t.unit + (k < template_columns ? k : template_columns) - 1),
        rest(r < k ? nullptr : t.minus), rank(r < k ? r : ~std::size_t(0)) {}

  const double *operator()(std::size_t c) const noexcept {
    const std::size_t ahead = rank - c; // wraps past the rank: zeros
    return ahead < template_columns ? one - ahead : rest;
  }
};

// Rows of up to 16 values have their loops unrolled whole, and each level
// has its own row, 64-byte aligned: rows of an even k then load whole pairs
// from one line or two, with no offset to look up, and rows of 8 and 16
// whole lines (functions/line_rows.hpp).
inline constexpr std::size_t unrolled_columns = 16;

struct level_rows {
  static constexpr std::size_t most_levels = unrolled_columns + 1; // DESIGNF's 16 columns
  alignas(64) double row[most_levels][unrolled_columns];           // by level, k values each

  level_rows(std::size_t k, const std::int32_t *ranks, int levels) noexcept {
    for (int level = 0; level < levels; ++level) {
      const std::size_t rank = std::size_t(ranks[level]);
      for (std::size_t j = 0; j < k; ++j)
        row[level][j] = rank >= k ? -1.0 : (j == rank ? 1.0 : 0.0);
    }
  }
};

template <std::size_t... Ks, typename row_fn>
void copy_rows_of(result_writer &w, std::size_t n, std::size_t k, const row_fn row,
                  std::index_sequence<Ks...>) noexcept {
  if (!((k == Ks + 1 && (row_copier::copy_rows<Ks + 1>(w, n, k, row), true)) || ...))
    row_copier::copy_rows<0>(w, n, k, row);
}

// Streams rows of 8 or 16 values as whole lines where they can go so (a
// streamed result at a 64-byte boundary, AVX-512); whether it did.
template <typename row_fn>
bool stream_lines(double *out, std::size_t n, std::size_t k, const row_fn row) noexcept {
  if ((k != 8 && k != 16) || reinterpret_cast<std::uintptr_t>(out) % 64 != 0 ||
      !result_writer::streams(out, n * k) || !avx512_available())
    return false;
  if (k == 8)
    line_rows::stream<8>(out, n, row);
  else
    line_rows::stream<16>(out, n, row);
  return true;
}

// The rows of the table path: copies of the level rows, of the template
// rows, or in blocks when wider than template_columns.
void fill_from_table(double *out, std::size_t n, std::size_t k, const int *level,
                     const level_table &table) noexcept {
  const std::int32_t *ranks = table.ranks();
  if (k <= unrolled_columns) {
    const level_rows t(k, ranks, table.levels());
    const double *const base = t.row[0];
    if (stream_lines(out, n, k, [base, level](std::size_t i) {
          return base + unrolled_columns * std::size_t(level[i]);
        }))
      return;
    // The levels are read 256 rows ahead, a line every 16 rows: short rows
    // go by faster than the line of their levels arrives unasked.
    result_writer w(out, n * k, 0);
    copy_rows_of(
        w, n, k,
        [base, level](std::size_t i) {
          if (i % 16 == 0)
            read_ahead(level + i);
          return base + unrolled_columns * std::size_t(level[i]);
        },
        std::make_index_sequence<unrolled_columns>());
    w.finish();
    return;
  }
  result_writer w(out, n * k, 0);
  const template_rows t(k, ranks, table.levels());
  if (k > template_columns) {
    row_copier::copy_rows_in_blocks<template_columns>(
        w, n, k, [&t, k, ranks, level](std::size_t i) {
          return blocks_of_rank(t, k, std::size_t(ranks[level[i]]));
        });
  } else {
    const double *const base = t.unit;
    row_copier::copy_rows<0>(
        w, n, k, [base, &t, level](std::size_t i) { return base + t.offset[level[i]]; });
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

// Vectors of this many rows and more are numbered by comparisons where the
// processor can (ordering/level_compares.hpp); the question costs shorter
// ones more than it gains.
inline constexpr int compare_rows = 1 << 14;

// Numbers v's rows by level in the scratch words and ranks the levels;
// returns their number, or -1 when v has more than the table holds.
int levels_by_table(level_table &t, const matrix_arg *v, bool character, int n,
                    int *level_of) noexcept {
  const auto exact = [](int, int) { return true; };
  const auto as_is = [](std::uint64_t k) { return k; };
  if (!character) {
    const double *x = static_cast<const double *>(v->data);
    if (n < level_table::few_rows)
      return t.number_and_rank_few(x, n, level_of);
    t.compare_while_few(n >= compare_rows && avx512_available());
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
  if (w == 8) {
    t.compare_while_few(n >= compare_rows && avx512_available());
    found = t.number_rows_of_eight(data, as_is, n, level_of);
  } else if (w < 8) {
    found = t.number_rows([element, w](int i) { return short_value_key(element(i), w); }, as_is,
                          exact, n, level_of);
  } else {
    found = t.number_wide_rows(data, w, n, level_of);
  }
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
  // The writer asks for each row once, in order.
  result_writer w(out, n * k, 0);
  const template_rows t(k, nullptr, 0);
  row_copier::copy_rows_in_blocks<template_columns>(w, n, k, [&t, k, links](std::size_t i) {
    int word = links[i];
    if (word >= 0)
      word = links[word];
    links[i] = word;
    return blocks_of_rank(t, k, std::uint32_t(word) & ~rank_mark);
  });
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

  // One level: nothing to number. Few: each row numbered by the table (or,
  // for fewer than 16 numbers, against the levels so far). Many: the sort
  // of all rows.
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
