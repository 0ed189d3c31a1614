// Benchmarks of the module's functions, called through the host layer as the
// host calls them, each beside the memory-bound limit it is measured against
// in the same run. Results go to a reused, pre-touched buffer.
#include "hostlayer/host.hpp"
#include "ordering/comparators.hpp"
#include "ordering/sort_distinct.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// Both point at locals of main, which sets them before it runs the benchmarks. They are null until
// then, so nothing may use them during static initialisation, when the cases are registered.
zolhost::host *the_host;
zolhost::module *the_module;

// The same data as bench/compare_python.py: a 64-bit LCG, top bits.
struct lcg {
  std::uint64_t state;
  std::uint64_t next() {
    // Unsigned arithmetic wraps modulo 2^64, which is the generator's modulus. The shift by 33
    // leaves 31 bits, so results lie below 2^31.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
};

// Each draw picks a level number and maps it to a multiple of one half, which a double holds
// exactly. With 16 levels the values run from -7 (level 0) to 15.5 (level 15, 22.5 - 7).
std::vector<double> level_values(std::size_t n, std::uint64_t levels, std::uint64_t seed) {
  lcg g{seed};
  std::vector<double> v(n);
  for (double &x : v)
    x = double(g.next() % levels) * 1.5 - 7;
  return v;
}

std::vector<double> distinct_values(std::size_t n, std::uint64_t seed) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = double(i);
  lcg g{seed};
  // A Fisher-Yates shuffle from the top down: position i swaps with one of 0 to i, itself
  // included. Only swaps are made, so each number from 0 to n-1 still occurs exactly once, and the
  // same seed gives the same order.
  for (std::size_t i = n - 1; i > 0; --i)
    std::swap(v[i], v[g.next() % (i + 1)]);
  return v;
}

// A buffer of `bytes`, touched once so that page faults stay out of the loop.
struct touched_buffer {
  explicit touched_buffer(std::size_t bytes) : data(new unsigned char[bytes]), size(bytes) {
    std::memset(data.get(), 1, bytes);
  }
  std::unique_ptr<unsigned char[]> data;
  std::size_t size;
};

// Times repeated calls of one function by name. The matrices belong to the caller and must outlive
// the loop, since args holds only pointers to them. A non-zero status ends the benchmark with an
// error before the result is touched.
void call(benchmark::State &state, const char *name, std::vector<zolhost::matrix *> args) {
  for (auto _ : state) {
    const auto r = the_module->call(name, args);
    if (r.status != 0) {
      state.SkipWithError("the function failed");
      return;
    }
    benchmark::DoNotOptimize(r.result->payload);
    // Makes the compiler treat memory as read and changed here, so stores made in one iteration
    // can't be merged with those of the next.
    benchmark::ClobberMemory();
  }
}

// Call it after the timed loop, when state.iterations() holds the final count; the total is that
// count times the bytes of one iteration.
void set_bytes(benchmark::State &state, std::size_t bytes) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// ------------------------------------------------------------------ HDIR

constexpr std::int32_t hdir_n = 10000, hdir_p = 40, hdir_q = 40;
// One row per input row and p * q columns of 8-byte doubles: 10000 * 40 * 40 * 8 = 128,000,000
// bytes.
constexpr std::size_t hdir_bytes = std::size_t(hdir_n) * hdir_p * hdir_q * 8;

// The operands are built before call starts its loop, so generating them is not timed. Different
// seeds keep the two from holding the same sequence.
void BM_hdir(benchmark::State &state) {
  auto a = zolhost::matrix::numeric(hdir_n, hdir_p, level_values(hdir_n * hdir_p, 1000, 1));
  auto b = zolhost::matrix::numeric(hdir_n, hdir_q, level_values(hdir_n * hdir_q, 1000, 2));
  call(state, "HDIR", {&a, &b});
  set_bytes(state, hdir_bytes);
}
BENCHMARK(BM_hdir)->Name("hdir/10000x40x40")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_memset(benchmark::State &state) {
  // The size comes from the registration's Arg, so this one body serves as the limit for both the
  // HDIR and the DESIGN result.
  const auto bytes = std::size_t(state.range(0));
  touched_buffer buf(bytes);
  for (auto _ : state) {
    std::memset(buf.data.get(), 0, bytes);
    benchmark::ClobberMemory();
  }
  set_bytes(state, bytes);
}
BENCHMARK(BM_memset)
    ->Name("memset/hdir_result")
    ->Arg(std::int64_t(hdir_bytes))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ------------------------------------------------------------------ sorter

