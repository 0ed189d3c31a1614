// DESIGN and DESIGNF through the host: results, check order, scratch
// discipline and the order of service calls.
#include "support.hpp"

#include "ordering/level_table.hpp"

#include <algorithm>
#include <random>

namespace zoltest {
namespace {

using design_test = module_test;

// The row count is not kept here: expect_result takes it apart. `rows` then holds n * cols values,
// such as 15 for DESIGN's five rows of three columns, and `name` labels a failed check.
struct expectation {
  const char *name;
  std::vector<double> rows; // the whole result, row-major
  std::int32_t cols;
};

// The status and the pointer are asserted because the later checks read through r.result. A failed
// assertion leaves just this helper, so the calling test goes on with its next check.
void expect_result(const ourhost::call_result &r, std::int32_t n, const expectation &e) {
  ASSERT_EQ(r.status, RC_OK) << e.name;
  ASSERT_NE(r.result, nullptr) << e.name;
  EXPECT_EQ(r.result->rows, n) << e.name;
  EXPECT_EQ(r.result->cols, e.cols) << e.name;
  EXPECT_EQ(values_of(r.result), e.rows) << e.name;
}

// Columns follow the sorted levels. For (3, 1, 3, 2, 1) these are 1, 2, 3, so DESIGN gives 3 the
// row 0 0 1. DESIGNF has one column fewer and marks the last level with -1 throughout: 3 gives -1
// -1, 1 gives 1 0 and 2 gives 0 1.
TEST_F(design_test, NumericVectorsGiveIndicatorAndFullRankColumns) {
  struct row {
    const char *name;
    std::vector<double> v;
    expectation design, designf;
  };
  // The expected values are written out by hand rather than taken from the reference. In the last
  // row the two NaNs share the first column, -inf takes the second and 7 the third, although 7
  // comes before -inf in the input.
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

// Compared as signed chars, "\xe9" would be negative and sort first. Here it must be the last of
// four columns, and "a" and "a  " must both give 0 0 1 0, since trailing blanks make no new level.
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

// One level leaves DESIGNF with 1 - 1 = 0 columns, and an empty vector leaves both functions with
// nothing to return. These calls still end in RC_OK, but without asking the host for a result.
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
    // The counts and the call index below are those of a single call, so each row has to start as
    // a new case.
    next_case();
    auto v = column(t.v);
    const auto r = call(t.function, {&v});
    EXPECT_EQ(r.status, RC_OK);
    EXPECT_EQ(host.count_calls(service::alloc_result), t.result_requested ? 1u : 0u);
    if (t.result_requested) {
      EXPECT_EQ(values_of(r.result), t.values);
    }
    // Scratch is requested once even when no result follows, and for an empty vector too, where
    // the request is for 0 bytes.
    EXPECT_EQ(host.count_calls(service::alloc_scratch), 1u);
    // Call 0 is the numeric check, so the scratch request is call 1, and its args[1] is the byte
    // count: three rows ask for 12.
    EXPECT_EQ(host.calls()[1].args[1], std::int64_t(4 * t.v.size())) << "4 bytes a row";
    expect_clean_host();
  }
}

TEST_F(design_test, ChecksAndServiceCallsComeInOrder) {
  using S = service;
  // `services` is the whole expected sequence, so an extra call fails the test as much as a
  // lacking one. With `fail_nth` at 0 no fault is set, and `fail_service` is then just a filler.
  struct row {
    const char *name;
    matrix v;
    service fail_service;
    int fail_nth;
    std::int32_t status;
    std::vector<service> services;
  };
  std::vector<row> rows;
  // The shape is judged before the host is asked for anything: with three columns, or with none,
  // the sequence stays empty for numeric and character input alike.
  rows.push_back({"row vector", num(1, 3, {1, 2, 3}), S::alloc, 0, RC_NONCONFORM, {}});
  rows.push_back(
      {"character row vector", matrix::character(1, 3, 1, "abc"), S::alloc, 0, RC_NONCONFORM, {}});
  rows.push_back({"no columns", num(3, 0, {}), S::alloc, 0, RC_NONCONFORM, {}});
  rows.push_back({"refused", column({1, 2}), S::check_numeric, 1, RC_REFUSED, {S::check_numeric}});
  // When the scratch request itself fails there is nothing to give back, so the sequence ends
  // without free_scratch.
  rows.push_back({"no scratch",
                  column({1, 2}),
                  S::alloc_scratch,
                  1,
                  RC_NO_MEMORY,
                  {S::check_numeric, S::alloc_scratch}});
  // By the time the result is refused the scratch is already held, so the failing call must still
  // end with free_scratch.
  rows.push_back({"no result",
                  column({1, 2}),
                  S::alloc_result,
                  1,
                  RC_NO_MEMORY,
                  {S::check_numeric, S::alloc_scratch, S::alloc_result, S::free_scratch}});
  // Character input skips check_numeric, so its sequence starts at the scratch request. The
  // release after a refused result is the same as for numbers.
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
      // Should a failing call come back with a result block, nothing may have been written to it.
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
      // Rows that stop early lack one or both of these calls, and then there are no addresses to
      // compare.
      if (scratch != calls.end() && release != calls.end()) {
        EXPECT_EQ(scratch->args[0], release->args[0]);
      }
    }
  }
}

