// DESIGN and DESIGNF through the host: results, check order, scratch
// discipline and the order of service calls.
#include "tests/support/fixture.hpp"

#include "hosts/layer/lean_host.hpp"
#include "ordering/level_table.hpp"

#include <algorithm>
#include <random>

namespace tests {
namespace {

class design_test : public module_test {
protected:
  // DESIGN and DESIGNF of m as the reference has them, at both result
  // alignments, the streamed ones included.
  void expect_as_reference(matrix &m, const std::string &name) {
    for (std::size_t misalign : {0u, 8u}) {
      host.set_result_misalignment(misalign);
      for (const auto &[function, full_rank] : tests::reference::design_functions) {
        SCOPED_TRACE(name + ", " + function + ", result at +" + std::to_string(misalign));
        expect_design(call(function, {&m}), tests::reference::design_of(m, full_rank));
        host.release_results();
      }
    }
    host.set_result_misalignment(0);
  }
};

struct expectation {
  const char *name;
  std::vector<double> rows; // the whole result, row-major
  std::int32_t cols;
};

void expect_result(const hosts::layer::call_result &r, std::int32_t n, const expectation &e) {
  ASSERT_EQ(r.status, RC_OK) << e.name;
  ASSERT_NE(r.result, nullptr) << e.name;
  EXPECT_EQ(r.result->rows, n) << e.name;
  EXPECT_EQ(r.result->cols, e.cols) << e.name;
  EXPECT_EQ(values_of(r.result), e.rows) << e.name;
}

TEST_F(design_test, NumericVectorsGiveIndicatorAndFullRankColumns) {
  struct row {
    const char *name;
    std::vector<double> v;
    expectation design, designf;
  };
  const std::vector<row> rows = {
      {"(3, 1, 3, 2, 1)",
       {3, 1, 3, 2, 1},
       {"DESIGN", {0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}, 3},
       {"DESIGNF", {-1, -1, 1, 0, -1, -1, 0, 1, 1, 0}, 2}},
      {"(1, NaN, 2): the NaN level first",
       {1, nan_q, 2},
       {"DESIGN", {0, 1, 0, 1, 0, 0, 0, 0, 1}, 3},
       {"DESIGNF", {0, 1, 1, 0, -1, -1}, 2}},
      {"-0 and +0 are one level",
       {0.0, -0.0, 5, -0.0},
       {"DESIGN", {1, 0, 1, 0, 0, 1, 1, 0}, 2},
       {"DESIGNF", {1, 1, -1, 1}, 1}},
      {"NaNs of any sign and payload are one level",
       {-nan_q, 7, std::bit_cast<double>(0x7FF0000000000001ull), -inf},
       {"DESIGN", {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0}, 3},
       {"DESIGNF", {1, 0, -1, -1, 1, 0, 0, 1}, 2}},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(t.name);
    auto v = column(t.v);
    expect_result(call("DESIGN", {&v}), std::int32_t(t.v.size()), t.design);
    expect_result(call("DESIGNF", {&v}), std::int32_t(t.v.size()), t.designf);
    expect_clean_host();
  }
}

TEST_F(design_test, CharacterLevelsFollowUnsignedBytesWithBlankPadding) {
  auto v = char_column(2, {"b", "a", "b"});
  expect_result(call("DESIGN", {&v}), 3, {"b a b", {0, 1, 1, 0, 0, 1}, 2});
  expect_result(call("DESIGNF", {&v}), 3, {"b a b", {-1, 1, -1}, 1});

  auto w = char_column(3, {"a", "A", " a", "\xe9", "a  "});
  // order: " a" < "A" < "a" (= "a  ") < "\xe9"
  expect_result(call("DESIGN", {&w}), 5,
                {"mixed", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}, 4});
  EXPECT_EQ(host.count_calls(service::check_numeric), 0u) << "character values are not checked";
  expect_clean_host();
}

TEST_F(design_test, DegenerateVectors) {
  struct row {
    const char *name;
    std::vector<double> v;
    const char *function;
    bool result_requested;
    std::vector<double> values;
  };
  const std::vector<row> rows = {
      {"all equal, DESIGN", {4, 4, 4}, "DESIGN", true, {1, 1, 1}},
      {"all equal, DESIGNF", {4, 4, 4}, "DESIGNF", false, {}},
      {"one row, DESIGN", {9}, "DESIGN", true, {1}},
      {"one row, DESIGNF", {9}, "DESIGNF", false, {}},
      {"no rows, DESIGN", {}, "DESIGN", false, {}},
      {"no rows, DESIGNF", {}, "DESIGNF", false, {}},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(t.name);
    next_case();
    auto v = column(t.v);
    const auto r = call(t.function, {&v});
    EXPECT_EQ(r.status, RC_OK);
    EXPECT_EQ(host.count_calls(service::alloc_result), t.result_requested ? 1u : 0u);
    if (t.result_requested) {
      EXPECT_EQ(values_of(r.result), t.values);
    }
    EXPECT_EQ(host.count_calls(service::alloc_scratch), 1u);
    EXPECT_EQ(host.calls()[1].args[1], std::int64_t(4 * t.v.size())) << "4 bytes a row";
    expect_clean_host();
  }
}

TEST_F(design_test, ChecksAndServiceCallsComeInOrder) {
  using S = service;
  struct row {
    const char *name;
    matrix v;
    service fail_service;
    int fail_nth;
    std::int32_t status;
    std::vector<service> services;
  };
  std::vector<row> rows;
  rows.push_back({"row vector", num(1, 3, {1, 2, 3}), S::alloc, 0, RC_NONCONFORM, {}});
  rows.push_back(
      {"character row vector", matrix::character(1, 3, 1, "abc"), S::alloc, 0, RC_NONCONFORM, {}});
  rows.push_back({"no columns", num(3, 0, {}), S::alloc, 0, RC_NONCONFORM, {}});
  rows.push_back({"refused", column({1, 2}), S::check_numeric, 1, RC_REFUSED, {S::check_numeric}});
  rows.push_back({"no scratch",
                  column({1, 2}),
                  S::alloc_scratch,
                  1,
                  RC_NO_MEMORY,
                  {S::check_numeric, S::alloc_scratch}});
  rows.push_back({"no result",
                  column({1, 2}),
                  S::alloc_result,
                  1,
                  RC_NO_MEMORY,
                  {S::check_numeric, S::alloc_scratch, S::alloc_result, S::free_scratch}});
  rows.push_back({"character, no result",
                  char_column(1, {"a", "b"}),
                  S::alloc_result,
                  1,
                  RC_NO_MEMORY,
                  {S::alloc_scratch, S::alloc_result, S::free_scratch}});
  rows.push_back({"fine",
                  column({1, 2}),
                  S::alloc,
                  0,
                  RC_OK,
                  {S::check_numeric, S::alloc_scratch, S::alloc_result, S::free_scratch}});
  for (row &t : rows) {
    for (const auto &[function, full_rank] : design_functions) {
      SCOPED_TRACE(std::string(t.name) + ", " + function);
      next_case();
      if (t.fail_nth)
        host.fail(t.fail_service, t.fail_nth);
      const auto r = call(function, {&t.v});
      EXPECT_EQ(r.status, t.status);
      EXPECT_EQ(service_sequence(), t.services);
      if (r.result != nullptr && t.status != RC_OK) {
        EXPECT_TRUE(untouched(r.result));
      }
      expect_clean_host();
      // The scratch request passes a pointer that is null on entry; the
      // release passes the same pointer's address.
      const auto &calls = host.calls();
      auto scratch = std::find_if(calls.begin(), calls.end(),
                                  [](const auto &c) { return c.which == S::alloc_scratch; });
      auto release = std::find_if(calls.begin(), calls.end(),
                                  [](const auto &c) { return c.which == S::free_scratch; });
      if (scratch != calls.end() && release != calls.end()) {
        EXPECT_EQ(scratch->args[0], release->args[0]);
      }
    }
  }
}

TEST_F(design_test, AnyTypeCodeButCharacterTakesTheNumericPath) {
  auto v = column({2, 1, 2});
  v.set_type_code('x');
  const auto r = call("DESIGN", {&v});
  EXPECT_EQ(r.status, RC_OK);
  EXPECT_EQ(host.count_calls(service::check_numeric), 1u);
  EXPECT_EQ(values_of(r.result), (std::vector<double>{0, 1, 1, 0, 0, 1}));
}

// Random vectors, large enough for the streaming path too, at either result
// alignment, against the reference.
TEST_F(design_test, RandomVectorsMatchAReferenceAtEveryLevelCount) {
  std::mt19937 gen(99);
  struct row {
    std::size_t n;
    int levels;
  };
  const row rows[] = {{50, 1}, {200, 2}, {1000, 7}, {3000, 300}, {40000, 16}, {700, 700}};
  for (const row &t : rows) {
    for (std::size_t misalign : {0u, 8u}) {
      SCOPED_TRACE(std::to_string(t.n) + " rows, " + std::to_string(t.levels) + " levels");
      host.set_result_misalignment(misalign);
      std::vector<double> v(t.n);
      for (double &x : v) {
        const int u = int(gen() % unsigned(t.levels));
        x = u == 0 && t.levels > 3 ? nan_q : double(u) * 0.75 - 3;
      }
      auto m = column(v);
      for (const auto &[function, full_rank] : design_functions) {
        const auto r = call(function, {&m});
        ASSERT_EQ(r.status, RC_OK);
        const auto want = design_values(v, full_rank);
        if (want.empty()) {
          EXPECT_EQ(r.result, nullptr);
        } else {
          ASSERT_NE(r.result, nullptr);
          EXPECT_TRUE(values_of(r.result) == want);
        }
        expect_clean_host();
        host.release_results();
      }
    }
  }
}

TEST_F(design_test, WideCharacterValuesMatchTheReference) {
  std::mt19937 gen(5);
  const std::int32_t width = 9, n = 5000;
  std::vector<std::string> pool = {"",     "a",   "ab",       "a b",     "zz",
                                   "\xff", "a\t", "abcdefgh", "abcdefgi"};
  std::string bytes;
  for (std::int32_t i = 0; i < n; ++i) {
    std::string s = pool[gen() % pool.size()];
    s.resize(std::size_t(width), ' ');
    bytes += s;
  }
  auto m = matrix::character(n, 1, width, bytes);
  for (const auto &[function, full_rank] : design_functions) {
    const auto r = call(function, {&m});
    ASSERT_EQ(r.status, RC_OK);
    EXPECT_TRUE(values_of(r.result) == tests::reference::design_of(m, full_rank).values);
  }
  expect_clean_host();
}

// The vectors around the point where the level table fills, at which DESIGN
// changes from numbering the rows in one pass to sorting them all: both ways
// give the same result. `capacity` values fill the table exactly.
constexpr int capacity = zolides::level_table::capacity;

std::vector<double> numbers_with_levels(int levels, std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<double> v;
  for (int j = 0; j < levels; ++j) // every level at least once
    v.push_back(double(j) * 0.5 - 40);
  while (v.size() < n)
    v.push_back(double(int(gen() % unsigned(levels))) * 0.5 - 40);
  std::shuffle(v.begin(), v.end(), gen);
  return v;
}

TEST_F(design_test, NumericVectorsAroundTheTablesCapacityMatchTheReference) {
  struct row {
    std::string name;
    std::vector<double> v;
  };
  std::vector<row> rows;
  for (int levels : {capacity - 1, capacity, capacity + 1})
    rows.push_back({std::to_string(levels) + " levels", numbers_with_levels(levels, 3000, 7)});
  {
    // The value that overfills the table comes last, after every other row
    // has been numbered.
    std::vector<double> v = numbers_with_levels(capacity, 2000, 8);
    v.push_back(1e300);
    rows.push_back({"the value over the capacity last", v});
  }
  {
    // NaNs of many payloads and both zeros: one level each, though the table
    // holds every bit pattern it meets.
    std::vector<double> v = numbers_with_levels(capacity - 8, 2000, 9);
    for (std::uint64_t payload = 1; payload < 6; ++payload) {
      v.push_back(std::bit_cast<double>(0x7FF0000000000000ull | payload));
      v.push_back(std::bit_cast<double>(0xFFF8000000000000ull | payload));
    }
    v.push_back(-0.0);
    v.push_back(0.0);
    v.push_back(-0.0);
    v.push_back(nan_q);
    std::shuffle(v.begin(), v.end(), std::mt19937(10));
    rows.push_back({"NaN payloads and -0.0 near the capacity", v});
  }
  {
    std::vector<double> v = numbers_with_levels(capacity - 2, 1500, 11);
    for (int j = 0; j < 40; ++j)
      v.push_back(std::bit_cast<double>(0x7FF4000000000000ull | std::uint64_t(j + 1)));
    v.push_back(-0.0);
    rows.push_back({"NaN payloads past the capacity, levels below it", v});
  }
  rows.push_back({"-0.0 before +0.0, NaN before numbers", {-0.0, 3, nan_q, 0.0, -nan_q, 3, -0.0}});
  for (const row &t : rows) {
    auto m = column(t.v);
    const std::vector<double> want[] = {design_values(t.v, false), design_values(t.v, true)};
    for (std::size_t misalign : {0u, 8u}) {
      SCOPED_TRACE(t.name + ", " + std::to_string(t.v.size()) + " rows, result at +" +
                   std::to_string(misalign));
      host.set_result_misalignment(misalign);
      for (const auto &[function, full_rank] : design_functions) {
        const auto r = call(function, {&m});
        ASSERT_EQ(r.status, RC_OK);
        ASSERT_NE(r.result, nullptr);
        EXPECT_TRUE(values_of(r.result) == want[full_rank]);
        expect_clean_host();
        host.release_results();
      }
    }
  }
}

// Distinct values of one width, 0x00 and 0xFF bytes among them, values that
// differ only in their trailing bytes, around the table's capacity.
std::vector<std::string> char_levels(int levels, std::size_t width) {
  std::vector<std::string> v;
  for (int j = 0; j < levels; ++j) {
    std::string s(width, ' ');
    s[0] = char(j % 3 == 0 ? 0x00 : (j % 3 == 1 ? 0xFF : 'a'));
    s[width - 1] = char(j / 3 % 2 == 0 ? ' ' : (width > 1 ? 0x00 : 0xFF));
    if (width > 2)
      s[width / 2] = char(j / 6);
    if (width == 1)
      s[0] = char(j);
    v.push_back(s);
  }
  return v;
}

TEST_F(design_test, CharacterVectorsAroundTheTablesCapacityMatchTheReference) {
  struct row {
    std::string name;
    std::size_t width;
    std::vector<std::string> values;
  };
  std::vector<row> rows;
  for (std::size_t width : {3u, 8u, 12u})
    for (int levels : {capacity - 1, capacity, capacity + 1})
      rows.push_back({"width " + std::to_string(width) + ", " + std::to_string(levels) + " levels",
                      width, char_levels(levels, width)});
  rows.push_back({"one byte, every value", 1, char_levels(256, 1)});
  using namespace std::string_literals;
  rows.push_back({"only trailing blanks and bytes below and above them differ",
                  4,
                  {"ab  "s, "ab \t"s, "ab\0 "s, "ab \xff"s, "ab\xff "s, "ab \0"s}});
  rows.push_back(
      {"digests of wide values, 0x00 and 0xFF in the last byte",
       17,
       {std::string(16, 'x') + '\0', std::string(16, 'x') + '\xff', std::string(16, 'x') + ' '}});
  for (const row &t : rows) {
    SCOPED_TRACE(t.name);
    std::mt19937 gen(3);
    std::vector<std::string> v = t.values;
    while (v.size() < 4 * t.values.size())
      v.push_back(t.values[gen() % t.values.size()]);
    std::shuffle(v.begin(), v.end(), gen);
    std::string bytes;
    for (const std::string &x : v)
      bytes += x;
    auto m = matrix::character(std::int32_t(v.size()), 1, std::int32_t(t.width), bytes);
    for (const auto &[function, full_rank] : design_functions) {
      const auto r = call(function, {&m});
      ASSERT_EQ(r.status, RC_OK);
      ASSERT_NE(r.result, nullptr);
      EXPECT_TRUE(values_of(r.result) == tests::reference::design_of(m, full_rank).values);
      expect_clean_host();
      host.release_results();
    }
  }
}

// ------------------------------------------------ the table's fast paths
// Each against the reference, which knows nothing of keys, table sizes or
// one-level columns.

// Keys of five to seven bytes are made of two four-byte words: a difference
// past the fourth byte is a difference.
TEST_F(design_test, ValuesOfFiveToSevenBytesDifferingAfterTheFourth) {
  auto v = char_column(5, {"aaaab", "aaaac"});
  expect_result(call("DESIGN", {&v}), 2, {"aaaab aaaac", {1, 0, 0, 1}, 2});
  for (std::int32_t width : {5, 6, 7})
    for (std::int32_t at = 4; at < width; ++at) {
      std::string a(std::size_t(width), 'a'), b = a;
      b[std::size_t(at)] = 'b';
      auto m = matrix::character(3, 1, width, a + b + a);
      expect_result(call("DESIGN", {&m}), 3,
                    {"differ at one byte past the fourth", {1, 0, 0, 1, 1, 0}, 2});
    }
  expect_clean_host();
}

// The NaN payloads whose bits have the plain NaN's home slot in a table of
// 2^bits slots.
std::vector<std::uint64_t> nans_at_home_of_the_plain_nan(int bits) {
  using zolides::detail::home_slot;
  const std::uint64_t plain = tests::bits(nan_q);
  std::vector<std::uint64_t> found;
  for (std::uint64_t payload = 1; found.size() < 2; ++payload)
    if (home_slot(plain | payload, bits) == home_slot(plain, bits))
      found.push_back(plain | payload);
  return found;
}

// A NaN with a payload that shares the plain NaN's slot is the NaN level all
// the same, at every size of table: (nan(P), nan, 1) has two levels.
TEST_F(design_test, ANaNPayloadAtThePlainNaNsSlotIsTheNaNLevel) {
  using namespace zolides::detail;
  for (int bits : {small_slot_bits, level_slot_bits, full_slot_bits}) {
    for (std::uint64_t nan_bits : nans_at_home_of_the_plain_nan(bits)) {
      const double p = std::bit_cast<double>(nan_bits);
      for (bool payload_first : {true, false}) {
        SCOPED_TRACE("table of 2^" + std::to_string(bits) + " slots, payload " +
                     std::to_string(nan_bits & 0xFFFFFFFFFFFFull) +
                     (payload_first ? " first" : " second"));
        std::vector<double> v =
            payload_first ? std::vector<double>{p, nan_q, 1} : std::vector<double>{nan_q, p, 1};
        if (bits == small_slot_bits) {
          auto m = column(v);
          expect_result(call("DESIGN", {&m}), 3, {"DESIGN", {1, 0, 1, 0, 0, 1}, 2});
          expect_result(call("DESIGNF", {&m}), 3, {"DESIGNF", {1, 1, -1}, 1});
        }
        // Rows enough for the larger tables: other numbers after these.
        const int others = bits == level_slot_bits ? 40 : (bits == full_slot_bits ? 600 : 0);
        for (int j = 0; j < others; ++j)
          v.push_back(double(j) + 2);
        auto m = column(v);
        expect_as_reference(m, "with " + std::to_string(others) + " numbers after");
      }
    }
  }
  expect_clean_host();
}

// Widths 1 to 1100, around every step of the keys and of the comparison
// (four and eight bytes, the 16-byte lanes, the 64-byte step): values that
// differ only in their last byte, or only in one byte at a lane's edge, and
// columns of one value, which are one level.
TEST_F(design_test, EveryWidthToElevenHundredAgainstTheReference) {
  for (std::size_t width = 1; width <= 1100; ++width) {
    const std::string base(width, 'q');
    std::vector<std::string> values = {base};
    for (char last : {'\0', 'r', '\xff'}) {
      std::string s = base;
      s.back() = last;
      values.push_back(s);
    }
    for (std::size_t at : {std::size_t(15), std::size_t(16), std::size_t(63), std::size_t(64)})
      if (at + 1 < width) {
        std::string s = base;
        s[at] = 'p';
        values.push_back(s);
      }
    std::string bytes;
    for (int copy = 0; copy < 3; ++copy)
      for (std::size_t j = 0; j < values.size(); ++j)
        bytes += values[(j * 7 + std::size_t(copy)) % values.size()];
    auto m = matrix::character(std::int32_t(bytes.size() / width), 1, std::int32_t(width), bytes);
    auto one = matrix::character(40, 1, std::int32_t(width), [&] {
      std::string b;
      for (int i = 0; i < 40; ++i)
        b += base;
      return b;
    }());
    // One value throughout but the last row's last byte.
    std::string nearly;
    for (int i = 0; i < 39; ++i)
      nearly += base;
    nearly += values[2];
    auto almost = matrix::character(40, 1, std::int32_t(width), nearly);
    for (matrix *c : {&m, &one, &almost}) {
      for (const auto &[function, full_rank] : design_functions) {
        const tests::reference::design_result want = tests::reference::design_of(*c, full_rank);
        const auto r = call(function, {c});
        ASSERT_EQ(r.status, RC_OK) << "width " << width;
        if (want.cols <= 0) {
          ASSERT_EQ(r.result, nullptr) << "width " << width;
        } else {
          ASSERT_NE(r.result, nullptr) << "width " << width;
          ASSERT_TRUE(values_of(r.result) == want.values)
              << "width " << width << ", " << function << ", " << c->rows() << " rows";
        }
        host.release_results();
      }
    }
  }
  expect_clean_host();
}

// Values whose digests agree are still told apart by their bytes. The first
// block of a digest adds its first eight bytes and the product of its first
// two words, each xor its key word: with the first word its key's own (a
// product of zero) and the second its key's with the lowest bit flipped, the
// value one lower in its first word has a product of one and the same sum.
// Such pairs (differing in no other block), mixed with another value, at
// widths of two blocks, of four and of several steps.
TEST_F(design_test, WideValuesOfOneDigestAreToldApartByTheirBytes) {
  std::uint32_t key_words[2];
  const __m128i key = zolides::detail::first_key(0);
  std::memcpy(key_words, &key, sizeof key_words);
  ASSERT_EQ(key_words[0] % 2, 1u); // one lower: the lowest bit flipped
  for (std::size_t width : {std::size_t(24), std::size_t(32), std::size_t(40), std::size_t(64),
                            std::size_t(100), std::size_t(1000)}) {
    std::string base(width, 'k');
    const std::uint32_t words[2] = {key_words[0], key_words[1] ^ 1u};
    std::memcpy(base.data(), words, sizeof words);
    std::string lower = base;
    lower[0] = char(lower[0] ^ 1);
    const auto *x = reinterpret_cast<const unsigned char *>(base.data());
    const auto *y = reinterpret_cast<const unsigned char *>(lower.data());
    ASSERT_EQ(zolides::wide_value_key(x, int(width)), zolides::wide_value_key(y, int(width)))
        << "width " << width << ": the values no longer share a digest, so this test no longer "
        << "reaches the comparison of the bytes";
    const std::vector<std::string> values = {base, lower, std::string(width, 'z')};
    std::string bytes;
    for (std::size_t j = 0; j < 24; ++j)
      bytes += values[(j * 5 + j / 4) % values.size()];
    auto m = matrix::character(std::int32_t(bytes.size() / width), 1, std::int32_t(width), bytes);
    expect_as_reference(m, "width " + std::to_string(width));
  }
  expect_clean_host();
}

// From the middle table's capacity to past the largest's: the table grows
// from 128 keys to 1024, and hands the vector to the sort beyond that.
TEST_F(design_test, LevelCountsFrom127To1100AgainstTheReference) {
  for (int levels : {127, 128, 129, 255, 256, 257, 300, 511, 512, 1000, 1023, 1024, 1025, 1100}) {
    auto m = column(numbers_with_levels(levels, 2 * std::size_t(levels) + 7, unsigned(levels)));
    expect_as_reference(m, std::to_string(levels) + " numeric levels");
    std::string bytes;
    std::mt19937 gen{unsigned(levels)};
    const std::vector<std::string> values = char_levels(levels, 12);
    for (int i = 0; i < 2 * levels; ++i)
      bytes += values[i < levels ? std::size_t(i) : gen() % values.size()];
    auto c = matrix::character(2 * levels, 1, 12, bytes);
    expect_as_reference(c, std::to_string(levels) + " character levels");
  }
  expect_clean_host();
}

// NaNs of many payloads and both signs, alone or among numbers, -0.0 and
// +0.0, columns of one value in every guise.
TEST_F(design_test, NaNPayloadsAndSignsAmongNumbersAgainstTheReference) {
  std::mt19937 gen(21);
  const auto a_nan = [&gen] {
    const std::uint64_t sign = gen() % 2 == 0 ? 0 : 0x8000000000000000ull;
    const std::uint64_t quiet = gen() % 4 == 0 ? 0 : 0x0008000000000000ull;
    return std::bit_cast<double>(sign | 0x7FF0000000000000ull | quiet | (1 + gen() % 5000));
  };
  struct row {
    std::string name;
    std::vector<double> v;
  };
  std::vector<row> rows;
  // 540000 rows: a one-column result that is streamed.
  for (std::size_t n : {std::size_t(7), std::size_t(100), std::size_t(3000), std::size_t(540000)}) {
    const bool large = n > 3000;
    std::vector<double> mixed(n), all(n), signed_zeros(n), numbers(n);
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned u = gen() % 4;
      mixed[i] = u == 0 ? 1.0 : (u == 1 ? -0.0 : (u == 2 ? -inf : a_nan()));
      all[i] = a_nan();
      signed_zeros[i] = gen() % 2 == 0 ? 0.0 : -0.0;
      numbers[i] = u == 3 ? a_nan() : double(gen() % 3);
    }
    const std::string size = ", " + std::to_string(n) + " rows";
    if (!large) {
      rows.push_back({"NaNs, 1, -0.0 and -inf" + size, mixed});
      rows.push_back({"-0.0 and +0.0 only" + size, signed_zeros});
      rows.push_back({"NaNs among three numbers" + size, numbers});
    }
    rows.push_back({"NaNs only" + size, all});
    std::vector<double> last_differs(n, 2.5);
    last_differs.back() = 3.5;
    rows.push_back({"one number but the last row" + size, last_differs});
    std::vector<double> nans_then_number = all;
    nans_then_number.back() = 0.0;
    rows.push_back({"NaNs but the last row" + size, nans_then_number});
  }
  for (row &t : rows) {
    auto m = column(t.v);
    expect_as_reference(m, t.name);
  }
  expect_clean_host();
}