constexpr std::size_t sort_n = 1000000;

const std::vector<double> &sort_data(bool distinct) {
  static const std::vector<double> all = distinct_values(sort_n, 3);
  static const std::vector<double> sixteen = level_values(sort_n, 16, 4);
  return distinct ? all : sixteen;
}

// Both indices refer to the array behind the first pointer, so the second context pointer is left
// unnamed and ignored.
int numeric_comparator(void *user, int a, void *, int b) {
  const double *x = static_cast<const double *>(user);
  return zolides::compare_numeric_elements(x, a, x, b);
}

// Runs one form of the sorter on the data set the benchmark's argument picks.
template <typename sorter> void run_sorter(benchmark::State &state, sorter &&sort) {
  const auto &x = sort_data(state.range(0) != 0);
  std::vector<int> links(x.size());
  int head;
  for (auto _ : state)
    benchmark::DoNotOptimize(sort(x, links.data(), &head));
}

void BM_sort_distinct(benchmark::State &state) {
  run_sorter(state, [](const std::vector<double> &x, int *links, int *head) {
    return zolides::sort_distinct_linked(numeric_comparator, const_cast<double *>(x.data()), links,
                                         int(x.size()), head);
  });
}
void BM_sort_distinct_inlined(benchmark::State &state) {
  run_sorter(state, [](const std::vector<double> &x, int *links, int *head) {
    // The comparison is passed as a lambda whose type the template sees, so the compiler can
    // inline it, unlike the function pointer given to sort_distinct_linked. Both forms read the
    // same data.
    return zolides::sort_distinct_linked_with(
        [&x](int a, int b) {
          return zolides::compare_numbers(x[std::size_t(a)], x[std::size_t(b)]);
        },
        links, int(x.size()), head);
  });
}
// As DESIGN sorts on 32-bit builds: each element's value fetched once per visit.
void BM_sort_distinct_keyed(benchmark::State &state) {
  run_sorter(state, [](const std::vector<double> &x, int *links, int *head) {
    // The first lambda turns an index into its value and the second compares two values, so
    // comparing needs no further array access.
    return zolides::sort_distinct_keyed(
        [&x](int i) { return zolides::load_element(x.data(), std::size_t(i)); },
        [](double a, double b) { return zolides::compare_numbers(a, b); }, links, int(x.size()),
        head);
  });
}
void BM_stable_sort(benchmark::State &state) {
  const auto &x = sort_data(state.range(0) != 0);
  std::vector<int> idx(x.size());
  for (auto _ : state) {
    // The previous iteration left idx sorted. Without this refill, all but the first would measure
    // sorting of ordered input.
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&x](int a, int b) {
      return zolides::compare_numbers(x[std::size_t(a)], x[std::size_t(b)]) < 0;
    });
    benchmark::DoNotOptimize(idx.data());
  }
}
BENCHMARK(BM_sort_distinct)
    ->Name("sort_distinct/1e6")
    ->ArgName("distinct")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort_distinct_inlined)
    ->Name("sort_distinct_inlined/1e6")
    ->ArgName("distinct")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort_distinct_keyed)
    ->Name("sort_distinct_keyed/1e6")
    ->ArgName("distinct")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stable_sort)
    ->Name("stable_sort_index/1e6")
    ->ArgName("distinct")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ DESIGN

