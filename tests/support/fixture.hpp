// Shared fixture: a fresh host with the module loaded through its export.
#pragma once

#include "hosts/layer/abi.hpp"
#include "hosts/layer/checking_host.hpp"
#include "hosts/layer/loader.hpp"
#include "tests/reference/results.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace tests {

using hosts::layer::matrix;
using hosts::layer::service;
using namespace hosts::layer::abi; // the statuses, groups and slots

inline const double nan_q = std::numeric_limits<double>::quiet_NaN();
inline const double inf = std::numeric_limits<double>::infinity();

inline matrix num(std::int32_t rows, std::int32_t cols, std::vector<double> v) {
  return matrix::numeric(rows, cols, v);
}
inline matrix column(std::vector<double> v) {
  return matrix::numeric(std::int32_t(v.size()), 1, v);
}
// A character column of `width`-byte values, each padded here with blanks.
inline matrix char_column(std::int32_t width, std::initializer_list<std::string> values) {
  std::string bytes;
  for (const std::string &s : values)
    bytes += s + std::string(std::size_t(width) - s.size(), ' ');
  return matrix::character(std::int32_t(values.size()), 1, width, bytes);
}

inline std::vector<std::uint64_t> bits_of(const hosts::layer::host_block *b) {
  std::vector<std::uint64_t> out(b->size / 8);
  if (!out.empty())
    std::memcpy(out.data(), b->payload, b->size);
  return out;
}
inline std::vector<double> values_of(const hosts::layer::host_block *b) {
  std::vector<double> out(b->size / 8);
  if (!out.empty())
    std::memcpy(out.data(), b->payload, b->size);
  return out;
}
using tests::reference::untouched;
inline std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

using tests::reference::design_functions;
using tests::reference::design_values;

// The pointers to a list of matrices, as a call takes its arguments.
inline std::vector<matrix *> pointers(std::vector<matrix> &list) {
  std::vector<matrix *> out;
  for (matrix &m : list)
    out.push_back(&m);
  return out;
}

// A call of DESIGN or DESIGNF against the result it should give: none where
// it has no columns, else that one, bit for bit.
inline void expect_design(const hosts::layer::call_result &r,
                          const tests::reference::design_result &want) {
  ASSERT_EQ(r.status, RC_OK);
  if (want.cols <= 0) {
    EXPECT_EQ(r.result, nullptr);
    return;
  }
  ASSERT_NE(r.result, nullptr);
  ASSERT_EQ(r.result->cols, want.cols);
  ASSERT_EQ(r.result->size, want.values.size() * sizeof(double));
  EXPECT_EQ(std::memcmp(r.result->payload, want.values.data(), r.result->size), 0);
}

// Columns of 16383 and 16384 rows, the first long enough to be numbered by
// comparisons with the levels so far (ordering/levels_by_table.hpp, where
// the processor has AVX-512), each of numbers and of eight-byte character
// values: 16 levels, and 16 levels with a 17th in the last row or at the
// first row of the last step of eight.
struct named_column {
  std::string name;
  matrix m;
};
inline std::vector<named_column> columns_where_comparisons_begin() {
  std::vector<named_column> out;
  for (const std::size_t n : {16383u, 16384u}) {
    for (const std::size_t at : {std::size_t(0), n - 1, n / 8 * 8 - 8}) {
      const auto level = [at](std::size_t i) { return at != 0 && i == at ? 16 : i * 7 % 16; };
      const std::string name =
          std::to_string(n) + " rows, " +
          (at == 0 ? "16 levels" : "a 17th level at row " + std::to_string(at));
      std::vector<double> v(n);
      std::string text;
      for (std::size_t i = 0; i < n; ++i) {
        v[i] = level(i) == 16 ? -1e9 : double(level(i)) - 7.5;
        text +=
            level(i) == 16 ? std::string(8, '\0') : "level" + std::to_string(level(i) + 10) + " ";
      }
      out.push_back({name + " of numbers", column(v)});
      out.push_back({name + " of text", matrix::character(std::int32_t(n), 1, 8, text)});
    }
  }
  return out;
}

class module_test : public ::testing::Test {
protected:
  hosts::layer::checking_host host;
  hosts::layer::loaded_module mod{host.toolkit_record(), hosts::layer::default_module_path()};

  void SetUp() override { host.clear_calls(); }

  hosts::layer::call_result call(const char *name, std::vector<matrix *> args) {
    return host.call(mod, name, args);
  }
  // A call on a list of matrices.
  hosts::layer::call_result call(const char *name, std::vector<matrix> &args) {
    return call(name, pointers(args));
  }
  // Before each case of a table: no calls recorded, no faults armed, no
  // results held.
  void next_case() {
    host.clear_calls();
    host.clear_faults();
    host.release_results();
  }
  // The services the last calls used, in order (on the fixture's host unless
  // another is named).
  std::vector<service> service_sequence() const { return service_sequence(host); }
  static std::vector<service> service_sequence(const hosts::layer::checking_host &h) {
    std::vector<service> s;
    for (const hosts::layer::call_record &c : h.calls())
      s.push_back(c.which);
    return s;
  }
  void expect_clean_host() const { expect_clean_host(host); }
  static void expect_clean_host(const hosts::layer::checking_host &h) {
    EXPECT_EQ(h.outstanding_scratch(), 0u);
    EXPECT_TRUE(h.all_guards_intact());
    EXPECT_TRUE(h.faults_seen().empty()) << h.faults_seen().front();
  }
};

} // namespace tests