// Small vectors, where the table is sized to the rows (or, for fewer than
// 16 numbers, not used): every n to 40, the values all distinct, in pairs,
// with -0.0 before +0.0 (two keys, one level), and NaNs of several payloads
// and signs among zeros, infinities and numbers, numeric and character.
TEST_F(design_test, EverySmallRowCountAgainstTheReference) {
  const double specials[] = {std::bit_cast<double>(0xFFF8000000000003ull),
                             0.0,
                             inf,
                             std::bit_cast<double>(0x7FF0000000000001ull),
                             -2.0,
                             -0.0,
                             -inf,
                             std::bit_cast<double>(0x7FF8000000000000ull),
                             5.0,
                             -2.0,
                             std::bit_cast<double>(0x7FFFFFFFFFFFFFFFull)};
  for (int n = 0; n <= 40; ++n) {
    std::vector<double> distinct, pairs, zeros, special;
    std::string chars;
    for (int i = 0; i < n; ++i) {
      distinct.push_back(double((i * 7) % (n + 1)) - 3);
      pairs.push_back(double(i / 2));
      zeros.push_back(i == 0 ? -0.0 : (i == 1 ? 0.0 : double(i)));
      special.push_back(specials[(i * 5 + n) % std::size(specials)]);
      chars += std::string(6, char('a' + i % 26)) + char('0' + i / 26);
    }
    const std::string size = std::to_string(n) + " rows";
    auto a = column(distinct);
    expect_as_reference(a, "distinct, " + size);
    auto b = column(pairs);
    expect_as_reference(b, "pairs, " + size);
    auto c = column(zeros);
    expect_as_reference(c, "-0.0 first, " + size);
    auto e = column(special);
    expect_as_reference(e, "NaNs, zeros and infinities, " + size);
    auto d = matrix::character(n, 1, 7, chars);
    expect_as_reference(d, "character, " + size);
  }
  expect_clean_host();
}

