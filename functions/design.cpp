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
inline constexpr std::size_t template_columns = level_table::capacity;

struct template_rows {
  double unit[2 * template_columns - 1];
  double minus[template_columns];
  std::int32_t offset[level_table::capacity]; // by level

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

// Streaming stores go to 16-byte aligned pairs; plain stores to any.
template <bool stream> [[gnu::always_inline]] inline void put(double *to, __m128d v) noexcept {
  if constexpr (stream)
    _mm_stream_pd(to, v);
  else
    _mm_storeu_pd(to, v);
}

// Copies pairs of values from `from` to dst: exactly `fixed` pairs when that
// is known when compiling (>= 0), else `count`, eight at a time and the rest
// through a jump into a run of stores.
template <bool stream, int fixed>
[[gnu::always_inline]] inline void put_pairs(double *&dst, const double *from,
                                             std::size_t count) noexcept {
  double *d = dst;
  const auto run = [&d, &from ]<std::size_t... j>(std::index_sequence<j...>) {
    (put<stream>(d + 2 * j, _mm_loadu_pd(from + 2 * j)), ...);
  };
  if constexpr (fixed >= 0) {
    run(std::make_index_sequence<std::size_t(fixed)>());
    dst = d + 2 * fixed;
    return;
  } else {
    for (std::size_t q = count / 8; q > 0; --q, d += 16, from += 16)
      run(std::make_index_sequence<8>());
    const std::size_t rest = count % 8;
    d += 2 * rest;
    from += 2 * rest;
    switch (rest) { // stores counted back from the end
    case 7:
      put<stream>(d - 14, _mm_loadu_pd(from - 14));
      [[fallthrough]];
    case 6:
      put<stream>(d - 12, _mm_loadu_pd(from - 12));
      [[fallthrough]];
    case 5:
      put<stream>(d - 10, _mm_loadu_pd(from - 10));
      [[fallthrough]];
    case 4:
      put<stream>(d - 8, _mm_loadu_pd(from - 8));
      [[fallthrough]];
    case 3:
      put<stream>(d - 6, _mm_loadu_pd(from - 6));
      [[fallthrough]];
    case 2:
      put<stream>(d - 4, _mm_loadu_pd(from - 4));
      [[fallthrough]];
    case 1:
      put<stream>(d - 2, _mm_loadu_pd(from - 2));
      break;
    default:
      break;
    }
    dst = d;
  }
}

// The pair of the value left open at the end of one row and the first value
// of the next.
inline __m128d joined(const double *open, const double *next) noexcept {
  return _mm_loadh_pd(_mm_load_sd(open), next);
}

// Writes n >= 1 rows of k values, row i the template row of level[i]; K is k
// when it is known when compiling, else 0. Values are stored as pairs: with
// streaming stores these are 16-byte aligned, so that when the storage starts
// between two pairs its first value goes alone, and a row that starts between
// two pairs first completes the pair that the row before it left open. An odd
// k takes rows two at a time, the first ending and the second starting
// between two pairs. Each loop runs as often in every row, so that its
// branches are predicted.
template <bool stream, std::size_t K>
void copy_rows(double *out, std::size_t n, std::size_t k, const int *level,
               const template_rows &t) noexcept {
  if constexpr (K != 0)
    k = K;
  constexpr int pairs = K != 0 ? int(K / 2) : -1; // whole pairs in a row
  const double *const base = t.unit;
  const auto row = [base, &t, level](std::size_t i) { return base + t.offset[level[i]]; };
  double *dst = out;
  std::size_t i = 0;
  const bool lead = stream && reinterpret_cast<std::uintptr_t>(out) % 16 != 0;
  if (k % 2 == 0) {
    if (!lead) {
      for (; i + 2 <= n; i += 2) { // two rows a turn: half the loop's work a row
        const double *a = row(i);
        const double *b = row(i + 1);
        put_pairs<stream, pairs>(dst, a, k / 2);
        put_pairs<stream, pairs>(dst, b, k / 2);
      }
      if (i < n)
        put_pairs<stream, pairs>(dst, row(i), k / 2);
      return;
    }
    // Every row starts between two pairs.
    const double *s = row(0);
    store_one(dst++, _mm_load_sd(s));
    put_pairs<stream, pairs - 1>(dst, s + 1, k / 2 - 1);
    const double *open = s + k - 1;
    for (i = 1; i < n; ++i) {
      s = row(i);
      put<stream>(dst, joined(open, s));
      dst += 2;
      put_pairs<stream, pairs - 1>(dst, s + 1, k / 2 - 1);
      open = s + k - 1;
    }
    store_one(dst, _mm_load_sd(open));
    return;
  }
  if (lead) { // the first row ends on a pair
    const double *s = row(0);
    store_one(dst++, _mm_load_sd(s));
    put_pairs<stream, pairs>(dst, s + 1, k / 2);
    i = 1;
  }
  for (; i + 2 <= n; i += 2) {
    const double *a = row(i);
    const double *b = row(i + 1);
    put_pairs<stream, pairs>(dst, a, k / 2);
    put<stream>(dst, joined(a + k - 1, b));
    dst += 2;
    put_pairs<stream, pairs>(dst, b + 1, k / 2);
  }
  if (i < n) { // a last row alone
    const double *a = row(i);
    put_pairs<stream, pairs>(dst, a, k / 2);
    store_one(dst, _mm_load_sd(a + k - 1));
  }
}

// Rows of up to 16 values have their loops unrolled whole.
inline constexpr std::size_t unrolled_columns = 16;

template <bool stream, std::size_t... Ks>
void copy_rows_of(std::size_t k, double *out, std::size_t n, const int *level,
                  const template_rows &t, std::index_sequence<Ks...>) noexcept {
  if (!((k == Ks + 1 && (copy_rows<stream, Ks + 1>(out, n, k, level, t), true)) || ...))
    copy_rows<stream, 0>(out, n, k, level, t);
}

// A large result goes to memory with streaming stores, as the result writer
// does, so that writing it neither reads its lines first nor evicts the
// caller's working set; a small one is stored plainly and stays in cache.
void fill_from_table(double *out, std::size_t n, std::size_t k, const int *level,
                     const level_table &table) noexcept {
  const template_rows t(k, table.ranks(), table.levels());
  const auto all = std::make_index_sequence<unrolled_columns>();
  if (result_writer::streams(out, n * k)) {
    copy_rows_of<true>(k, out, n, level, t, all);
    _mm_sfence();
  } else {
    copy_rows_of<false>(k, out, n, level, t, all);
  }
}

// Character keys for the level table. Up to eight bytes the key is the bytes
// themselves, so that equal keys mean equal values; a wider value's key is a
// digest of all its bytes, and equal keys are confirmed byte by byte.
inline std::uint64_t short_value_key(const unsigned char *p, int w) noexcept {
  std::uint64_t k = 0;
  for (int j = 0; j < w; ++j)
    k |= std::uint64_t(p[j]) << (8 * j);
  return k;
}

inline std::uint64_t wide_value_key(const unsigned char *p, int w) noexcept {
  std::uint64_t h = 0;
  int j = 0;
  for (; j + 8 <= w; j += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + j, sizeof x);
    h = (h ^ x) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  return h ^ short_value_key(p + j, w - j);
}

// Numbers v's rows by level in the scratch words and ranks the levels;
// returns their number, or -1 when v has more than the table holds.
int levels_by_table(level_table &t, const matrix_arg *v, bool character, int n,
                    int *level_of) noexcept {
  const auto exact = [](int, int) { return true; };
  const auto as_is = [](std::uint64_t k) { return k; };
  if (!character) {
    const double *x = static_cast<const double *>(v->data);
    if (t.number_rows_of_eight(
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
    found = t.number_rows(
        [element, w](int i) { return wide_value_key(element(i), w); }, as_is,
        [element, w](int i, int r) { return compare_same_width(element(i), element(r), w) == 0; },
        n, level_of);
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

// Stack: the level table (7 KiB) in this frame and the template rows (7 KiB)
// in the fill's, with the rest of the frames under 15 KiB on every build.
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

  // Few levels: each row numbered by the table. Many: the sort of all rows.
  level_table table;
  int head = 0;
  int levels = levels_by_table(table, v, character, n, words);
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

  if (sorted)
    fill_from_links(out, std::size_t(n), std::size_t(k), std::size_t(levels), head, words);
  else
    fill_from_table(out, std::size_t(n), std::size_t(k), words, table);
  host_free_scratch(&scratch);
  return RC_OK;
}

} // namespace

status design_function(matrix_arg **args, std::int32_t *) noexcept { return build_design(0, args); }

status designf_function(matrix_arg **args, std::int32_t *) noexcept {
  return build_design(1, args);
}

} // namespace zolides
