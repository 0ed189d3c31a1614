// HDIR: each shape beside the limit of writing its result (non-zero values).
// The shapes run from wide rows (40 x 40) to the skinny ones of an
// interaction with one covariate (q = 1) and a plain elementwise product
// (p = q = 1); 1000 x 10 x 10 fits in cache.
#include "bench/bench_support.hpp"

namespace bench {
namespace {

struct hdir_shape {
  const char *name;
  std::int32_t n, p, q;
};

[[maybe_unused]] const bool registered = [] {
  const hdir_shape shapes[] = {
      {"10000x40x40", 10000, 40, 40},
      {"100000x10x10", 100000, 10, 10},
      {"1000x10x10", 1000, 10, 10},
      {"1e6x1x16", 1000000, 1, 16},
      {"1e6x16x1", 1000000, 16, 1},
      {"4e6x1x1", 4000000, 1, 1},
      {"16e6x1x1", 16000000, 1, 1},
      {"1x1x1", 1, 1, 1}, // the smallest call, against which DESIGN's smallest are measured
  };
  for (const hdir_shape s : shapes) {
    const std::size_t bytes = std::size_t(s.n) * std::size_t(s.p) * std::size_t(s.q) * 8;
    add_case(
        std::string("hdir/") + s.name, bytes, 1.5, [s](benchmark::State &state, const limit &l) {
          auto a = hosts::layer::matrix::numeric(s.n, s.p,
                                                 level_values(std::size_t(s.n) * s.p, 1000, 1));
          auto b = hosts::layer::matrix::numeric(s.n, s.q,
                                                 level_values(std::size_t(s.n) * s.q, 1000, 2));
          // The skinny shapes read as many bytes as they write: their limit is
          // the bare product loop.
          const bool skinny = s.n > 1 && (s.p == 1 || s.q == 1);
          const auto *x = reinterpret_cast<const double *>(a.data());
          const auto *y = reinterpret_cast<const double *>(b.data());
          call(state, l, "HDIR", {&a, &b},
               skinny ? bare_loop([s, x, y](double *out) {
                 hdir_loop(out, x, y, std::size_t(s.n), std::size_t(s.p), std::size_t(s.q));
               })
                      : bare_loop());
        });
  }
  return true;
}();

} // namespace
} // namespace bench
