// HDIR: each shape beside the limit of writing its result (non-zero values).
#include "bench/bench_support.hpp"

namespace zolbench {
namespace {

struct hdir_shape {
  std::int32_t n, p, q;
};

[[maybe_unused]] const bool registered = [] {
  const hdir_shape shapes[] = {{10000, 40, 40}};
  for (const hdir_shape s : shapes) {
    const std::string name =
        "hdir/" + std::to_string(s.n) + "x" + std::to_string(s.p) + "x" + std::to_string(s.q);
    const std::size_t bytes = std::size_t(s.n) * std::size_t(s.p) * std::size_t(s.q) * 8;
    add_case(name, bytes, 1.5, [s](benchmark::State &state) {
      auto a = hostlayer::matrix::numeric(s.n, s.p, level_values(std::size_t(s.n) * s.p, 1000, 1));
      auto b = hostlayer::matrix::numeric(s.n, s.q, level_values(std::size_t(s.n) * s.q, 1000, 2));
      call(state, "HDIR", {&a, &b});
    });
  }
  return true;
}();

} // namespace
} // namespace zolbench
