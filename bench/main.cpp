// The benchmarks' program: the module loaded once, then every registered case.
#include "bench/bench_support.hpp"

namespace zolbench {
namespace {
hostlayer::lean_host *the_host = nullptr;
hostlayer::loaded_module *the_module = nullptr;
} // namespace

hostlayer::loaded_module &module() { return *the_module; }
hostlayer::lean_host &host() { return *the_host; }

} // namespace zolbench

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  hostlayer::lean_host h;
  h.set_reuse_results(true);
  hostlayer::loaded_module m(h.toolkit_record(), hostlayer::default_module_path());
  zolbench::the_host = &h;
  zolbench::the_module = &m;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
