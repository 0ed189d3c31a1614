// BLOCK: each shape beside the limit of writing its result. Several blocks
// make a result of mostly zeros, and their limit writes zeros; one block is
// its whole result, and its limit writes a non-zero value. Square blocks of even and of odd widths
// (odd ones start rows between two 16-byte pairs), one large block, tall and wide blocks, and a
// tiny result.
#include "bench/bench_support.hpp"

namespace bench {
namespace {

struct block_shape {
  const char *name;
  std::int32_t count, rows, cols; // `count` blocks of rows x cols
};

[[maybe_unused]] const bool registered = [] {
  const block_shape shapes[] = {
      {"15x300x300", 15, 300, 300},   {"15x301x301", 15, 301, 301},
      {"1x4000x4000", 1, 4000, 4000}, {"15x1x1", 15, 1, 1},
      {"1x10000x10", 1, 10000, 10},   {"1x10x10000", 1, 10, 10000},
      {"15x10000x10", 15, 10000, 10}, {"15x10x10000", 15, 10, 10000},
  };
  for (const block_shape s : shapes) {
    const std::size_t R = std::size_t(s.count) * std::size_t(s.rows);
    const std::size_t C = std::size_t(s.count) * std::size_t(s.cols);
    const double fill = s.count > 1 ? 0.0 : 1.5;
    add_case(std::string("block/") + s.name, R * C * 8, fill,
             [s](benchmark::State &state, const limit &l) {
               const std::size_t size = std::size_t(s.rows) * std::size_t(s.cols);
               std::vector<hosts::layer::matrix> blocks;
               for (int m = 0; m < s.count; ++m)
                 blocks.push_back(hosts::layer::matrix::numeric(s.rows, s.cols,
                                                                level_values(size, 1000, 10 + m)));
               std::vector<hosts::layer::matrix *> args;
               for (auto &b : blocks)
                 args.push_back(&b);
               // One block is its whole result, read as it is written: its limit is
               // the bare copy.
               const auto *from = reinterpret_cast<const double *>(blocks[0].data());
               call(state, l, "BLOCK", args,
                    s.count == 1
                        ? bare_loop([from, size](double *out) { copy_loop(out, from, size); })
                        : bare_loop());
             });
  }
  return true;
}();

} // namespace
} // namespace bench
