// HDIR: its checks in order, the column-count test in double, empty results
// and exact products.
#include "tests/support/fixture.hpp"

#include <cfenv>
#include <cmath>
#include <random>

namespace tests {
namespace {

using hdir_test = module_test;

TEST_F(hdir_test, RowsAreKroneckerProductsOfTheRows) {
  auto a = num(2, 2, {1, 2, 3, 4});
  auto b = num(2, 3, {10, 20, 30, 5, 6, 7});
  const auto r = call("HDIR", {&a, &b});
  ASSERT_EQ(r.status, RC_OK);
  EXPECT_EQ(r.result->rows, 2);
  EXPECT_EQ(r.result->cols, 6);
  EXPECT_EQ(values_of(r.result),
            (std::vector<double>{10, 20, 30, 20, 40, 60, 15, 18, 21, 20, 24, 28}));
  expect_clean_host();
}

// Each product is one multiplication rounded once to double, under the
// caller's rounding mode; compared with the products the test computes
// itself, bit for bit, on awkward values. The shapes take every path: odd
// sizes in every position, one column in A, in B, or in both.
TEST_F(hdir_test, ProductsAreExactlyRoundedOnceWithSignsAndSpecials) {
  struct shape {
    std::int32_t n, p, q;
  };
  const shape shapes[] = {{5, 7, 9},  {5, 6, 8}, {19, 1, 1}, {6, 7, 1},
                          {6, 16, 1}, {6, 1, 7}, {6, 1, 16}, {3, 2, 33}};
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  std::mt19937_64 gen(7);
  const std::vector<double> specials = {0.0,      -0.0,   inf,     -inf, 1e308, -1e308,
                                        4.9e-324, 1e-300, 1.0 / 3, 0.1,  -7.5,  2.0};
  for (const shape &s : shapes) {
    const std::int32_t n = s.n, p = s.p, q = s.q;
    std::vector<double> av, bv;
    for (int i = 0; i < n * p; ++i)
      av.push_back(i % 3 == 0 ? specials[gen() % specials.size()]
                              : std::ldexp(double(gen() % 1000003) - 5e5, int(gen() % 40) - 20));
    for (int i = 0; i < n * q; ++i)
      bv.push_back(i % 4 == 0 ? specials[gen() % specials.size()]
                              : std::ldexp(double(gen() % 999983) - 5e5, int(gen() % 40) - 20));
    auto a = num(n, p, av);
    auto b = num(n, q, bv);
    for (const int mode : modes) {
      SCOPED_TRACE(std::to_string(n) + "x" + std::to_string(p) + "x" + std::to_string(q) +
                   ", rounding mode " + std::to_string(mode));
      std::fesetround(mode);
      const auto r = call("HDIR", {&a, &b});
      std::vector<double> want;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j)
          for (int k = 0; k < q; ++k) {
            volatile double x = av[std::size_t(i * p + j)];
            volatile double y = bv[std::size_t(i * q + k)];
            want.push_back(x * y);
          }
      std::fesetround(FE_TONEAREST);
      ASSERT_EQ(r.status, RC_OK);
      const auto got = values_of(r.result);
      ASSERT_EQ(got.size(), std::size_t(n * p * q));
      for (std::size_t e = 0; e < got.size(); ++e)
        if (std::isnan(want[e]))
          EXPECT_TRUE(std::isnan(got[e])) << e;
        else
          EXPECT_EQ(bits(got[e]), bits(want[e])) << e;
      expect_clean_host();
      host.release_results();
    }
  }
}

TEST_F(hdir_test, ChecksRunInOrderAndTheFirstFailureDecides) {
  struct row {
    const char *name;
    unsigned char type_a, type_b;
    std::int32_t rows_b;
    int refuse; // 0 none, 1 refuse A, 2 refuse B
    std::int32_t status;
    std::vector<service> services;
  };
  const std::vector<row> rows = {
      {"character A", 'c', 'n', 3, 0, RC_WRONG_TYPE, {}},
      {"character A, refused", 'c', 'n', 3, 1, RC_WRONG_TYPE, {}},
      {"A refused, B character", 'n', 'c', 3, 1, RC_REFUSED, {service::check_numeric}},
      {"B character", 'n', 'c', 3, 0, RC_WRONG_TYPE, {service::check_numeric}},
      {"B character, rows differ", 'n', 'c', 4, 0, RC_WRONG_TYPE, {service::check_numeric}},
      {"rows differ", 'n', 'n', 4, 0, RC_NONCONFORM, {service::check_numeric}},
      {"rows differ, B refused", 'n', 'n', 4, 2, RC_NONCONFORM, {service::check_numeric}},
      {"B refused", 'n', 'n', 3, 2, RC_REFUSED, {service::check_numeric, service::check_numeric}},
      {"fine",
       'n',
       'n',
       3,
       0,
       RC_OK,
       {service::check_numeric, service::check_numeric, service::alloc_result}},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(t.name);
    next_case();
    auto a = matrix::fake(t.type_a, 3, 2);
    auto b = matrix::fake(t.type_b, t.rows_b, 0); // no columns: no elements read
    if (t.refuse)
      host.fail(service::check_numeric, t.refuse);
    const auto r = call("HDIR", {&a, &b});
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(service_sequence(), t.services);
    if (t.refuse == 2 && t.status == RC_REFUSED) {
      EXPECT_EQ(host.calls()[1].args[0],
                std::int64_t(reinterpret_cast<std::uintptr_t>(b.record())));
    }
  }
}

// The column count p*q is formed in double: products that wrap in 32 bits
// are caught, exactly 2147483647 passes. No elements exist: n is 0.
TEST_F(hdir_test, ColumnCountIsTestedInDoubleAtItsBoundaries) {
  struct row {
    std::int32_t p, q;
    std::int32_t status;
  };
  const row rows[] = {
      {65536, 65536, RC_TOO_LARGE},  {2, 1073741824, RC_TOO_LARGE},
      {2147483647, 2, RC_TOO_LARGE}, {2147483647, 2147483647, RC_TOO_LARGE},
      {1, 2147483647, RC_OK},        {2147483647, 1, RC_OK},
      {46341, 46340, RC_OK},         {46341, 46341, RC_TOO_LARGE},
      {0, 2147483647, RC_OK},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(std::to_string(t.p) + " x " + std::to_string(t.q));
    next_case();
    auto a = matrix::fake('n', 0, t.p);
    auto b = matrix::fake('n', 0, t.q);
    const auto r = call("HDIR", {&a, &b});
    EXPECT_EQ(r.status, t.status);
    if (t.status == RC_TOO_LARGE) {
      EXPECT_EQ(host.count_calls(service::alloc_result), 0u);
    } else {
      ASSERT_EQ(host.count_calls(service::alloc_result), 1u);
      EXPECT_EQ(host.calls().back().args,
                (std::vector<std::int64_t>{result_numeric_matrix, 0, std::int64_t(t.p) * t.q}));
    }
  }
}

// Results without elements are requested all the same; nothing is written,
// and the status is the host's answer.
TEST_F(hdir_test, EmptyResultsAreRequestedAndTheAnswerDecides) {
  struct row {
    const char *name;
    std::int32_t n, p, q;
  };
  const row rows[] = {{"no rows", 0, 3, 4},
                      {"A without columns", 3, 0, 4},
                      {"B without columns", 3, 4, 0},
                      {"nothing", 0, 0, 0}};
  for (const row &t : rows) {
    for (bool refuse : {false, true}) {
      SCOPED_TRACE(std::string(t.name) + (refuse ? ", refused" : ""));
      next_case();
      auto a = num(t.n, t.p, std::vector<double>(std::size_t(t.n * t.p), 1.5));
      auto b = num(t.n, t.q, std::vector<double>(std::size_t(t.n * t.q), 2.5));
      if (refuse)
        host.fail(service::alloc_result, 1);
      const auto r = call("HDIR", {&a, &b});
      EXPECT_EQ(r.status, refuse ? RC_NO_MEMORY : RC_OK);
      ASSERT_EQ(host.count_calls(service::alloc_result), 1u);
      EXPECT_EQ(host.calls().back().args,
                (std::vector<std::int64_t>{result_numeric_matrix, t.n, t.p * t.q}));
      if (!refuse) {
        EXPECT_EQ(r.result->size, 0u);
      }
      expect_clean_host();
    }
  }
}

TEST_F(hdir_test, RefusedResultLeavesNothingWritten) {
  auto a = num(2, 2, {1, 2, 3, 4});
  auto b = num(2, 2, {1, 2, 3, 4});
  host.fail(service::alloc_result, 1);
  EXPECT_EQ(call("HDIR", {&a, &b}).status, RC_NO_MEMORY);
  expect_clean_host();
}

TEST_F(hdir_test, ArgumentCountHasNoEffect) {
  auto a = num(1, 2, {1, 2});
  auto b = num(1, 2, {3, 4});
  for (std::int32_t count : {2, 0, -5, 99}) {
    const auto r = host.call_entry(mod, 0, std::vector<matrix *>{&a, &b}, count);
    ASSERT_EQ(r.status, RC_OK) << count;
    EXPECT_EQ(values_of(r.result), (std::vector<double>{3, 4, 6, 8})) << count;
  }
}

// Where both factors are NaNs the product is B's NaN, quieted, whatever the
// position (pairs, a row's odd last value, the first value of storage that
// starts between two pairs), the shape (p = 1, q = 1, both) and the size
// (stored plainly or streamed). One NaN alone comes through as itself.
TEST_F(hdir_test, NanTimesNanCarriesTheNanOfB) {
  struct shape {
    const char *name;
    std::int32_t n, p, q;
  };
  constexpr std::int32_t streamed = 524288; // values: 4 MiB
  const shape shapes[] = {
      {"odd p and q", 5, 7, 9},
      {"even p and q", 5, 6, 8},
      {"p = q = 1", 19, 1, 1},
      {"q = 1", 6, 7, 1},
      {"p = 1", 6, 1, 7},
      {"wide odd q", 3, 2, 33},
      {"p = q = 1, streamed", streamed + 3, 1, 1},
      {"q = 1, streamed", streamed / 15 + 1, 15, 1},
      {"p = 1, streamed", streamed / 15 + 1, 1, 15},
      {"odd q, streamed", streamed / 195 + 1, 15, 13},
  };
  constexpr std::uint64_t quiet = 0x0008000000000000ull;
  std::mt19937_64 gen(21);
  // NaNs of either sign, quiet and signalling, payloads of A and of B apart.
  const auto nan_bits = [&gen](std::uint64_t tag) {
    return (gen() & 1) << 63 | 0x7FF0000000000000ull | (gen() & quiet) | tag << 20 |
           (1 + gen() % 0xFFFFF);
  };
  for (const shape &s : shapes) {
    SCOPED_TRACE(s.name);
    const std::size_t n = std::size_t(s.n), p = std::size_t(s.p), q = std::size_t(s.q);
    std::vector<std::uint64_t> av(n * p), bv(n * q);
    for (auto &x : av)
      x = gen() % 8 == 0 ? bits(1.5) : nan_bits(0xA);
    for (auto &x : bv)
      x = gen() % 8 == 0 ? bits(-2.0) : nan_bits(0xB);
    std::vector<std::uint64_t> want;
    want.reserve(n * p * q);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < p; ++j)
        for (std::size_t k = 0; k < q; ++k) {
          const std::uint64_t x = av[i * p + j], y = bv[i * q + k];
          want.push_back(y != bits(-2.0) ? y | quiet : x != bits(1.5) ? x | quiet : bits(-3.0));
        }
    auto a = matrix::numeric_bits(s.n, s.p, av);
    auto b = matrix::numeric_bits(s.n, s.q, bv);
    for (std::size_t misalign : {0u, 8u}) {
      SCOPED_TRACE(misalign);
      host.set_result_misalignment(misalign);
      const auto r = call("HDIR", {&a, &b});
      ASSERT_EQ(r.status, RC_OK);
      EXPECT_TRUE(bits_of(r.result) == want); // not EXPECT_EQ: no megabyte dumps
      expect_clean_host();
      host.release_results();
    }
  }
}