// Rows wider than the templates in a result that is streamed (4 MiB and
// more), for both phases of the storage: DESIGN's and DESIGNF's rows, the
// -1 rows among them, from the table and from the sort.
TEST_F(design_test, WideRowsOfStreamedResultsAgainstTheReference) {
  for (int levels : {257, 258, 300, 513, 1100}) {
    const std::size_t n = (std::size_t(1) << 19) / std::size_t(levels - 1) + 3;
    auto m = column(numbers_with_levels(levels, n, unsigned(levels)));
    expect_as_reference(m, std::to_string(levels) + " levels, " + std::to_string(n) + " rows");
  }
  expect_clean_host();
}

// Columns long enough to be numbered by comparisons with the levels so far
// (16384 rows and more, where the processor has AVX-512, eight rows a
// step), whose levels come late: a new level at the first row of a step or
// at its last, one a step from the first row on until past the 16 levels
// the comparisons take, a new smallest level in the column's last row,
// NaNs of many payloads and both zeros among numbers, and character values
// of eight bytes from all zeros to all 0xFF (the two ends of the order the
// comparisons search).
TEST_F(design_test, LongColumnsWhoseLevelsComeLateAgainstTheReference) {
  constexpr std::size_t n = 16384 + 21;
  const auto levels_at = [](std::size_t every, std::size_t at, int levels) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = double(i % 3); // three levels throughout
    for (int j = 3; j < levels; ++j)
      v[every * std::size_t(j - 2) + at] = double(j) * 0.25 + 10; // level j first here
    return v;
  };
  struct row {
    std::string name;
    std::vector<double> v;
  };
  std::vector<row> rows;
  for (int levels : {16, 17, 20}) {
    const std::string of = std::to_string(levels) + " levels";
    rows.push_back({"a new level at a step's first row, " + of, levels_at(8 * 61, 0, levels)});
    rows.push_back({"a new level at a step's last row, " + of, levels_at(8 * 61, 7, levels)});
    rows.push_back({"a new level at an odd row, " + of, levels_at(8 * 61 + 3, 5, levels)});
  }
  {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = double(i < 8 * 24 ? i / 8 : i % 24); // one new level a step, 24 of them
    rows.push_back({"one new level a step", v});
  }
  for (int levels : {2, 15, 16}) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = double(i % std::size_t(levels));
    v[n - 1] = -1e9; // a new smallest level, last
    rows.push_back({std::to_string(levels) + " levels, then a new smallest last", v});
    v[n - 1] = 0;
    v[n - 9] = -1e9; // in the last whole step
    rows.push_back({std::to_string(levels) + " levels, a new smallest in the last step", v});
  }
  {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t sign = i % 3 == 0 ? 0x8000000000000000ull : 0;
      v[i] = i % 4 == 0   ? (i % 8 == 0 ? -0.0 : 0.0)
             : i % 4 == 1 ? 1.0
                          : std::bit_cast<double>(sign | 0x7FF0000000000001ull | (i % 1000) << 20);
    }
    rows.push_back({"NaNs of many payloads and both zeros among ones", v});
  }
  for (row &t : rows) {
    auto m = column(t.v);
    expect_as_reference(m, t.name);
  }
  {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = i == n - 5 ? 17 : i % 16; // a 17th value near the end
      bytes += j == 0   ? std::string(8, '\0')
               : j == 1 ? std::string(8, '\xff')
                        : "value" + std::to_string(j) + std::string(j < 10 ? 2 : 1, ' ');
    }
    auto m = matrix::character(std::int32_t(n), 1, 8, bytes);
    expect_as_reference(m, "8-byte character values from all zeros to all 0xFF");
  }
  expect_clean_host();
}

