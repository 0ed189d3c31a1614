// DESIGN and DESIGNF: each case beside the limit of writing its result (zeros).
#include "bench/bench_support.hpp"

#include <cstdio>

namespace zolbench {
namespace {

constexpr std::int32_t design_n = 1000000;

[[maybe_unused]] const bool registered = [] {
  add_case("design/numeric/1e6x16", std::size_t(design_n) * 16 * 8, 0.0,
           [](benchmark::State &state) {
             auto v = hostlayer::matrix::numeric(design_n, 1, level_values(design_n, 16, 5));
             call(state, "DESIGN", {&v});
           });
  add_case("design/char8/1e6x16", std::size_t(design_n) * 16 * 8, 0.0, [](benchmark::State &state) {
    lcg g{6};
    std::string bytes;
    for (std::int32_t i = 0; i < design_n; ++i) {
      char value[9];
      std::snprintf(value, sizeof value, "lvl%02u   ", unsigned(g.next() % 16));
      bytes.append(value, 8);
    }
    auto v = hostlayer::matrix::character(design_n, 1, 8, bytes);
    call(state, "DESIGN", {&v});
  });
  return true;
}();

} // namespace
} // namespace zolbench
