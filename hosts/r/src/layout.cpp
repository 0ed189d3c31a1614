#include "layout.h"

#include "hosts/layer/result_pool.hpp"

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hosts::r {

namespace {

// A tile is 8 rows, one cache line of each column written, by up to 64
// columns: 4 KiB of the module's rows read.
constexpr std::size_t tile_rows = 8;
constexpr std::size_t tile_cols = 64;
constexpr std::size_t big_request = std::size_t(1) << 20; // asked for with a handler of R's errors

template <std::size_t Rows>
void lay_out_tile(const double *from, std::size_t rows, std::size_t cols, std::size_t width,
                  double *to, std::size_t stride) noexcept {
  for (std::size_t j = 0; j < width; ++j) {
    double *column = to + j * stride;
    for (std::size_t i = 0; i < (Rows != 0 ? Rows : rows); ++i)
      column[i] = from[i * cols + j];
  }
}

void advise_huge_pages([[maybe_unused]] void *data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < layer::result_pool::large_result)
    return;
  const std::uintptr_t granule = layer::result_pool::block_granule;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + granule - 1) & ~(granule - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(granule - 1);
  if (end > begin)
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE); // advice: may be ignored
#endif
}

struct request {
  SEXPTYPE type;
  R_xlen_t length;
};

SEXP allocate(void *r) {
  const auto *what = static_cast<const request *>(r);
  return Rf_allocVector(what->type, what->length);
}

SEXP no_memory(SEXP, void *) { return R_NilValue; }

} // namespace

void lay_out(const double *in, std::size_t rows, std::size_t cols, double *out,
             std::size_t stride) noexcept {
  if (cols == 1) {
    std::memcpy(out, in, rows * sizeof(double));
    return;
  }
  for (std::size_t i0 = 0; i0 < rows; i0 += tile_rows) {
    const std::size_t height = std::min(tile_rows, rows - i0);
    for (std::size_t j0 = 0; j0 < cols; j0 += tile_cols) {
      const std::size_t width = std::min(tile_cols, cols - j0);
      const double *from = in + i0 * cols + j0;
      double *to = out + j0 * stride + i0;
      if (height == tile_rows)
        lay_out_tile<tile_rows>(from, height, cols, width, to, stride);
      else
        lay_out_tile<0>(from, height, cols, width, to, stride);
    }
  }
}

SEXP new_vector(SEXPTYPE type, std::int64_t length) {
  const std::size_t size = type == REALSXP ? sizeof(double) : sizeof(int);
  const std::size_t bytes = std::size_t(length) * size;
  request what{type, R_xlen_t(length)};
  const SEXP made = r_protected([&] {
    return bytes < big_request ? allocate(&what)
                               : R_tryCatchError(allocate, &what, no_memory, nullptr);
  });
  if (made != R_NilValue)
    advise_huge_pages(DATAPTR(made), bytes);
  return made;
}

SEXP new_matrix(std::int64_t rows, std::int64_t cols) {
  const SEXP made = new_vector(REALSXP, rows * cols);
  if (made == R_NilValue)
    return made;
  return r_protected([&] {
    Rf_protect(made);
    const SEXP dim = Rf_allocVector(INTSXP, 2);
    INTEGER(dim)[0] = int(rows);
    INTEGER(dim)[1] = int(cols);
    Rf_setAttrib(made, R_DimSymbol, dim);
    Rf_unprotect(1);
    return made;
  });
}

} // namespace hosts::r
