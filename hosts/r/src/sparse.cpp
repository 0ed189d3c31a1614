/*
 * Builds R's dgCMatrix for a design straight from each row's level code, without forming the dense
 * matrix. sparse_design counts the rows at each level, sizes and fills the three column-compressed
 * arrays (row indices i, column offsets p, values x) and passes them to new_sparse, which puts
 * them in the object's slots. The class definition is looked up on the first call and shared by
 * later ones.
 */
#include "sparse.h"
#include "layout.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace hosts::r {

namespace {

SEXP dgc_class = nullptr; // the class's definition, found once and kept

SEXP new_sparse(SEXP i, SEXP p, SEXP x, std::size_t n, std::size_t k, SEXP rows, SEXP cols) {
  return r_protected([&] {
    if (dgc_class == nullptr) {
      const SEXP found = R_do_MAKE_CLASS("dgCMatrix");
      R_PreserveObject(found);
      // Set only once R_PreserveObject has returned, so an R error before this leaves dgc_class
      // null and the next call looks again.
      dgc_class = found;
    }
    const SEXP made = Rf_protect(R_do_new_object(dgc_class));
    R_do_slot_assign(made, Rf_install("i"), i);
    R_do_slot_assign(made, Rf_install("p"), p);
    R_do_slot_assign(made, Rf_install("x"), x);
    const SEXP dim = Rf_protect(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = int(n);
    INTEGER(dim)[1] = int(k);
    R_do_slot_assign(made, Rf_install("Dim"), dim);
    const SEXP names = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(names, 0, rows);
    SET_VECTOR_ELT(names, 1, cols);
    R_do_slot_assign(made, Rf_install("Dimnames"), names);
    // Balances made, dim and names, each protected because later R calls can run the collector.
    Rf_unprotect(3);
    return made;
  });
}

} // namespace

SEXP sparse_design(const std::int32_t *codes, std::size_t n, std::size_t levels, bool full_rank,
                   SEXP rows, SEXP cols, kept &keep, const std::string &function) {
  const std::size_t k = full_rank && levels > 0 ? levels - 1 : levels;
  const std::size_t last = levels - 1;       // designf's: its rows are -1 throughout
  std::vector<std::size_t> count(levels, 0); // rows at each level
  for (std::size_t r = 0; r < n; ++r)
    ++count[std::size_t(codes[r])];
  // With full_rank a row of the last level fills k places and any other row one: counts {2, 1, 2}
  // give 5 - 2 + 2 * 2 = 7.
  const std::size_t values = full_rank && levels > 0 ? n - count[last] + count[last] * k : n;
  if (values > std::size_t(std::numeric_limits<int>::max()))
    throw failure(function + ": the sparse result would hold " + std::to_string(values) +
                  " values, more than the " + std::to_string(std::numeric_limits<int>::max()) +
                  " a dgCMatrix holds");
  const SEXP i = keep(new_vector(INTSXP, std::int64_t(values)));
  const SEXP x = i == R_NilValue ? R_NilValue : keep(new_vector(REALSXP, std::int64_t(values)));
  const SEXP p = x == R_NilValue ? R_NilValue : keep(new_vector(INTSXP, std::int64_t(k + 1)));
  if (p == R_NilValue)
    return R_NilValue;
  // Each column's rows in order: a row goes to the next free place of its
  // column (of every column, for designf's last level). design's values
  // are all 1.
  int *starts = INTEGER(p);
  std::vector<int> next(k);
  starts[0] = 0;
  for (std::size_t j = 0; j < k; ++j) {
    next[j] = starts[j];
    // For counts {2, 1, 2} with full_rank the offsets are 0, 4, 7. The limit checked above keeps
    // these sums within int.
    starts[j + 1] = starts[j] + int(count[j] + (full_rank ? count[last] : 0));
  }
  int *row = INTEGER(i);
  double *value = REAL(x);
  if (!full_rank) {
    std::fill(value, value + values, 1.0);
    // Going through r upwards is what makes the row indices of a column ascend.
    for (std::size_t r = 0; r < n; ++r)
      row[next[std::size_t(codes[r])]++] = int(r);
  } else {
    for (std::size_t r = 0; r < n; ++r) {
      const auto c = std::size_t(codes[r]);
      if (c == last) {
        for (std::size_t j = 0; j < k; ++j) {
          row[next[j]] = int(r);
          value[next[j]++] = -1.0;
        }
      } else {
        row[next[c]] = int(r);
        value[next[c]++] = 1.0;
      }
    }
  }
  return new_sparse(i, p, x, n, k, rows, cols);
}

} // namespace hosts::r
