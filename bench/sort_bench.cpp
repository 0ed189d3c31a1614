// The sorter alone: as DESIGN runs it, through the tests' function-pointer
// reference, and beside std::stable_sort of indices.
#include "bench/bench_support.hpp"
#include "ordering/comparators.hpp"
#include "ordering/sort_distinct.hpp"
#include "tests/reference/ordering.hpp"

#include <algorithm>
#include <numeric>

namespace bench {
namespace {

// Row indices and the sorters' element counts are passed as int, so this must stay within int's
// range.
constexpr std::size_t sort_n = 1000000;

const std::vector<double> &sort_data(bool distinct) {
  static const std::vector<double> all = distinct_values(sort_n, 3);
  static const std::vector<double> sixteen = level_values(sort_n, 16, 4);
  return distinct ? all : sixteen;
}

// `user` is the start of the value array; `a` and `b` are element indices into it, not values.
int numeric_comparator(void *user, int a, int b) {
  const double *x = static_cast<const double *>(user);
  return tests::reference::compare_numeric_elements(x, a, x, b);
}

// Runs one form of the sorter on the data set the benchmark's argument picks.
template <typename sorter> void run_sorter(benchmark::State &state, sorter &&sort) {
  const auto &x = sort_data(state.range(0) != 0);
  // One link per element, allocated before the loop so that its cost stays out of the timing.
  std::vector<int> links(x.size());
  int head;
  for (auto _ : state)
    benchmark::DoNotOptimize(sort(x, links.data(), &head));
}

void BM_sort_distinct(benchmark::State &state) {
  run_sorter(state, [](const std::vector<double> &x, int *links, int *head) {
    // The const_cast only fits the void * parameter; numeric_comparator reads through a const
    // pointer again.
    return tests::reference::sort_distinct_linked(
        numeric_comparator, const_cast<double *>(x.data()), links, int(x.size()), head);
  });
}
// As DESIGN sorts on 32-bit builds: each element's value fetched once per visit.
void BM_sort_distinct_keyed(benchmark::State &state) {
  run_sorter(state, [](const std::vector<double> &x, int *links, int *head) {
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
    // Refilled every iteration, inside the timing: otherwise the second iteration would sort
    // indices already in order.
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&x](int a, int b) {
      // Strictly less: equal values must compare false, and stability then keeps them in row
      // order.
      return zolides::compare_numbers(x[std::size_t(a)], x[std::size_t(b)]) < 0;
    });
    benchmark::DoNotOptimize(idx.data());
  }
}
// Argument 1 sorts the shuffled distinct values, 0 the 16 levels.
BENCHMARK(BM_sort_distinct)
    ->Name("sort_distinct_linked/1e6")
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

} // namespace
} // namespace bench