TEST_F(design_test, ColumnsWhereComparisonsBeginAgainstTheReference) {
  for (named_column &c : columns_where_comparisons_begin())
    expect_as_reference(c.m, c.name);
  expect_clean_host();
}

// Rows of 8 and 16 values of a streamed result at a 64-byte boundary, which
// go out a line a store where the processor has AVX-512: through the lean
// host, whose results start at one (the checking host's never do).
TEST(design_lines, RowsOfEightAndSixteenAtA64ByteBoundaryAgainstTheReference) {
  hosts::layer::lean_host host;
  hosts::layer::loaded_module mod{host.toolkit_record(), hosts::layer::default_module_path()};
  struct row {
    const char *name;
    std::int32_t n;
    int levels;
  };
  const row rows[] = {
      {"8 levels", 70001, 8},
      {"9 levels", 70001, 9}, // DESIGN's 8, DESIGNF's 8
      {"16 levels", 40003, 16},
      {"17 levels", 40003, 17}, // DESIGN's 16, DESIGNF's 16
      // At the first streamed size (4 MiB of 8 or 16 values a row), and a
      // row less, whose result is not streamed though at a 64-byte boundary.
      {"8 levels, 4 MiB", 65536, 8},
      {"8 levels, a row under 4 MiB", 65535, 8},
      {"9 levels, 4 MiB of DESIGNF", 65536, 9},
      {"9 levels, a row under 4 MiB of DESIGNF", 65535, 9},
      {"16 levels, 4 MiB", 32768, 16},
      {"16 levels, a row under 4 MiB", 32767, 16},
      {"17 levels, 4 MiB of DESIGNF", 32768, 17},
      {"17 levels, a row under 4 MiB of DESIGNF", 32767, 17},
  };
  for (const row &t : rows) {
    std::vector<double> v(std::size_t(t.n));
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = double((i * 7 + i / 3) % std::size_t(t.levels)) - 2.5;
    matrix m = column(v);
    matrix *args[] = {&m};
    for (const auto &[function, full_rank] : design_functions) {
      SCOPED_TRACE(std::string(t.name) + ", " + function);
      const tests::reference::design_result want = tests::reference::design_of(m, full_rank);
      const hosts::layer::lean_result r = host.call(mod.checked(function, 1), args);
      ASSERT_EQ(r.status, RC_OK);
      ASSERT_TRUE(r.has_result());
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.data) % 64, 0u);
      ASSERT_EQ(r.cols, want.cols);
      EXPECT_EQ(std::memcmp(r.data, want.values.data(), want.values.size() * sizeof(double)), 0);
    }
  }
}

