// What the benchmarks share: the module as loaded through the host layer, the
// data generators (the same as bench/compare_python.py's) and the limits a
// result is measured against.
//
// A case is registered with add_case: the module's own benchmark NAME and,
// beside it in the same run, its two limits NAME/limit_memset and
// NAME/limit_stream, which write the result's bytes into a pre-touched buffer
// of the same size with memset and with an SSE2 streaming-store loop. The
// limit of a case is the faster of the two (bench/ratios.py prints the
// ratios).
#pragma once

#include "ourhost/lean_host.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zolbench {

// The module under test, loaded once by main() into a lean host whose
// results go to one reused, pre-touched buffer.
ourhost::loaded_module &module();
ourhost::lean_host &host();

// Calls a function as the host does, `state`'s loop around it.
void call(benchmark::State &state, const char *name, std::vector<ourhost::matrix *> args);

// The same data as bench/compare_python.py: a 64-bit LCG, top bits.
struct lcg {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
};

// n values of `levels` distinct values, (u mod levels) * 1.5 - 7.
std::vector<double> level_values(std::size_t n, std::uint64_t levels, std::uint64_t seed);
// 0 .. n-1 shuffled.
std::vector<double> distinct_values(std::size_t n, std::uint64_t seed);

// A buffer of `bytes`, 64-byte aligned, touched once so that page faults stay
// out of the timed loop.
struct touched_buffer {
  explicit touched_buffer(std::size_t bytes);
  double *data() const { return reinterpret_cast<double *>(aligned); }
  std::unique_ptr<unsigned char[]> storage;
  unsigned char *aligned;
};

// Registers NAME (body) and its two limits for a result of `bytes` bytes;
// the limits write `fill` (0.0 for results that are mostly zeros), and read
// `read_bytes` once besides, for cases whose input is a large share of the
// bytes moved.
void add_case(const std::string &name, std::size_t bytes, double fill,
              std::function<void(benchmark::State &)> body, std::size_t read_bytes = 0);

} // namespace zolbench
