// DESIGN and DESIGNF: each case beside the limit of writing its result (zeros).
#include "bench/bench_support.hpp"

#include <cstdio>

namespace zolbench {
namespace {

struct numeric_case {
  const char *name;
  bool full_rank; // DESIGNF
  std::int32_t n;
  std::uint64_t levels; // 0: n distinct values, shuffled
  std::uint64_t seed;
};

// A 1,000,000-row vector of 16 levels gives a 128 MB result: the cases from
// a few levels to one level a row, and the small call.
constexpr numeric_case numeric_cases[] = {
    {"design/numeric/1e6x16", false, 1000000, 16, 5},
    {"designf/numeric/1e6x16", true, 1000000, 16, 5},
    {"design/numeric/65536x256", false, 65536, 256, 7},
    {"design/numeric/4096x4096", false, 4096, 0, 8},
    {"design/numeric/1000x8", false, 1000, 8, 9},
};

[[maybe_unused]] const bool registered = [] {
  for (const numeric_case &c : numeric_cases) {
    const std::size_t levels = c.levels == 0 ? std::size_t(c.n) : std::size_t(c.levels);
    const std::size_t columns = levels - (c.full_rank ? 1 : 0);
    add_case(c.name, std::size_t(c.n) * columns * 8, 0.0, [c](benchmark::State &state) {
      auto v = ourhost::matrix::numeric(c.n, 1,
                                          c.levels == 0
                                              ? distinct_values(std::size_t(c.n), c.seed)
                                              : level_values(std::size_t(c.n), c.levels, c.seed));
      call(state, c.full_rank ? "DESIGNF" : "DESIGN", {&v});
    });
  }
  constexpr std::int32_t n = 1000000;
  add_case("design/char8/1e6x16", std::size_t(n) * 16 * 8, 0.0, [](benchmark::State &state) {
    lcg g{6};
    std::string bytes;
    for (std::int32_t i = 0; i < n; ++i) {
      char value[9];
      std::snprintf(value, sizeof value, "lvl%02u   ", unsigned(g.next() % 16));
      bytes.append(value, 8);
    }
    auto v = ourhost::matrix::character(n, 1, 8, bytes);
    call(state, "DESIGN", {&v});
  });
  return true;
}();

} // namespace
} // namespace zolbench
