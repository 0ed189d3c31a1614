// BLOCK: each shape beside the limit of writing its result (mostly zeros).
#include "bench/bench_support.hpp"

namespace zolbench {
namespace {

[[maybe_unused]] const bool registered = [] {
  constexpr std::int32_t k = 15, size = 300;
  const std::size_t dim = std::size_t(k) * size;
  add_case("block/15x300x300", dim * dim * 8, 0.0, [](benchmark::State &state) {
    std::vector<hostlayer::matrix> blocks;
    for (int m = 0; m < k; ++m)
      blocks.push_back(
          hostlayer::matrix::numeric(size, size, level_values(size * size, 1000, 10 + m)));
    std::vector<hostlayer::matrix *> args;
    for (auto &b : blocks)
      args.push_back(&b);
    call(state, "BLOCK", args);
  });
  return true;
}();

} // namespace
} // namespace zolbench