constexpr std::int32_t design_n = 1000000;
// Sixteen columns, one for each level in the data: 1,000,000 * 16 * 8 = 128,000,000 bytes.
// Changing the number of levels in the two DESIGN benchmarks means changing this too.
constexpr std::size_t design_bytes = std::size_t(design_n) * 16 * 8;

void BM_design_numeric(benchmark::State &state) {
  auto v = zolhost::matrix::numeric(design_n, 1, level_values(design_n, 16, 5));
  call(state, "DESIGN", {&v});
  set_bytes(state, design_bytes);
}
void BM_design_character(benchmark::State &state) {
  lcg g{6};
  std::string bytes;
  for (std::int32_t i = 0; i < design_n; ++i) {
    // Eight characters and the terminating null: "lvl", two digits and three blanks, so level 7
    // gives "lvl07   ". The append below takes exactly 8 bytes, leaving the null out so that
    // values lie end to end at the width given to the matrix.
    char value[9];
    std::snprintf(value, sizeof value, "lvl%02u   ", unsigned(g.next() % 16));
    bytes.append(value, 8);
  }
  auto v = zolhost::matrix::character(design_n, 1, 8, bytes);
  call(state, "DESIGN", {&v});
  set_bytes(state, design_bytes);
}
BENCHMARK(BM_design_numeric)
    ->Name("design/numeric/1e6x16")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_design_character)
    ->Name("design/char8/1e6x16")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_memset)
    ->Name("memset/design_result")
    ->Arg(std::int64_t(design_bytes))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ------------------------------------------------------------------ BLOCK

constexpr std::int32_t block_k = 15, block_size = 300;
constexpr std::size_t block_dim = std::size_t(block_k) * block_size;
// The blocks lie along the diagonal, so the result is 15 * 300 = 4500 on each side: 4500 * 4500 *
// 8 = 162,000,000 bytes.
constexpr std::size_t block_bytes = block_dim * block_dim * 8;

// Built on first use and kept for the program's life, so the pointers BM_block collects stay valid
// and both block benchmarks read the same input. Each block has its own seed, 10 to 24.
std::vector<zolhost::matrix> &blocks() {
  static std::vector<zolhost::matrix> b = [] {
    std::vector<zolhost::matrix> out;
    for (int m = 0; m < block_k; ++m)
      out.push_back(zolhost::matrix::numeric(block_size, block_size,
                                             level_values(block_size * block_size, 1000, 10 + m)));
    return out;
  }();
  return b;
}

void BM_block(benchmark::State &state) {
  std::vector<zolhost::matrix *> args;
  for (auto &m : blocks())
    args.push_back(&m);
  call(state, "BLOCK", args);
  set_bytes(state, block_bytes);
}
// The limit: zero the result, and copy the block bytes once.
void BM_block_limit(benchmark::State &state) {
  touched_buffer out(block_bytes);
  // One block is 300 * 300 * 8 = 720,000 bytes, so the copy buffer for all 15 takes 10,800,000.
  // Block m is copied to offset m * 720,000, and the copies don't overlap.
  const std::size_t block_bytes_each = std::size_t(block_size) * block_size * 8;
  touched_buffer copy(block_bytes_each * block_k);
  for (auto _ : state) {
    std::memset(out.data.get(), 0, block_bytes);
    for (int m = 0; m < block_k; ++m)
      std::memcpy(copy.data.get() + std::size_t(m) * block_bytes_each,
                  blocks()[std::size_t(m)].data(), block_bytes_each);
    benchmark::ClobberMemory();
  }
  set_bytes(state, block_bytes);
}
BENCHMARK(BM_block)->Name("block/15x300x300")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_block_limit)
    ->Name("memset_memcpy/block_result")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // The host is declared before the module built on it, so it is destroyed after the module.
  zolhost::host h;
  h.set_reuse_results(true);
  zolhost::module m(h, zolhost::default_module_path());
  // These must be set before the benchmarks run, because call reaches the module through the
  // global pointer.
  the_host = &h;
  the_module = &m;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