// The element width is a 32-bit count: two values that differ only in the
// last of 65537 bytes are two levels.
TEST_F(design_test, ElementsWiderThanSixteenBitsAreComparedWhole) {
  std::string a(65537, 'q'), b = a;
  b.back() = 'r';
  auto m = matrix::character(2, 1, 65537, a + b);
  const auto r = call("DESIGN", {&m});
  ASSERT_EQ(r.status, RC_OK);
  EXPECT_EQ(values_of(r.result), (std::vector<double>{1, 0, 0, 1}));
  expect_clean_host();
}

// 2^30 + 1 rows need more scratch bytes than a 32-bit size holds: no request
// is made. On 64-bit builds the request is made, for all of them; the host
// refuses it here. The elements are never read.
TEST_F(design_test, ScratchByteCountThatASizeCannotHoldIsNoMemory) {
  const std::int32_t rows = (1 << 30) + 1;
  auto v = matrix::fake('c', rows, 1, 8);
  if (!is32)
    host.fail(service::alloc_scratch, 1);
  const auto r = call("DESIGN", {&v});
  EXPECT_EQ(r.status, RC_NO_MEMORY);
  if (is32) {
    EXPECT_EQ(host.count_calls(service::alloc_scratch), 0u);
  } else {
    ASSERT_EQ(host.count_calls(service::alloc_scratch), 1u);
    EXPECT_EQ(host.calls()[0].args[1], 4 * std::int64_t(rows));
  }
  EXPECT_EQ(host.count_calls(service::free_scratch), 0u);
  expect_clean_host();
}

} // namespace
} // namespace tests
