// What the benchmarks share: the module as loaded through the host layer, the
// data generators (the same as bench/compare_python.py's) and the limits a
// result is measured against.
//
// A case is registered with add_case: the module's own benchmark NAME and its
// two limits, which write the result's bytes with memset and with an SSE2
// streaming-store loop into the very storage the function wrote. The three
// are timed alternately, round after round, and each timed run starts from
// the same bytes in that storage: the function's own result, put back before
// every run (a line that already holds zeros is rewritten faster than one
// that does not, so a limit that rewrote its own zeros would be too fast).
// The limits' medians are the counters limit_memset and limit_stream (ms);
// the limit of a case is the faster of the two (bench/ratios.py prints the
// ratios). A case whose inputs are as large as its result has a third,
// limit_loop: the bare loop of its job (a product or a copy, each value read
// and written once, streamed where the writer streams), which is then its
// limit. Calls too short to time alone are timed in batches of the same
// call.
#pragma once

#include "hosts/layer/lean_host.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The module under test, loaded once by main() into a lean host whose
// results go to one reused, pre-touched buffer.
hosts::layer::loaded_module &module();
hosts::layer::lean_host &host();

// What a case's limits write and read: `bytes` of `fill` (0.0 for results
// that are mostly zeros), and `read_bytes` read once besides, for cases
// whose input is a large share of the bytes moved.
// The calls a timed run takes are found on the case's first run and kept,
// since every repetition of a case must run as many iterations.
struct limit {
  std::size_t bytes;
  double fill;
  std::size_t read_bytes;
  std::shared_ptr<std::int64_t> batch; // 0 until found
};

// The bare loop of a case's job: writes the result's values to `out`.
using bare_loop = std::function<void(double *out)>;

// Calls a function as the host does, `state`'s loop around it, timed
// alternately with the case's limits (and with `bare`, where given).
void call(benchmark::State &state, const limit &l, const char *name,
          std::vector<hosts::layer::matrix *> args, const bare_loop &bare = {});

// Bare loops, streamed for results of 4 MiB and more and stored plainly
// below: HDIR of n x p and n x q where p or q is 1 (the three skinny
// shapes), and a copy of `count` values.
void hdir_loop(double *out, const double *a, const double *b, std::size_t n, std::size_t p,
               std::size_t q);
void copy_loop(double *out, const double *from, std::size_t count);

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

// Registers NAME: body makes the case's input and hands it to call with the
// limit it is given, for a result of `bytes` bytes of mostly `fill`.
void add_case(const std::string &name, std::size_t bytes, double fill,
              std::function<void(benchmark::State &, const limit &)> body,
              std::size_t read_bytes = 0);

} // namespace bench