// A result large enough to bypass the cache, at both alignments the host may
// hand out, must hold every product in its place.
TEST_F(hdir_test, LargeResultsAtEitherAlignmentHoldEveryProduct) {
  const std::int32_t n = 300, p = 33, q = 65; // 5 MB, odd q: pairs straddle
  std::vector<double> av(std::size_t(n * p)), bv(std::size_t(n * q));
  for (std::size_t i = 0; i < av.size(); ++i)
    av[i] = double(i % 97) - 40.25;
  for (std::size_t i = 0; i < bv.size(); ++i)
    bv[i] = double(i % 89) * 0.5 + 1;
  auto a = num(n, p, av);
  auto b = num(n, q, bv);
  for (std::size_t misalign : {0u, 8u}) {
    SCOPED_TRACE(misalign);
    host.set_result_misalignment(misalign);
    const auto r = call("HDIR", {&a, &b});
    ASSERT_EQ(r.status, RC_OK);
    const auto got = values_of(r.result);
    std::size_t bad = 0;
    for (std::size_t i = 0; i < std::size_t(n); ++i)
      for (std::size_t j = 0; j < std::size_t(p); ++j)
        for (std::size_t k = 0; k < std::size_t(q); ++k)
          bad += got[(i * p + j) * q + k] != av[i * p + j] * bv[i * q + k];
    EXPECT_EQ(bad, 0u);
    expect_clean_host();
    host.release_results();
  }
}

} // namespace
} // namespace tests
