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

namespace zolides {

namespace {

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

// Every row's level is read off the link words the sorter leaves: a listed
// level's word is overwritten with its rank (marked with the high bit), and a
// dropped duplicate's word names an earlier element equal to it. Taking the
// rows in order, that earlier element already holds its rank, so each row
// costs at most two reads and no comparison.
void fill_design(double *out, std::size_t n, std::size_t k, std::size_t levels, int head,
                 int *links) noexcept {
  constexpr std::uint32_t rank_mark = 0x80000000u;
  int q = head;
  for (std::size_t j = 0; j < levels; ++j) {
    const int next = links[q];
    links[q] = int(rank_mark | std::uint32_t(j));
    q = next;
  }
  double unit[2 * unit_columns + 1] = {};
  unit[unit_columns] = 1.0;
  result_writer w(out, n * k);
  for (std::size_t i = 0; i < n; ++i) {
    int word = links[i];
    if (word >= 0)
      word = links[word];
    links[i] = word;
    put_row(w, k, std::uint32_t(word) & ~rank_mark, unit);
  }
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
  int levels;
  if (character)
    levels = sort_distinct_linked_with(
        [v, w](int a, int b) { // the sign of compare_char_elements, inlined
          return compare_same_width(char_element(v, a), char_element(v, b), w);
        },
        links, n, &head);
  else if constexpr (abi32) // doubles compare faster than 64-bit integers here
    levels = sort_distinct_keyed([x](int i) { return load_element(x, std::size_t(i)); },
                                 [](double a, double b) { return compare_numbers(a, b); }, links, n,
                                 &head);
  else
    levels = sort_distinct_keyed(
        [x](int i) { return numeric_order_key(x, std::size_t(i)); },
        [](std::uint64_t a, std::uint64_t b) { return compare_order_keys(a, b); }, links, n, &head);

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

  fill_design(out, std::size_t(n), std::size_t(k), std::size_t(levels), head, links);
  host_free_scratch(&scratch);
  return RC_OK;
}

status design_function(matrix_arg **args, std::int32_t *) noexcept { return build_design(0, args); }

status designf_function(matrix_arg **args, std::int32_t *) noexcept {
  return build_design(1, args);
}

} // namespace zolides
