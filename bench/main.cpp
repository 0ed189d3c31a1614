// The benchmarks' program: the module loaded once, then every registered case.
#include "bench/bench_support.hpp"

namespace bench {
namespace {
hosts::layer::lean_host *the_host = nullptr;
hosts::layer::loaded_module *the_module = nullptr;
} // namespace

hosts::layer::loaded_module &module() { return *the_module; }
hosts::layer::lean_host &host() { return *the_host; }

} // namespace bench

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  hosts::layer::lean_host h;
  h.set_reuse_results(true);
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  bench::the_host = &h;
  bench::the_module = &m;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