// The values stay doubles and just the code changes, to one that stands for neither type. The
// single check_numeric call shows which path was taken, and the result is that of plain numbers: 2
// is the second level, so its row is 0 1.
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
  // The seed is fixed, so a failing case comes back with the same vectors on the next run.
  std::mt19937 gen(99);
  struct row {
    std::size_t n;
    int levels;
  };
  // `levels` is an upper bound: 700 draws from 700 values will hardly meet every one, and the
  // reference works from the values drawn. The case with one level makes DESIGNF's reference
  // empty.
  const row rows[] = {{50, 1}, {200, 2}, {1000, 7}, {3000, 300}, {40000, 16}, {700, 700}};
  for (const row &t : rows) {
    for (std::size_t misalign : {0u, 8u}) {
      SCOPED_TRACE(std::to_string(t.n) + " rows, " + std::to_string(t.levels) + " levels");
      host.set_result_misalignment(misalign);
      std::vector<double> v(t.n);
      for (double &x : v) {
        const int u = int(gen() % unsigned(t.levels));
        // With more than three levels, draw 0 becomes NaN and the others step by 0.75: 1 gives
        // -2.25 and 4 gives 0. With fewer levels, draw 0 is the number -3.
        x = u == 0 && t.levels > 3 ? nan_q : double(u) * 0.75 - 3;
      }
      auto m = column(v);
      for (const auto &[function, full_rank] : design_functions) {
        const auto r = call(function, {&m});
        ASSERT_EQ(r.status, RC_OK);
        const auto want = design_values(v, full_rank);
        // An empty reference means a matrix without columns, for which the call succeeds with a
        // null result.
        if (want.empty()) {
          EXPECT_EQ(r.result, nullptr);
        } else {
          ASSERT_NE(r.result, nullptr);
          EXPECT_TRUE(values_of(r.result) == want);
        }
        expect_clean_host();
        // At 40000 rows and 16 levels a DESIGN result takes 40000 * 16 * 8 bytes, about 5 MB, so
        // results are let go after each call, once their values have been compared.
        host.release_results();
      }
    }
  }
}

TEST_F(design_test, WideCharacterValuesMatchTheReference) {
  std::mt19937 gen(5);
  // Nine bytes is one more than fits a 64-bit word. "abcdefgh" and "abcdefgi" differ in their
  // eighth byte, and "a\t" sorts before "a" because a tab is below the padding blank.
  const std::int32_t width = 9, n = 5000;
  std::vector<std::string> pool = {"",     "a",   "ab",       "a b",     "zz",
                                   "\xff", "a\t", "abcdefgh", "abcdefgi"};
  std::string bytes;
  for (std::int32_t i = 0; i < n; ++i) {
    std::string s = pool[gen() % pool.size()];
    // Elements lie end to end without separators, so every value must fill its nine bytes or the
    // ones after it would shift.
    s.resize(std::size_t(width), ' ');
    bytes += s;
  }
  auto m = matrix::character(n, 1, width, bytes);
  for (const auto &[function, full_rank] : design_functions) {
    const auto r = call(function, {&m});
    ASSERT_EQ(r.status, RC_OK);
    EXPECT_TRUE(values_of(r.result) == zolref::design_of(m, full_rank).values);
  }
  expect_clean_host();
}

// The vectors around the point where the level table fills, at which DESIGN
// changes from numbering the rows in one pass to sorting them all: both ways
// give the same result. `capacity` values fill the table exactly.
constexpr int capacity = zolides::level_table::capacity;

