// The lean host with the module: results that outlive their host.
#include "ourhost/abi.hpp"
#include "ourhost/lean_host.hpp"
#include "ourhost/loader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zoltest {
namespace {

using ourhost::lean_result;
using ourhost::matrix;

// A numeric column of n values of `levels` levels, in no order.
matrix factor(std::int32_t n, int levels) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = double((i * 7 + i / 3) % std::size_t(levels));
  return matrix::numeric(n, 1, v);
}

std::vector<double> values_of(const lean_result &r) {
  return {r.data, r.data + std::size_t(r.rows) * std::size_t(r.cols)};
}

// A call and its arguments.
struct call {
  const char *function;
  std::vector<matrix> args;
  std::vector<matrix *> list() {
    std::vector<matrix *> l;
    for (matrix &m : args)
      l.push_back(&m);
    return l;
  }
};

struct outliving_case {
  const char *name;
  bool benchmark_mode;
  std::int32_t rows; // of DESIGN's column of 8 levels
};

const outliving_case outliving_cases[] = {
    {"a small result", false, 100},
    {"a large result, from the result pool", false, 200000}, // 12.8 MB
    {"a result in the benchmark mode's buffer", true, 200000},
};

// A result's owner keeps its storage after the host and the module are
// gone: read whole, and written, it is still the result.
TEST(lean_host, ResultsOutliveTheirHost) {
  for (const outliving_case &c : outliving_cases) {
    SCOPED_TRACE(c.name);
    lean_result r;
    std::vector<double> want;
    {
      ourhost::lean_host host;
      host.set_reuse_results(c.benchmark_mode);
      ourhost::loaded_module mod(host.toolkit_record(), ourhost::default_module_path());
      call design{"DESIGN", {}};
      design.args.push_back(factor(c.rows, 8));
      r = host.call(mod.checked("DESIGN", 1), design.list());
      ASSERT_EQ(r.status, ourhost::abi::RC_OK);
      ASSERT_TRUE(r.has_result());
      want = values_of(r);
    }
    EXPECT_EQ(values_of(r), want);
    double *storage = const_cast<double *>(r.data); // the caller's to write, as numpy's
    std::memset(static_cast<void *>(storage), 0, want.size() * sizeof(double));
    r = lean_result(); // the last owner: the storage goes
  }
}

} // namespace
} // namespace zoltest
