// The benchmarks' program: the module loaded once, then every registered case.
#include "bench/bench_support.hpp"

namespace zolbench {
namespace {
ourhost::lean_host *the_host = nullptr;
ourhost::loaded_module *the_module = nullptr;
} // namespace

ourhost::loaded_module &module() { return *the_module; }
ourhost::lean_host &host() { return *the_host; }

} // namespace zolbench

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  ourhost::lean_host h;
  h.set_reuse_results(true);
  ourhost::loaded_module m(h.toolkit_record(), ourhost::default_module_path());
  zolbench::the_host = &h;
  zolbench::the_module = &m;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
