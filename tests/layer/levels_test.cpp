// A column's levels and codes (hosts/layer/levels.hpp) held to the module
// itself: expanded to indicators, the codes are DESIGN's and DESIGNF's
// results bit for bit, and each level's first row is the first row coded
// with it, on every kind of column and on random ones, with few levels (the
// level table) and many (the hash and the sort of the levels).
#include "hosts/layer/levels.hpp"
#include "tests/support/fixture.hpp"

#include "ordering/level_keys.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

namespace tests {
namespace {

using hosts::layer::column_levels;
using hosts::layer::levels_of;

std::uint64_t nan_bits(std::uint64_t payload, bool negative = false) {
  return (negative ? 0xFFF0000000000000ull : 0x7FF0000000000000ull) | payload;
}

matrix bits_column(const std::vector<std::uint64_t> &bits) {
  return matrix::numeric_bits(std::int32_t(bits.size()), 1, bits);
}

// Values of one width, given back to back.
matrix text_column(std::int32_t width, const std::vector<std::string> &values) {
  std::string bytes;
  for (const std::string &v : values)
    bytes += v;
  return matrix::character(std::int32_t(values.size()), 1, width, bytes);
}

// Each value padded with blanks to `width`.
std::vector<std::string> padded(std::size_t width, std::vector<std::string> values) {
  for (std::string &v : values)
    v.resize(width, ' ');
  return values;
}

class levels_test : public module_test {
protected:
  // The codes of m against DESIGN and DESIGNF of m.
  void expect_as_module(matrix &m, const std::string &name) {
    SCOPED_TRACE(name);
    const hosts::layer::levels_result got = levels_of(m);
    ASSERT_EQ(got.status, RC_OK);
    const column_levels &l = got.levels;
    ASSERT_EQ(l.codes.size(), std::size_t(m.rows()));
    // Each level's first row: the first coded with it.
    std::vector<std::int32_t> first(l.first.size(), -1);
    for (std::size_t i = 0; i < l.codes.size(); ++i) {
      ASSERT_GE(l.codes[i], 0);
      ASSERT_LT(std::size_t(l.codes[i]), l.first.size());
      if (first[std::size_t(l.codes[i])] < 0)
        first[std::size_t(l.codes[i])] = std::int32_t(i);
    }
    EXPECT_EQ(first, l.first);
    for (const auto &[function, full_rank] : design_functions) {
      SCOPED_TRACE(function);
      expect_design(call(function, {&m}), tests::reference::design_of_codes(l, full_rank));
      host.release_results();
    }
  }
};

TEST_F(levels_test, NumbersOfEveryKindAreTheModulesLevels) {
  const std::uint64_t one = bits(1.0), two = bits(2.0), minus_zero = bits(-0.0), zero = bits(0.0);
  const std::uint64_t plus_inf = bits(inf), minus_inf = bits(-inf);
  const std::uint64_t largest = bits(1.7976931348623157e308), smallest = 1; // a subnormal
  const std::uint64_t quiet = nan_bits(0x8000000000000ull), signalling = nan_bits(1);
  const std::uint64_t payload = nan_bits(0x4000000000123ull),
                      negative = nan_bits(0x8000000000000ull, true);
  struct row {
    const char *name;
    std::vector<std::uint64_t> bits;
  };
  const row rows[] = {
      {"3 1 3 2 1", {bits(3.0), one, bits(3.0), two, one}},
      {"NaN payloads and signs are one level, first",
       {one, payload, two, quiet, negative, signalling, one, negative}},
      {"-0.0 and +0.0 are one level", {minus_zero, zero, one, zero, minus_zero}},
      {"+0.0 before -0.0", {zero, minus_zero}},
      {"infinities and the extremes",
       {plus_inf, largest, minus_inf, smallest, bits(-1.7976931348623157e308),
        smallest | 0x8000000000000000ull, plus_inf, zero}},
      {"everything at once",
       {negative, plus_inf, minus_zero, one, minus_inf, quiet, zero, signalling, two, payload}},
      {"one level", std::vector<std::uint64_t>(40, bits(7.5))},
      {"one level of NaNs of many payloads",
       {quiet, payload, negative, signalling, quiet, nan_bits(77), nan_bits(78, true)}},
      {"one row", {two}},
      {"no rows", {}},
  };
  for (const row &r : rows) {
    auto m = bits_column(r.bits);
    expect_as_module(m, r.name);
    // Rows enough for the larger tables and for the hash: the same values
    // among others.
    for (int others : {40, 600, 1200}) {
      std::vector<std::uint64_t> more = r.bits;
      for (int j = 0; j < others; ++j)
        more.push_back(bits(double((j * 37) % others) / 4));
      auto big = bits_column(more);
      expect_as_module(big, std::string(r.name) + ", with " + std::to_string(others) + " more");
    }
  }
  expect_clean_host();
}

// NaNs of more payloads than the table holds as keys of their own, among
// many levels: one level still.
TEST_F(levels_test, ManyNaNPayloadsAmongManyLevels) {
  std::vector<std::uint64_t> v;
  for (int i = 0; i < 4000; ++i)
    v.push_back(i % 3 == 0 ? nan_bits(std::uint64_t(i) + 1, i % 2 == 0) : bits(double(i % 1500)));
  auto m = bits_column(v);
  expect_as_module(m, "4000 rows");
  expect_clean_host();
}

TEST_F(levels_test, TextOfEveryWidthIsTheModulesLevels) {
  // Trailing blanks, NULs and tabs, bytes above 0x7F, capitals before small
  // letters, and values that differ only in their last byte.
  const std::vector<std::string> kinds = {
      "a", std::string("a\0", 2), "a\t", "", "b", "\xff", "A", "ab", " a", std::string(1, '\0')};
  for (std::size_t width :
       {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 63, 64, 65, 130}) {
    std::vector<std::string> values;
    for (const std::string &k : kinds)
      if (k.size() <= width)
        values.push_back(k);
    std::string last(width, 'q');
    values.push_back(last);
    last.back() = 'r';
    values.push_back(last);
    last.back() = '\0';
    values.push_back(last);
    values = padded(width, values);
    std::vector<std::string> column;
    for (std::size_t i = 0; i < 3 * values.size(); ++i)
      column.push_back(values[(i * 7 + i / 5) % values.size()]);
    auto m = text_column(std::int32_t(width), column);
    expect_as_module(m, "width " + std::to_string(width));
    // Among more levels than the table holds.
    for (int j = 0; j < 1100 && width >= 2; ++j) {
      std::string s(width, ' ');
      s[0] = char('c' + j % 20);
      s[1] = char(' ' + j / 20);
      column.push_back(s);
    }
    auto many = text_column(std::int32_t(width), column);
    expect_as_module(many, "width " + std::to_string(width) + ", with many levels");
  }
  expect_clean_host();
}

TEST_F(levels_test, DegenerateTextColumns) {
  struct row {
    const char *name;
    std::int32_t width;
    std::vector<std::string> values;
  };
  const row rows[] = {
      {"no rows", 3, {}},
      {"width 0", 0, {"", "", ""}},
      {"one level", 5, padded(5, std::vector<std::string>(30, "abc"))},
      {"one row", 9, padded(9, {"x"})},
      {"blanks and NULs", 2, {"  ", std::string(2, '\0'), "  ", std::string(" \0", 2)}},
  };
  for (const row &r : rows) {
    auto m = text_column(r.width, r.values);
    expect_as_module(m, r.name);
  }
  expect_clean_host();
}

// Wide values whose digests agree, among enough levels that the hash codes
// them: told apart by their bytes (the construction of the module's test of
// the same, design_test.cpp).
TEST_F(levels_test, WideValuesOfOneDigestAmongManyLevels) {
  std::uint32_t key_words[2];
  const __m128i key = zolides::detail::first_key(0);
  std::memcpy(key_words, &key, sizeof key_words);
  for (std::size_t width : {std::size_t(24), std::size_t(40), std::size_t(100)}) {
    std::string base(width, 'k');
    const std::uint32_t words[2] = {key_words[0], key_words[1] ^ 1u};
    std::memcpy(base.data(), words, sizeof words);
    std::string lower = base;
    lower[0] = char(lower[0] ^ 1);
    ASSERT_EQ(
        zolides::wide_value_key(reinterpret_cast<const unsigned char *>(base.data()), int(width)),
        zolides::wide_value_key(reinterpret_cast<const unsigned char *>(lower.data()), int(width)))
        << "the values no longer share a digest: the test no longer reaches the bytes";
    std::vector<std::string> column;
    for (int j = 0; j < 3600; ++j) {
      std::string s(width, 'm');
      std::memcpy(s.data() + 8, &j, sizeof j);
      column.push_back(j % 3 == 0 ? base : j % 3 == 1 ? lower : s);
    }
    auto m = text_column(std::int32_t(width), column);
    expect_as_module(m, "width " + std::to_string(width));
  }
  expect_clean_host();
}

TEST_F(levels_test, AllDistinct) {
  std::vector<double> v(1500);
  std::iota(v.begin(), v.end(), -700.0);
  std::shuffle(v.begin(), v.end(), std::mt19937(5));
  auto m = column(v);
  expect_as_module(m, "1500 numbers");
  std::vector<std::string> text;
  for (int i = 0; i < 1300; ++i)
    text.push_back(std::to_string(i * 7919 % 1300) + "       ");
  for (std::string &s : text)
    s.resize(8, ' ');
  auto c = text_column(8, text);
  expect_as_module(c, "1300 values of 8 bytes");
  expect_clean_host();
}

// Random columns of every level count around the table's sizes and beyond,
// numbers drawn from values of every kind and text of random widths.
TEST_F(levels_test, RandomColumnsAreTheModulesLevels) {
  const std::uint64_t specials[] = {
      bits(-0.0),          bits(0.0),    bits(inf),
      bits(-inf),          nan_bits(1),  nan_bits(0x8000000000000ull, true),
      nan_bits(123456789), bits(1e-310), bits(-1e308)};
  std::mt19937_64 gen(2024);
  for (int levels : {1, 2, 3, 15, 16, 17, 127, 128, 129, 255, 256, 1024, 1025, 1100, 2000}) {
    for (int seed = 0; seed < 3; ++seed) {
      const std::size_t rows = std::size_t(levels) + gen() % (2 * std::size_t(levels) + 20);
      std::vector<std::uint64_t> pool;
      for (int j = 0; j < levels; ++j)
        pool.push_back(j < int(std::size(specials)) && seed == 1 ? specials[j]
                       : seed == 2                               ? gen()
                                   : bits(double(std::int64_t(gen() % 100000)) - 50000));
      std::vector<std::uint64_t> v;
      for (std::size_t i = 0; i < rows; ++i)
        v.push_back(pool[i < pool.size() ? i : gen() % pool.size()]);
      std::shuffle(v.begin(), v.end(), gen);
      auto m = bits_column(v);
      expect_as_module(m, std::to_string(levels) + " numeric levels, seed " + std::to_string(seed));

      const std::size_t width = 1 + gen() % 40;
      static const char alphabet[] = {' ', 'a', 'b', '\t', '\xff', '\0', 'A', 'z'};
      std::vector<std::string> texts;
      for (int j = 0; j < levels; ++j) {
        std::string s(width, ' ');
        for (char &ch : s)
          ch = alphabet[gen() % sizeof alphabet];
        texts.push_back(s);
      }
      std::vector<std::string> t;
      for (std::size_t i = 0; i < rows; ++i)
        t.push_back(texts[gen() % texts.size()]);
      auto c = text_column(std::int32_t(width), t);
      expect_as_module(c, std::to_string(levels) + " text levels of width " +
                              std::to_string(width) + ", seed " + std::to_string(seed));
    }
  }
  expect_clean_host();
}

TEST_F(levels_test, RecordsAndSpansGiveOneAnswer) {
  const std::vector<double> v = {2.5, -1, 2.5, nan_q, 0, -0.0};
  const column_levels from_span = hosts::layer::numeric_levels(v);
  auto m = column(v);
  EXPECT_EQ(from_span.codes, levels_of(m).levels.codes);
  EXPECT_EQ(from_span.first, levels_of(m).levels.first);
  EXPECT_EQ(from_span.codes, (std::vector<std::int32_t>{3, 1, 3, 0, 2, 2}));
  EXPECT_EQ(from_span.first, (std::vector<std::int32_t>{3, 1, 4, 0}));
  // Any type code but 'c' is numbers, as the module reads it.
  m.set_type_code('x');
  EXPECT_EQ(levels_of(m).levels.codes, from_span.codes);

  const std::string bytes = "b a b c ";
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
  const column_levels text = hosts::layer::character_levels({data, bytes.size()}, 4, 2);
  EXPECT_EQ(text.codes, (std::vector<std::int32_t>{1, 0, 1, 2}));
  EXPECT_EQ(text.first, (std::vector<std::int32_t>{1, 0, 3}));
  auto c = matrix::character(4, 1, 2, bytes);
  EXPECT_EQ(levels_of(c).levels.codes, text.codes);
  EXPECT_THROW(hosts::layer::character_levels({data, bytes.size()}, 3, 2), std::invalid_argument);
}

TEST_F(levels_test, NotOneColumnIsTheModulesStatus) {
  std::vector<matrix> cases = {num(1, 3, {1, 2, 3}), num(2, 0, {}),
                               matrix::character(1, 2, 1, "ab"), num(0, 2, {})};
  for (matrix &m : cases) {
    const hosts::layer::levels_result got = levels_of(m);
    EXPECT_EQ(got.status, RC_NONCONFORM);
    EXPECT_TRUE(got.levels.codes.empty() && got.levels.first.empty());
    EXPECT_EQ(call("DESIGN", {&m}).status, RC_NONCONFORM);
  }
  expect_clean_host();
}

} // namespace
} // namespace tests
