// Result storage at any alignment: the host owns it and promises none, not
// even 8 bytes. HDIR, DESIGN, DESIGNF and BLOCK must fill it bit for bit and
// write nothing beside it, for small results and for results large enough to
// be streamed (4 MiB and more), with every offset from a 16-byte boundary
// that matters: 0, 4, 8, 12 and odd ones.
#include "tests/support/fixture.hpp"

#include <random>

namespace tests {
namespace {

// Offsets from a 16-byte boundary: none, odd, and every word offset.
constexpr std::size_t misalignments[] = {0, 1, 3, 4, 8, 12, 15};

// More values than this are streamed: 4 MiB of doubles.
constexpr std::int32_t streamed_values = 524288;

class alignment_test : public module_test {
protected:
  // Calls `name` at every misalignment; the result must be `want`, bit for bit.
  void expect_everywhere(const char *name, std::vector<matrix *> args,
                         const std::vector<std::uint64_t> &want) {
    for (std::size_t misalign : misalignments) {
      SCOPED_TRACE("misaligned by " + std::to_string(misalign));
      host.set_result_misalignment(misalign);
      const auto r = call(name, args);
      ASSERT_EQ(r.status, RC_OK);
      ASSERT_NE(r.result, nullptr);
      EXPECT_EQ(std::uintptr_t(r.result->payload) % 16, misalign);
      EXPECT_TRUE(bits_of(r.result) == want); // not EXPECT_EQ: no megabyte dumps
      expect_clean_host();
      host.release_results();
    }
  }
};

std::vector<double> numbers(std::size_t n, std::mt19937_64 &gen) {
  std::vector<double> v(n);
  for (double &x : v)
    x = double(std::int64_t(gen() % 2001) - 1000) / 64;
  return v;
}

// Every path through HDIR: p = q = 1, q = 1, p = 1, even and odd q.
TEST_F(alignment_test, HdirProductsAtAnyAlignment) {
  struct row {
    const char *name;
    std::int32_t n, p, q;
  };
  const row rows[] = {
      {"p = q = 1", 37, 1, 1},
      {"q = 1, odd p", 9, 7, 1},
      {"q = 1, even p", 9, 16, 1},
      {"p = 1, odd q", 9, 1, 7},
      {"even q", 5, 3, 10},
      {"odd q", 5, 4, 9},
      {"p = q = 1, streamed", streamed_values + 3, 1, 1},
      {"q = 1, streamed", streamed_values / 15 + 1, 15, 1},
      {"p = 1, streamed", streamed_values / 15 + 1, 1, 15},
      {"even q, streamed", streamed_values / 288 + 1, 16, 18},
      {"odd q, streamed", streamed_values / 195 + 1, 15, 13},
  };
  std::mt19937_64 gen(12);
  for (const row &t : rows) {
    SCOPED_TRACE(t.name);
    const std::size_t n = std::size_t(t.n), p = std::size_t(t.p), q = std::size_t(t.q);
    const auto av = numbers(n * p, gen), bv = numbers(n * q, gen);
    std::vector<std::uint64_t> want;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < p; ++j)
        for (std::size_t k = 0; k < q; ++k)
          want.push_back(bits(av[i * p + j] * bv[i * q + k])); // exact: small numerators
    auto a = num(t.n, t.p, av);
    auto b = num(t.n, t.q, bv);
    expect_everywhere("HDIR", {&a, &b}, want);
  }
}

// DESIGN and DESIGNF rows, short ones and ones longer than a cache line.
TEST_F(alignment_test, DesignRowsAtAnyAlignment) {
  struct row {
    std::int32_t n;
    int levels;
  };
  const row rows[] = {{25, 3}, {300, 100}, {streamed_values / 16 + 1, 17}};
  std::mt19937_64 gen(13);
  for (const row &t : rows) {
    SCOPED_TRACE(std::to_string(t.n) + " rows, " + std::to_string(t.levels) + " levels");
    std::vector<double> v(std::size_t(t.n));
    for (std::size_t i = 0; i < v.size(); ++i) // every level present
      v[i] = double(i < std::size_t(t.levels) ? i : gen() % unsigned(t.levels)) * 2.5 - 9;
    auto m = column(v);
    for (const auto &[function, full_rank] : design_functions) {
      SCOPED_TRACE(function);
      std::vector<std::uint64_t> want;
      for (double x : design_values(v, full_rank))
        want.push_back(bits(x));
      expect_everywhere(function, {&m}, want);
    }
  }
}

// Blocks of odd and even widths, with any bits (NaN payloads, -0.0).
TEST_F(alignment_test, BlockCopiesAtAnyAlignment) {
  struct shape {
    std::int32_t rows, cols;
  };
  const std::vector<std::vector<shape>> lists = {
      {{3, 5}, {2, 2}, {4, 1}, {1, 3}}, {{700, 301}, {1, 1}, {300, 450}}, // 1001 x 752: streamed
  };
  std::mt19937_64 gen(14);
  for (const auto &list : lists) {
    std::vector<matrix> blocks;
    for (const shape &s : list) {
      std::vector<std::uint64_t> v(std::size_t(s.rows) * std::size_t(s.cols));
      for (auto &x : v)
        x = gen() % 8 == 0 ? 0x7FF0000000000001ull + gen() % 1000 : gen();
      v[0] = bits(-0.0);
      blocks.push_back(matrix::numeric_bits(s.rows, s.cols, v));
    }
    const std::vector<matrix *> args = pointers(blocks);
    const tests::reference::block_result want = tests::reference::block_of(args);
    SCOPED_TRACE(std::to_string(want.rows) + " x " + std::to_string(want.cols));
    expect_everywhere("BLOCK", args, want.bits);
  }
}

} // namespace
} // namespace tests
