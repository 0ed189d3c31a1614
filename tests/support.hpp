// Shared fixture: a fresh host with the module loaded through its export.
#pragma once

#include "ourhost/abi.hpp"
#include "ourhost/checking_host.hpp"
#include "ourhost/loader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace zoltest {

using ourhost::matrix;
using ourhost::service;
using namespace ourhost::abi; // the statuses, groups and slots

inline const double nan_q = std::numeric_limits<double>::quiet_NaN();
inline const double inf = std::numeric_limits<double>::infinity();

inline matrix num(std::int32_t rows, std::int32_t cols, std::vector<double> v) {
  return matrix::numeric(rows, cols, v);
}
// One row per value in a single column, so an empty vector gives a matrix of 0 rows by 1 column.
inline matrix column(std::vector<double> v) {
  return matrix::numeric(std::int32_t(v.size()), 1, v);
}
// A character column of `width`-byte values, each padded here with blanks.
inline matrix char_column(std::int32_t width, std::initializer_list<std::string> values) {
  std::string bytes;
  // No value may be longer than `width`: the pad count is an unsigned difference and would wrap.
  for (const std::string &s : values)
    bytes += s + std::string(std::size_t(width) - s.size(), ' ');
  return matrix::character(std::int32_t(values.size()), 1, width, bytes);
}

inline std::vector<std::uint64_t> bits_of(const ourhost::host_block *b) {
  std::vector<std::uint64_t> out(b->size / 8);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!out.empty())
    std::memcpy(out.data(), b->payload, b->size);
  return out;
}
inline std::vector<double> values_of(const ourhost::host_block *b) {
  std::vector<double> out(b->size / 8);
  if (!out.empty())
    std::memcpy(out.data(), b->payload, b->size);
  return out;
}
// A block of size zero counts as untouched, since there is no byte to differ.
inline bool untouched(const ourhost::host_block *b) {
  for (std::size_t i = 0; i < b->size; ++i)
    if (b->payload[i] != ourhost::result_sentinel)
      return false;
  return true;
}
// Comparing bits tells -0.0 from +0.0 and lets a NaN equal itself, which == on doubles does not.
inline std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// DESIGN(v), or DESIGNF(v) with full_rank, built another way: levels from
// std::map, rows looked up.
inline std::vector<double> reference_design(const std::vector<double> &v, bool full_rank) {
  // NaN must stay out of the keys: it compares false with everything, which breaks the ordering
  // std::map relies on. A flag records it instead.
  std::map<double, int> rank;
  bool has_nan = false;
  for (double x : v) {
    if (x != x)
      has_nan = true;
    else
      rank[x == 0 ? 0.0 : x] = 0;
  }
  // All NaNs share rank 0, ahead of the numbers. For {2, NaN, -0.0, 0.0} the ranks are NaN 0, zero
  // 1 and 2 gets 2, so levels is 3.
  int next = has_nan ? 1 : 0;
  for (auto &[value, r] : rank)
    r = next++;
  const int levels = next;
  // With full_rank those three levels give k = 2: the row of value 2 has r == k and becomes -1 -1,
  // the NaN row 1 0, the zero rows 0 1. A single level gives k = 0 and an empty result.
  const int k = levels - (full_rank ? 1 : 0);
  std::vector<double> out;
  for (double x : v) {
    const int r = x != x ? 0 : rank[x == 0 ? 0.0 : x];
    for (int j = 0; j < k; ++j)
      out.push_back(r == k ? -1.0 : (r == j ? 1.0 : 0.0));
  }
  return out;
}

class module_test : public ::testing::Test {
protected:
  // Declared before `mod`, whose initializer takes this host's record; members are destroyed in
  // reverse, so the host also outlives the module.
  ourhost::checking_host host;
  ourhost::loaded_module mod{host.toolkit_record(), ourhost::default_module_path()};

  // The module is already loaded here, so calls recorded during loading don't show up in
  // service_sequence().
  void SetUp() override { host.clear_calls(); }

  ourhost::call_result call(const char *name, std::vector<matrix *> args) {
    return host.call(mod, name, args);
  }
  // The services the last calls used, in order (on the fixture's host unless
  // another is named).
  std::vector<service> service_sequence() const { return service_sequence(host); }
  static std::vector<service> service_sequence(const ourhost::checking_host &h) {
    std::vector<service> s;
    for (const ourhost::call_record &c : h.calls())
      s.push_back(c.which);
    return s;
  }
  void expect_clean_host() const { expect_clean_host(host); }
  static void expect_clean_host(const ourhost::checking_host &h) {
    EXPECT_EQ(h.outstanding_scratch(), 0u);
    EXPECT_TRUE(h.all_guards_intact());
    // The message is evaluated only when the check fails, so front() is never taken of an empty
    // list.
    EXPECT_TRUE(h.faults_seen().empty()) << h.faults_seen().front();
  }
};

} // namespace zoltest
