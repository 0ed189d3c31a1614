// The benchmarks' program: the module loaded once, then every registered case.
#include "bench/bench_support.hpp"

namespace zolbench {
namespace {
zolhost::module *loaded = nullptr;
} // namespace

zolhost::module &module() { return *loaded; }

} // namespace zolbench

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  zolhost::host h;
  h.set_reuse_results(true);
  zolhost::module m(h, zolhost::default_module_path());
  zolbench::loaded = &m;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