// Level j is j * 0.5 - 40, so three levels are -40, -39.5 and -39. `levels` must be positive for
// the modulo below, and if it exceeds `n` the vector has `levels` values, not `n`. With more than
// 80 levels, j = 80 gives +0.0, which a caller's added zeros then join.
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
    // 1e300 is far from the other values, so it is level number capacity + 1, met when every
    // earlier row has been numbered within the table.
    v.push_back(1e300);
    rows.push_back({"the value over the capacity last", v});
  }
  {
    // NaNs of many payloads and both zeros: one level each, though the table
    // holds every bit pattern it meets.
    std::vector<double> v = numbers_with_levels(capacity - 8, 2000, 9);
    // Payloads start at 1 because 0x7FF0000000000000 alone is infinity, not NaN. The ten NaN
    // patterns and -0.0 bring the distinct bit patterns to at least capacity - 8 + 11 = capacity +
    // 3, while the levels number at most capacity - 6.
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
    // The 40 NaN patterns here are one level. With the zero there are at most capacity levels, yet
    // at least capacity + 39 bit patterns, so the two counts fall on different sides of the limit.
    std::vector<double> v = numbers_with_levels(capacity - 2, 1500, 11);
    for (int j = 0; j < 40; ++j)
      v.push_back(std::bit_cast<double>(0x7FF4000000000000ull | std::uint64_t(j + 1)));
    v.push_back(-0.0);
    rows.push_back({"NaN payloads past the capacity, levels below it", v});
  }
  // The levels first appear as 0, 3, NaN but their columns are NaN, 0, 3, so numbers given in
  // order of appearance must be mapped to sorted order. The first row is 0 1 0.
  rows.push_back({"-0.0 before +0.0, NaN before numbers", {-0.0, 3, nan_q, 0.0, -nan_q, 3, -0.0}});
  for (const row &t : rows) {
    auto m = column(t.v);
    // `full_rank` is the index into this array: false picks the indicator columns, true the
    // full-rank ones. The reference does not depend on where the result lies, so it is computed
    // once for both alignments.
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
  // The first byte takes j % 3, the last j / 3 % 2 and the middle j / 6, which together identify
  // j. At width 3, j = 10 gives FF 01 00. Values stay distinct up to 6 * 256 = 1536 levels for
  // widths above 2, but at width 2 there are just six. The width must be at least 1.
  std::vector<std::string> v;
  for (int j = 0; j < levels; ++j) {
    std::string s(width, ' ');
    s[0] = char(j % 3 == 0 ? 0x00 : (j % 3 == 1 ? 0xFF : 'a'));
    s[width - 1] = char(j / 3 % 2 == 0 ? ' ' : (width > 1 ? 0x00 : 0xFF));
    if (width > 2)
      s[width / 2] = char(j / 6);
    // At width 1 the first and last byte are the same one, so the pattern above cannot tell the
    // levels apart. The byte becomes j itself, distinct up to 256 levels.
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
  // The s suffix keeps the 0x00 bytes: as plain C strings two of these would end early and be
  // shorter than the width of 4. In order they are "ab\0 ", "ab \0", "ab \t", "ab  ", "ab \xff",
  // "ab\xff ".
  rows.push_back({"only trailing blanks and bytes below and above them differ",
                  4,
                  {"ab  "s, "ab \t"s, "ab\0 "s, "ab \xff"s, "ab\xff "s, "ab \0"s}});
  // The first 16 bytes are equal, so the last one alone decides: 0x00, then the blank, then 0xff,
  // which is not the order they are listed in.
  rows.push_back(
      {"digests of wide values, 0x00 and 0xFF in the last byte",
       17,
       {std::string(16, 'x') + '\0', std::string(16, 'x') + '\xff', std::string(16, 'x') + ' '}});
  for (const row &t : rows) {
    SCOPED_TRACE(t.name);
    std::mt19937 gen(3);
    std::vector<std::string> v = t.values;
    // Starting from the full list guarantees that each level occurs. The draws then repeat levels
    // up to four times the rows, so 256 values make 1024.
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
      EXPECT_TRUE(values_of(r.result) == zolref::design_of(m, full_rank).values);
      expect_clean_host();
      host.release_results();
    }
  }
}

// The element width is a 32-bit count: two values that differ only in the
// last of 65537 bytes are two levels.
TEST_F(design_test, ElementsWiderThanSixteenBitsAreComparedWhole) {
  // 65537 is 2^16 + 1. A width cut to 16 bits would be 1, and both values would then compare as
  // "q" and fall into one level.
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
  // Where a size has 64 bits the request fits and would reach the host, so a refusal is set up to
  // get the same status without a block of over 4 GB.
  if (!is32)
    host.fail(service::alloc_scratch, 1);
  const auto r = call("DESIGN", {&v});
  EXPECT_EQ(r.status, RC_NO_MEMORY);
  if (is32) {
    // 4 * (2^30 + 1) is 2^32 + 4, which would wrap to 4 in a 32-bit size: a tiny block for a
    // billion rows. So no request may be made.
    EXPECT_EQ(host.count_calls(service::alloc_scratch), 0u);
  } else {
    ASSERT_EQ(host.count_calls(service::alloc_scratch), 1u);
    // Character input has no numeric check before it, so the scratch request is call 0 here. The
    // row count is widened first because the product does not fit 32 bits.
    EXPECT_EQ(host.calls()[0].args[1], 4 * std::int64_t(rows));
  }
  // No scratch was granted on either kind of build, so there must be no release.
  EXPECT_EQ(host.count_calls(service::free_scratch), 0u);
  expect_clean_host();
}

} // namespace
} // namespace zoltest
