// DESIGN and DESIGNF: each case beside the limit of writing its result (zeros).
#include "bench/bench_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {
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
    {"design/numeric/65536x257", false, 65536, 257, 10},
    {"design/numeric/65536x300", false, 65536, 300, 11},
    {"design/numeric/16384x1000", false, 16384, 1000, 12},
};

// n character values of `width` bytes, `levels` of them: the level's number
// in the last bytes, so that values differ only at their end.
std::string wide_values(std::int32_t n, std::size_t width, std::uint64_t levels,
                        std::uint64_t seed) {
  lcg g{seed};
  std::string bytes;
  bytes.reserve(std::size_t(n) * width);
  for (std::int32_t i = 0; i < n; ++i) {
    std::string value(width, 'v');
    char tail[8];
    std::snprintf(tail, sizeof tail, "%03u", unsigned(g.next() % levels));
    value.replace(width - 3, 3, tail);
    bytes += value;
  }
  return bytes;
}

// NaNs of many payloads and signs (`numbers` of 1.0 among them, one row in
// `numbers`), or one number throughout.
std::vector<double> nan_values(std::size_t n, std::uint64_t payloads, bool numbers,
                               std::uint64_t seed) {
  lcg g{seed};
  std::vector<double> v(n);
  for (double &x : v) {
    const std::uint64_t u = g.next();
    if (numbers && u % 2 == 0) {
      x = 1.0;
      continue;
    }
    const std::uint64_t sign = (u >> 8) % 2 == 0 ? 0 : 0x8000000000000000ull;
    const std::uint64_t bits = sign | 0x7FF8000000000000ull | (1 + (u >> 9) % payloads);
    std::memcpy(&x, &bits, sizeof x);
  }
  return v;
}

[[maybe_unused]] const bool registered = [] {
  for (const numeric_case &c : numeric_cases) {
    const std::size_t levels = c.levels == 0 ? std::size_t(c.n) : std::size_t(c.levels);
    const std::size_t columns = levels - (c.full_rank ? 1 : 0);
    add_case(c.name, std::size_t(c.n) * columns * 8, 0.0,
             [c](benchmark::State &state, const limit &l) {
               auto v = hosts::layer::matrix::numeric(
                   c.n, 1,
                   c.levels == 0 ? distinct_values(std::size_t(c.n), c.seed)
                                 : level_values(std::size_t(c.n), c.levels, c.seed));
               call(state, l, c.full_rank ? "DESIGNF" : "DESIGN", {&v});
             });
  }
  struct vector_case {
    const char *name;
    std::int32_t n;
    std::size_t columns;
    std::function<std::vector<double>()> values;
  };
  const vector_case vector_cases[] = {
      {"design/numeric/1e6-nan-payloads", 1000000, 2,
       [] { return nan_values(1000000, 1000, true, 13); }},
      {"design/numeric/1e6x2", 1000000, 2, [] { return level_values(1000000, 2, 17); }},
      {"design/numeric/1e6-one-level", 1000000, 1,
       [] { return std::vector<double>(1000000, 2.5); }},
      {"design/numeric/1e6-all-nan", 1000000, 1,
       [] { return nan_values(1000000, 1000, false, 14); }},
      // Levels that come late: a new smallest level in the last row, and
      // the 16 levels each first seen 1/16 of the way further on.
      {"design/numeric/1e6x16-new-min-last", 1000000, 17,
       [] {
         auto v = level_values(1000000, 16, 5);
         v.back() = -1e9;
         return v;
       }},
      {"design/numeric/1e6x16-late-levels", 1000000, 16,
       [] {
         auto v = level_values(1000000, 16, 5);
         for (std::size_t i = 0; i < v.size(); ++i) // no level above i's sixteenth yet
           v[i] = std::min(v[i], double(i * 16 / v.size()) * 1.5 - 7);
         return v;
       }},
      {"design/numeric/1x1", 1, 1, [] { return std::vector<double>{3.0}; }},
      {"design/numeric/10x1", 10, 4, [] { return level_values(10, 4, 15); }},
  };
  for (const vector_case &c : vector_cases) {
    const std::size_t out = std::size_t(c.n) * c.columns * 8;
    const std::size_t in = std::size_t(c.n) * 8;
    add_case(
        c.name, out, 0.0,
        [c](benchmark::State &state, const limit &l) {
          auto v = hosts::layer::matrix::numeric(c.n, 1, c.values());
          call(state, l, "DESIGN", {&v});
        },
        in * 4 >= out ? in : 0); // the input, where it is a large share of the bytes
  }
  struct wide_case {
    const char *name;
    std::int32_t n;
    std::size_t width;
  };
  for (const wide_case c : {wide_case{"design/char64/1e6x16", 1000000, 64},
                            wide_case{"design/char1000/1e5x16", 100000, 1000}}) {
    add_case(
        c.name, std::size_t(c.n) * 16 * 8, 0.0,
        [c](benchmark::State &state, const limit &l) {
          auto v = hosts::layer::matrix::character(c.n, 1, std::int32_t(c.width),
                                                   wide_values(c.n, c.width, 16, 16));
          call(state, l, "DESIGN", {&v});
        },
        std::size_t(c.n) * c.width);
  }
  // Every row a new level: 1e6 distinct values, numbered and sorted, whose
  // 1e6 x 1e6 result no host can give (RC_NO_MEMORY). Timed alone: there is
  // nothing to write, so no limit.
  benchmark::RegisterBenchmark("design/numeric/1e6-distinct", [](benchmark::State &state) {
    auto v = hosts::layer::matrix::numeric(1000000, 1, distinct_values(1000000, 18));
    hosts::layer::matrix *args[] = {&v};
    const hosts::layer::function_info &f = module().checked("DESIGN", 1);
    for (auto _ : state)
      if (host().call(f, args).status != 1) // RC_NO_MEMORY
        state.SkipWithError("DESIGN of 1e6 distinct values did not run out of memory");
  })->Unit(benchmark::kMillisecond);
  constexpr std::int32_t n = 1000000;
  add_case("design/char8/1e6x16", std::size_t(n) * 16 * 8, 0.0,
           [](benchmark::State &state, const limit &l) {
             lcg g{6};
             std::string bytes;
             for (std::int32_t i = 0; i < n; ++i) {
               char value[9];
               std::snprintf(value, sizeof value, "lvl%02u   ", unsigned(g.next() % 16));
               bytes.append(value, 8);
             }
             auto v = hosts::layer::matrix::character(n, 1, 8, bytes);
             call(state, l, "DESIGN", {&v});
           });
  return true;
}();

} // namespace
} // namespace bench
