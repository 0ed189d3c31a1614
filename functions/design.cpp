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
//   RC_NO_MEMORY   no scratch for the n link words, or no result storage
// With fewer than one result column no result is requested: RC_OK.
#include "functions/functions.hpp"
#include "functions/result_writer.hpp"
#include "host/services.hpp"
#include "ordering/comparators.hpp"
#include "ordering/sort_distinct.hpp"

#include <cstdint>
#include <cstring>

namespace zolides {

namespace {

// Rank of a row's value among the sorted levels: the number of levels that
// sort before it, which is its own level's position since exactly one level
// equals it. Branch-free binary search; before(j) compares level j.
template <typename level_before>
std::size_t rank_among(std::size_t levels, level_before &&before) noexcept {
  std::size_t base = 0;
  for (std::size_t len = levels; len > 1;) {
    const std::size_t half = len / 2;
    base = before(base + half) ? base + half : base;
    len -= half;
  }
  return base + (before(base) ? 1 : 0);
}

template <typename entry> entry table_at(const unsigned char *table, std::size_t j) noexcept {
  entry e;
  std::memcpy(&e, table + j * sizeof e, sizeof e);
  return e;
}

// With few levels a row's rank is counted outright: the number of level
// values below it, two at a time. A NaN level compares below nothing, so it
// is added for every number; a NaN row has rank 0.
inline constexpr std::size_t counted_levels = 64;

std::size_t count_below(const unsigned char *table, std::size_t levels, double e) noexcept {
  const double *t = reinterpret_cast<const double *>(table);
  const __m128d x = _mm_set1_pd(e);
  __m128i below = _mm_setzero_si128();
  std::size_t j = 0;
  for (; j + 2 <= levels; j += 2) // each true lane is -1
    below = _mm_sub_epi64(below, _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(t + j), x)));
  if (j < levels)
    below = _mm_sub_epi64(below, _mm_castpd_si128(_mm_cmplt_sd(_mm_load_sd(t + j), x)));
  below = _mm_add_epi64(below, _mm_unpackhi_epi64(below, below));
  const double first = table_at<double>(table, 0);
  return std::size_t(std::uint32_t(_mm_cvtsi128_si32(below))) +
         std::size_t(int(is_nan(first)) & int(!is_nan(e)));
}

// A row of k values: 1.0 in column `rank`, or -1.0 throughout for DESIGNF's
// largest level (rank k). Short rows are read off `unit`, k zeros, a one and
// k zeros, at the offset that puts the one in place.
inline constexpr std::size_t unit_columns = 64;

[[gnu::always_inline]] inline void put_row(result_writer &w, std::size_t k, std::size_t rank,
                                           const double *unit) noexcept {
  if (rank >= k) {
    w.fill(k, -1.0);
  } else if (k <= unit_columns) {
    const double *row = unit + unit_columns - rank;
    w.segment(
        k, [row](std::size_t j) { return _mm_loadu_pd(row + j); },
        [row](std::size_t j) { return _mm_load_sd(row + j); });
  } else {
    w.fill(rank, 0.0);
    w.fill(1, 1.0);
    w.fill(k - rank - 1, 0.0);
  }
}

// The table of levels lives in the result's last `tail` rows until the other
// rows are written: `tail` is 1 for DESIGN (levels = k) and 2 for DESIGNF
// (levels = k + 1, so n >= 2), so it fits (8k bytes a row, k >= 1) and no
// memory beyond the result and the link words is needed. The ranks of the
// tail rows are found first; they are written last.
template <typename table_entry, typename entry_of, typename rank_of>
void fill_design(double *out, std::size_t n, std::size_t k, std::size_t levels, int head,
                 const int *links, entry_of &&entry, rank_of &&rank) noexcept {
  const std::size_t tail = levels > k ? 2 : 1;
  unsigned char *table = reinterpret_cast<unsigned char *>(out + (n - tail) * k);
  int q = head;
  for (std::size_t j = 0; j < levels; ++j, q = links[q]) {
    const table_entry e = entry(q);
    std::memcpy(table + j * sizeof e, &e, sizeof e);
  }
  std::size_t tail_rank[2];
  for (std::size_t t = 0; t < tail; ++t)
    tail_rank[t] = rank(n - tail + t, table);

  double unit[2 * unit_columns + 1] = {};
  unit[unit_columns] = 1.0;
  result_writer w(out, n * k);
  for (std::size_t i = 0; i + tail < n; ++i)
    put_row(w, k, rank(i, table), unit);
  for (std::size_t t = 0; t < tail; ++t)
    put_row(w, k, tail_rank[t], unit);
  w.finish();
}

} // namespace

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
  int *links = static_cast<int *>(scratch);

  int head;
  const double *x = static_cast<const double *>(v->data);
  const int w = v->elem_width;
  const int levels =
      character ? sort_distinct_linked_with(
                      [v, w](int a, int b) { // the sign of compare_char_elements, inlined
                        return compare_same_width(char_element(v, a), char_element(v, b), w);
                      },
                      links, n, &head)
                : sort_distinct_keyed([x](int i) { return load_element(x, std::size_t(i)); },
                                      compare_numbers, links, n, &head);

  const int k = levels - full_rank;
  if (k <= 0) {
    host_free_scratch(&scratch);
    return RC_OK;
  }
  double *out = host_alloc_result(1, n, k);
  if (out == nullptr) {
    host_free_scratch(&scratch);
    return RC_NO_MEMORY;
  }

  const std::size_t nl = std::size_t(levels);
  if (character) {
    fill_design<int>(
        out, std::size_t(n), std::size_t(k), nl, head, links, [](int q) { return q; },
        [v, w, nl](std::size_t i, const unsigned char *table) {
          const unsigned char *e = char_element(v, int(i));
          return rank_among(nl, [&](std::size_t j) {
            return compare_same_width(char_element(v, table_at<int>(table, j)), e, w) < 0;
          });
        });
  } else {
    fill_design<double>(
        out, std::size_t(n), std::size_t(k), nl, head, links,
        [x](int q) { return load_element(x, std::size_t(q)); },
        [x, nl](std::size_t i, const unsigned char *table) {
          const double e = load_element(x, i);
          if (nl <= counted_levels)
            return count_below(table, nl, e);
          return rank_among(
              nl, [&](std::size_t j) { return numbers_before(table_at<double>(table, j), e); });
        });
  }
  host_free_scratch(&scratch);
  return RC_OK;
}

status design_function(matrix_arg **args, std::int32_t *) noexcept { return build_design(0, args); }

status designf_function(matrix_arg **args, std::int32_t *) noexcept {
  return build_design(1, args);
}

} // namespace zolides
