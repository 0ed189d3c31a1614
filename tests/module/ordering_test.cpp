// Element comparators and the linked natural merge sort: the module's inlined
// forms against the plain reference, and the sorter through it.
#include "ordering/comparators.hpp"
#include "ordering/level_table.hpp"
#include "ordering/sort_distinct.hpp"
#include "tests/reference/ordering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using tests::reference::compare_blank_padded;
using tests::reference::compare_char_elements;
using tests::reference::compare_numeric_elements;
using tests::reference::sort_distinct_linked;

double nan_with(std::uint64_t payload, bool negative) {
  return std::bit_cast<double>((negative ? 0xFFF0000000000000ull : 0x7FF0000000000000ull) |
                               payload);
}

TEST(compare_numeric, NaNsFormOneGroupBeforeEveryNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    const char *name;
    double x, y;
    int want;
  };
  const row rows[] = {
      {"NaN before 5", qnan, 5, -1},
      {"5 after NaN", 5, qnan, 1},
      {"payloads differ", nan_with(1, false), nan_with(0x8000000000001ull, true), 0},
      {"signalling NaN and quiet NaN", nan_with(1, false), qnan, 0},
      {"NaN before -inf", -qnan, -inf, -1},
      {"-0 equals +0", -0.0, 0.0, 0},
      {"-inf before -1e308", -inf, -1e308, -1},
      {"inf after max", inf, 1.7976931348623157e308, 1},
      {"denormal after zero", 4.9e-324, 0.0, 1},
      {"equal", 2.5, 2.5, 0},
      {"less", -3, 2, -1},
  };
  for (const row &r : rows) {
    double xs[2] = {0, r.x};
    double ys[3] = {0, 0, r.y};
    EXPECT_EQ(compare_numeric_elements(xs, 1, ys, 2), r.want) << r.name;
  }
}

// The integer keys the 64-bit DESIGN sorts by order every pair of values
// exactly as the numeric comparator does.
TEST(compare_numeric, OrderKeysAgreeWithTheComparatorOnEveryPair) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {std::numeric_limits<double>::quiet_NaN(),
                                      nan_with(1, false),
                                      nan_with(7, true),
                                      -inf,
                                      -1.7976931348623157e308,
                                      -1,
                                      -4.9e-324,
                                      -0.0,
                                      0.0,
                                      4.9e-324,
                                      2.2250738585072014e-308,
                                      1,
                                      1.0000000000000002,
                                      1.7976931348623157e308,
                                      inf};
  for (std::size_t i = 0; i < values.size(); ++i)
    for (std::size_t j = 0; j < values.size(); ++j) {
      const int want = compare_numeric_elements(values.data(), int(i), values.data(), int(j));
      const int got = zolides::compare_order_keys(zolides::numeric_order_key(values.data(), i),
                                                  zolides::numeric_order_key(values.data(), j));
      EXPECT_EQ(got, want) << values[i] << " vs " << values[j];
    }
}

// Two numbers have equal class bits exactly when the comparator calls them
// equal: the level table relies on it to make one level of every NaN and of
// both zeros.
TEST(compare_numeric, ClassBitsAreEqualExactlyForEqualNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(),
                                      nan_with(1, false),
                                      nan_with(7, true),
                                      nan_with(0x8000000000000ull, false),
                                      -inf,
                                      -1,
                                      -4.9e-324,
                                      -0.0,
                                      0.0,
                                      4.9e-324,
                                      1,
                                      inf};
  for (double x : values)
    for (double y : values) {
      const bool equal = compare_numeric_elements(&x, 0, &y, 0) == 0;
      EXPECT_EQ(zolides::numeric_class_bits(std::bit_cast<std::uint64_t>(x)) ==
                    zolides::numeric_class_bits(std::bit_cast<std::uint64_t>(y)),
                equal)
          << x << " vs " << y;
    }
}

struct padded_row {
  const char *name;
  std::string s1;
  std::string s2;
  int want;
};

const std::vector<padded_row> padded_rows = {
    {"blank extension", "ab", "ab  ", 0},
    {"shorter sorts first", "ab", "abc", -3},
    {"longer sorts last", "abc", "ab", 3},
    {"second byte differs", "ab", "ax", -2},
    {"tab in s1's tail", "ab\t", "ab", -3},
    {"tab in s2's tail", "ab", "ab\t", 3},
    {"tab after blanks in s1's tail", "ab   \t", "ab", -6},
    {"tab after blanks in s2's tail", "ab", "ab   \t", 6},
    {"fourth byte of a group", "abcd", "abce", -4},
    {"fifth byte, after a group", "abcdx", "abcdy", -5},
    {"eighth byte of two groups", "abcdefgh", "abcdefgz", -8},
    {"high bytes after ASCII", "a\x80", "a~", 2},
    {"high bytes compare unsigned", "\xff", "\x01", 1},
    {"capital before small", "A", "a", -1},
    {"blank before letters", " ", "a", -1},
    {"empty against blanks", "", "     ", 0},
    {"empty against a letter", "", "  a", -3},
    {"letter against empty", "  a", "", 3},
    {"empty against a tab", "", "\t", 1},
    {"tab against empty", "\t", "", -1},
    {"both empty", "", "", 0},
    {"long blank tails", "x", "x                                 ", 0},
    {"long tail, late byte", "x", "x                        !", -26},
};

TEST(compare_blank_padded, ReturnsSignedPositionOfTheFirstDifference) {
  for (const padded_row &r : padded_rows) {
    const auto *a = reinterpret_cast<const unsigned char *>(r.s1.data());
    const auto *b = reinterpret_cast<const unsigned char *>(r.s2.data());
    EXPECT_EQ(compare_blank_padded(a, int(r.s1.size()), b, int(r.s2.size())), r.want) << r.name;
    // Swapping the operands flips the sign and keeps the position.
    EXPECT_EQ(compare_blank_padded(b, int(r.s2.size()), a, int(r.s1.size())), -r.want) << r.name;
  }
}

// Every value is read from an exactly sized heap copy, so that a read past
// either length shows under AddressSanitizer.
TEST(compare_blank_padded, NeverReadsPastEitherLength) {
  for (const padded_row &r : padded_rows) {
    std::vector<unsigned char> a(r.s1.begin(), r.s1.end());
    std::vector<unsigned char> b(r.s2.begin(), r.s2.end());
    auto *pa = new unsigned char[a.size() + (a.empty() ? 1 : 0)];
    auto *pb = new unsigned char[b.size() + (b.empty() ? 1 : 0)];
    std::copy(a.begin(), a.end(), pa);
    std::copy(b.begin(), b.end(), pb);
    EXPECT_EQ(compare_blank_padded(pa, int(a.size()), pb, int(b.size())), r.want) << r.name;
    delete[] pa;
    delete[] pb;
  }
}

TEST(compare_blank_padded, NullWithTheOtherLengthIsEqualUnread) {
  const auto *abc = reinterpret_cast<const unsigned char *>("abc");
  EXPECT_EQ(compare_blank_padded(nullptr, 3, abc, 3), 0);
  EXPECT_EQ(compare_blank_padded(abc, 3, nullptr, 3), 0);
  EXPECT_EQ(compare_blank_padded(nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(compare_blank_padded(nullptr, 0, abc, 3), -1);
  EXPECT_EQ(compare_blank_padded(abc, 3, nullptr, 0), 1);
}

TEST(compare_char_elements, IsTheSignOfTheBlankPaddedComparison) {
  // Three 3-byte elements: "ab ", "abc", "ab\t".
  unsigned char data[] = {'a', 'b', ' ', 'a', 'b', 'c', 'a', 'b', '\t'};
  zolides::matrix_arg m{};
  m.type_code = 'c';
  m.elem_width = 3;
  m.nrow = 3;
  m.ncol = 1;
  m.data = data;
  EXPECT_EQ(compare_char_elements(&m, 0, &m, 1), -1);
  EXPECT_EQ(compare_char_elements(&m, 1, &m, 0), 1);
  EXPECT_EQ(compare_char_elements(&m, 2, &m, 0), -1);
  EXPECT_EQ(compare_char_elements(&m, 1, &m, 1), 0);
}

// compare_same_width is the comparison DESIGN sorts character values by: the
// sign of compare_blank_padded on values of one width, for every pair of a
// set per width with 0x00, blank and 0xFF at each position and values that
// differ only in their trailing blanks. Each value is an exactly sized heap
// copy, so that a read past the width shows under AddressSanitizer.
TEST(compare_same_width, IsTheSignOfTheBlankPaddedComparison) {
  const auto sign = [](int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); };
  for (int w = 1; w <= 17; ++w) {
    SCOPED_TRACE("width " + std::to_string(w));
    const std::string base = std::string("abcdefghijklmnopq").substr(0, std::size_t(w));
    std::vector<std::string> values = {base};
    for (int p = 0; p < w; ++p)
      for (char b : {'\x00', ' ', '\xff'}) {
        std::string v = base;
        v[std::size_t(p)] = b;
        values.push_back(v);
      }
    for (int m = 0; m < w; ++m) // a prefix and trailing blanks, or a tab after them
      values.push_back(base.substr(0, std::size_t(m)) + std::string(std::size_t(w - m), ' '));
    values.push_back(std::string(std::size_t(w - 1), ' ') + '\t');
    for (const std::string &x : values)
      for (const std::string &y : values) {
        std::vector<unsigned char> a(x.begin(), x.end()), b(y.begin(), y.end());
        const int want = sign(compare_blank_padded(a.data(), w, b.data(), w));
        ASSERT_EQ(zolides::compare_same_width(a.data(), b.data(), w), want)
            << ::testing::PrintToString(x) << " vs " << ::testing::PrintToString(y);
      }
  }
}

// The offset of a character element is formed in a size type: on 64-bit
// builds an element past 4 GiB is addressed, not one wrapped into the first.
// The address is computed only, never read.
TEST(char_element, OffsetsPastFourGiBOnSixtyFourBitBuilds) {
  if (sizeof(void *) == 4)
    GTEST_SKIP() << "32-bit builds address no more than 4 GiB";
  zolides::matrix_arg m{};
  m.type_code = 'c';
  m.elem_width = 1 << 20;
  m.nrow = 8192;
  m.ncol = 1;
  m.data = reinterpret_cast<void *>(std::uintptr_t(0x10000));
  const std::uint64_t want = 0x10000 + std::uint64_t(4097) * (1u << 20);
  EXPECT_EQ(std::uint64_t(reinterpret_cast<std::uintptr_t>(zolides::char_element(
                static_cast<const unsigned char *>(m.data), std::size_t(m.elem_width), 4097))),
            want);
}

// ------------------------------------------------------------- value keys

// The keys and the equality test of wider values against the comparison
// of the general path, at widths 9 to 1100 around their steps: equal values
// at any address have equal keys, whatever bytes follow them; a byte that
// differs anywhere makes same_bytes false and changes the key.
TEST(value_keys, KeysAndEqualityOfEveryWidthAsTheComparison) {
  std::mt19937 gen(12);
  for (int w = 1; w <= 1100; ++w) {
    const std::size_t width = std::size_t(w);
    std::vector<unsigned char> a(width + 16), b(width + 32);
    for (auto &x : a)
      x = static_cast<unsigned char>(gen());
    const std::size_t shift = 1 + std::size_t(w) % 13; // b's copy at another alignment
    std::copy(a.begin(), a.begin() + w, b.begin() + std::ptrdiff_t(shift));
    b[shift + width] = static_cast<unsigned char>(a[width] + 1); // what follows differs
    const unsigned char *x = a.data(), *y = b.data() + shift;
    if (w <= 8) {
      EXPECT_EQ(zolides::short_value_key(x, w), zolides::short_value_key(y, w)) << w;
    } else {
      EXPECT_EQ(zolides::wide_value_key(x, w), zolides::wide_value_key(y, w)) << w;
      EXPECT_TRUE(zolides::same_bytes(x, y, w)) << w;
    }
    std::vector<std::size_t> positions = {0, width - 1, width / 2};
    for (std::size_t at : {4u, 7u, 8u, 15u, 16u, 31u, 48u, 63u, 64u, 65u, 127u, 128u})
      if (at < width)
        positions.push_back(at);
    for (std::size_t at : positions) {
      unsigned char *changed = b.data() + shift + at;
      const unsigned char keep = *changed;
      *changed = static_cast<unsigned char>(keep ^ 0x01);
      ASSERT_NE(zolides::compare_same_width(x, y, w), 0);
      if (w <= 8) {
        EXPECT_NE(zolides::short_value_key(x, w), zolides::short_value_key(y, w))
            << "width " << w << ", byte " << at;
      } else {
        EXPECT_FALSE(zolides::same_bytes(x, y, w)) << "width " << w << ", byte " << at;
        EXPECT_NE(zolides::wide_value_key(x, w), zolides::wide_value_key(y, w))
            << "width " << w << ", byte " << at << ": every byte goes into the digest";
      }
      *changed = keep;
    }
  }
}

// Values of one repeated byte and every value one byte away from them (a
// bit flipped, low or high) have keys of their own: structured values like
// blank-padded ones must not share digests, where blocks overlap and blocks
// alike meet keys alike.
TEST(value_keys, OneByteAwayFromARepeatedByteEveryValueHasItsOwnKey) {
  for (int w = 9; w <= 1100; ++w) {
    if (w > 300 && w % 97 != 0 && w != 1000 && w != 1100)
      continue;
    for (int fill : {int(' '), int('q'), 0}) {
      const std::string base = std::string(std::size_t(w), char(fill));
      std::vector<std::uint64_t> keys = {
          zolides::wide_value_key(reinterpret_cast<const unsigned char *>(base.data()), w)};
      for (std::size_t j = 0; j < base.size(); ++j)
        for (int bit : {0x01, 0x80}) {
          std::string s = base;
          s[j] = char(fill ^ bit);
          keys.push_back(
              zolides::wide_value_key(reinterpret_cast<const unsigned char *>(s.data()), w));
        }
      std::sort(keys.begin(), keys.end());
      EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end())
          << "width " << w << ", byte " << fill;
    }
  }
}

// NaNs of either sign and any payload, quiet or signalling, fold to one key
// in both forms; no number does, infinities included.
TEST(value_keys, EveryNaNFoldsToOneKeyAndNoNumberDoes) {
  const std::uint64_t nans[] = {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,
                                0xFFF0000000000001ull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                                0x7FF8000000000179ull, 0x7FF4000000000000ull};
  const std::uint64_t numbers[] = {0x7FF0000000000000ull,
                                   0xFFF0000000000000ull,
                                   0,
                                   1,
                                   0x8000000000000000ull,
                                   0x7FEFFFFFFFFFFFFFull,
                                   0x3FF0000000000000ull,
                                   0xBFF0000000000000ull,
                                   0x000FFFFFFFFFFFFFull,
                                   0x800FFFFFFFFFFFFFull};
  const auto both = [](std::uint64_t a, std::uint64_t b) {
    const __m128i folded = zolides::fold_nans(_mm_set_epi64x(std::int64_t(b), std::int64_t(a)));
    std::uint64_t out[2];
    std::memcpy(out, &folded, sizeof out);
    return std::pair(out[0], out[1]);
  };
  for (std::uint64_t x : nans) {
    EXPECT_EQ(zolides::fold_nan(x), zolides::folded_nan) << std::hex << x;
    EXPECT_EQ(both(x, 1), std::pair(zolides::folded_nan, std::uint64_t(1))) << std::hex << x;
    EXPECT_EQ(both(1, x), std::pair(std::uint64_t(1), zolides::folded_nan)) << std::hex << x;
  }
  for (std::uint64_t x : numbers) {
    EXPECT_EQ(zolides::fold_nan(x), x) << std::hex << x;
    EXPECT_EQ(both(x, x), std::pair(x, x)) << std::hex << x;
  }
}

// ------------------------------------------------------------- level table

// Numbers a vector of ints through the table: key(i) and class_of as given,
// elements equal when their values are.
struct numbered {
  int levels;
  std::vector<int> level_of;
  std::vector<int> firsts;
};
template <typename key_fn, typename class_fn>
numbered number_ints(const std::vector<int> &v, key_fn key, class_fn class_of, bool exact) {
  zolides::level_table t;
  numbered r;
  r.level_of.assign(v.size(), -2);
  r.levels =
      t.number_rows([&](int i) { return key(v[std::size_t(i)]); }, class_of,
                    [&](int i, int j) { return exact || v[std::size_t(i)] == v[std::size_t(j)]; },
                    int(v.size()), r.level_of.data());
  for (int l = 0; l < r.levels; ++l)
    r.firsts.push_back(t.first(l));
  return r;
}

TEST(level_table, NumbersLevelsInOrderOfFirstOccurrence) {
  const auto as_is = [](std::uint64_t k) { return k; };
  const auto key = [](int x) { return std::uint64_t(x); };
  struct row {
    const char *name;
    std::vector<int> v;
    int levels;
    std::vector<int> level_of, firsts;
  };
  const row rows[] = {
      {"(3, 1, 3, 2, 1)", {3, 1, 3, 2, 1}, 3, {0, 1, 0, 2, 1}, {0, 1, 3}},
      {"all equal", {5, 5, 5}, 1, {0, 0, 0}, {0}},
      {"no elements", {}, 0, {}, {}},
      {"keys 0 and 1, the free slots' own keys", {1, 0, 1, 0}, 2, {0, 1, 0, 1}, {0, 1}},
  };
  for (const row &t : rows) {
    const numbered r = number_ints(t.v, key, as_is, true);
    EXPECT_EQ(r.levels, t.levels) << t.name;
    EXPECT_EQ(r.level_of, t.level_of) << t.name;
    EXPECT_EQ(r.firsts, t.firsts) << t.name;
  }
}

// Keys that all collide (one key for every element, told apart by same()),
// and classes (pairs of keys, one level), give the same numbering as plain
// keys; the table takes `capacity` keys and refuses one more.
TEST(level_table, CollidingKeysClassesAndTheCapacity) {
  const int capacity = zolides::level_table::capacity;
  std::mt19937 gen(4);
  std::vector<int> v;
  for (int i = 0; i < 600; ++i)
    v.push_back(int(gen() % 40));
  const auto as_is = [](std::uint64_t k) { return k; };
  const numbered plain = number_ints(
      v, [](int x) { return std::uint64_t(x); }, as_is, true);
  ASSERT_EQ(plain.levels, 40);
  const numbered colliding = number_ints(
      v, [](int) { return std::uint64_t(7); }, as_is, false);
  EXPECT_EQ(colliding.level_of, plain.level_of);
  // Keys 2x and 2x + 1 are one class: the values x and x + 100 are one level.
  std::vector<int> doubled = v;
  for (std::size_t i = 0; i < doubled.size(); i += 3)
    doubled[i] += 100;
  const numbered classes = number_ints(
      doubled, [](int x) { return std::uint64_t(2 * (x % 100) + (x >= 100 ? 1 : 0)); },
      [](std::uint64_t k) { return k & ~std::uint64_t(1); }, true);
  EXPECT_EQ(classes.level_of, plain.level_of);

  std::vector<int> full(static_cast<std::size_t>(capacity));
  std::iota(full.begin(), full.end(), 0);
  EXPECT_EQ(number_ints(
                full, [](int x) { return std::uint64_t(x); }, as_is, true)
                .levels,
            capacity);
  full.push_back(capacity);
  EXPECT_EQ(number_ints(
                full, [](int x) { return std::uint64_t(x); }, as_is, true)
                .levels,
            -1);
}

TEST(level_table, RanksTheLevelsOnly) {
  zolides::level_table t;
  const std::vector<int> v = {30, 10, 30, 20, 10, 5};
  std::vector<int> level_of(v.size());
  ASSERT_EQ(t.number_rows([&](int i) { return std::uint64_t(v[std::size_t(i)]); },
                          [](std::uint64_t k) { return k; }, [](int, int) { return true; },
                          int(v.size()), level_of.data()),
            4);
  t.rank_levels([&](int a, int b) {
    const int x = v[std::size_t(t.first(a))], y = v[std::size_t(t.first(b))];
    return x < y ? -1 : (x > y ? 1 : 0);
  });
  std::vector<int> ranks;
  for (int l = 0; l < 4; ++l)
    ranks.push_back(t.ranks()[l]);
  EXPECT_EQ(ranks, (std::vector<int>{3, 1, 2, 0})); // 30, 10, 20, 5
}

// The loop for eight-byte elements, two rows a turn on 32-bit builds, numbers
// rows as the general loop does: with rows that come in pairs or not, keys
// that are not at home (the free slots' own keys, keys that share a home
// slot), classes, and a full table meeting a new key in either row of a pair.
TEST(level_table, EightByteElementsAsTheGeneralLoop) {
  using zolides::detail::home_slot;
  using zolides::detail::level_slot_bits;
  constexpr int capacity = zolides::level_table::capacity;
  static_assert(capacity % 2 == 0);
  std::vector<std::uint64_t> same_home; // keys at home where 5 is
  for (std::uint64_t k = 6; same_home.size() < 3; ++k)
    if (home_slot(k, level_slot_bits) == home_slot(5, level_slot_bits))
      same_home.push_back(k);
  std::mt19937 gen(8);
  std::vector<std::uint64_t> crowded, classes;
  for (int i = 0; i < 501; ++i) {
    const std::uint64_t pick = gen() % 5;
    crowded.push_back(pick < 3 ? same_home[pick] : pick == 3 ? 5 : gen() % 30);
    classes.push_back(gen() % 60); // 2x and 2x + 1 one class
  }
  std::vector<std::uint64_t> full(static_cast<std::size_t>(capacity));
  std::iota(full.begin(), full.end(), std::uint64_t(1000));
  // capacity is even: rows capacity and capacity + 1 are a pair.
  std::vector<std::uint64_t> over_in_first = full, over_in_second = full;
  over_in_first.insert(over_in_first.end(), {7, 1000});
  over_in_second.insert(over_in_second.end(), {1000, 7});
  const auto as_is = [](std::uint64_t k) { return k; };
  const auto even = [](std::uint64_t k) { return k & ~std::uint64_t(1); };
  struct row {
    const char *name;
    std::vector<std::uint64_t> keys;
    bool paired; // 2x and 2x + 1 one class
  };
  const std::vector<row> rows = {
      {"no rows", {}, false},
      {"one row", {7}, false},
      {"one pair", {7, 7}, false},
      {"a pair and one", {7, 8, 7}, false},
      {"keys 0 and 1", {1, 0, 1, 0, 0}, false},
      {"shared home slots", crowded, false},
      {"classes", classes, true},
      {"a full table", full, false},
      {"one key too many, first of a pair", over_in_first, false},
      {"one key too many, second of a pair", over_in_second, false},
  };
  for (const row &t : rows) {
    const int n = int(t.keys.size());
    zolides::level_table general, eight;
    std::vector<int> want(t.keys.size(), -2), got(t.keys.size(), -2);
    const int want_levels =
        t.paired ? general.number_rows([&](int i) { return t.keys[std::size_t(i)]; }, even,
                                       [](int, int) { return true; }, n, want.data())
                 : general.number_rows([&](int i) { return t.keys[std::size_t(i)]; }, as_is,
                                       [](int, int) { return true; }, n, want.data());
    const auto *bytes = reinterpret_cast<const unsigned char *>(t.keys.data());
    const int got_levels = t.paired ? eight.number_rows_of_eight(bytes, even, n, got.data())
                                    : eight.number_rows_of_eight(bytes, as_is, n, got.data());
    ASSERT_EQ(got_levels, want_levels) << t.name;
    if (want_levels < 0)
      continue;
    EXPECT_EQ(got, want) << t.name;
    for (int l = 0; l < want_levels; ++l)
      EXPECT_EQ(eight.first(l), general.first(l)) << t.name;
  }
}

// NaN payloads take no room in the table once they are folded: 3000 of them
// among two numbers are three levels' worth of keys, not more than the
// table holds, and each row has the level of its class.
TEST(level_table, ManyNaNPayloadsFitAsOneLevel) {
  std::vector<std::uint64_t> bits;
  for (std::uint64_t j = 0; j < 3000; ++j) {
    bits.push_back((j % 2 == 0 ? 0x7FF8000000000000ull : 0xFFF0000000000000ull) | (j + 1));
    bits.push_back(j % 3 == 0 ? 0x3FF0000000000000ull : 0x8000000000000000ull); // 1.0, -0.0
  }
  bits.push_back(0); // +0.0, the class of -0.0
  const auto *bytes = reinterpret_cast<const unsigned char *>(bits.data());
  zolides::level_table t;
  std::vector<int> level_of(bits.size(), -2);
  ASSERT_EQ(t.number_rows_of_eight<true>(
                bytes, [](std::uint64_t b) { return zolides::numeric_class_bits(b); },
                int(bits.size()), level_of.data()),
            3);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const std::uint64_t c = zolides::numeric_class_bits(bits[i]);
    const int want = c == zolides::folded_nan ? level_of[0] : (c == 0 ? level_of[3] : level_of[1]);
    ASSERT_EQ(level_of[i], want) << i;
  }
}

// ------------------------------------------------------------------ sorter

struct recorder {
  std::vector<int> values;
  std::vector<std::pair<int, int>> calls;
};

int recording_compare(void *user, int a, int b) {
  auto *r = static_cast<recorder *>(user);
  r->calls.emplace_back(a, b);
  const int x = r->values[std::size_t(a)], y = r->values[std::size_t(b)];
  return x < y ? -1 : (x > y ? 1 : 0);
}

constexpr int canary = 0x5EEDCAFE;

struct sorted {
  int d;
  int head;
  std::vector<int> order; // indices visited from head, d steps
  std::vector<std::pair<int, int>> calls;
  std::vector<int> links;
};

// Sorts through the function-pointer interface, with a canary on each side
// of the link array.
sorted sort_values(const std::vector<int> &values) {
  recorder r{values, {}};
  const int n = int(values.size());
  std::vector<int> buffer(values.size() + 2, canary);
  int head = 12345;
  sorted s;
  s.d = sort_distinct_linked(recording_compare, &r, buffer.data() + 1, n, &head);
  s.head = head;
  EXPECT_EQ(buffer.front(), canary);
  EXPECT_EQ(buffer.back(), canary);
  s.links.assign(buffer.begin() + 1, buffer.end() - 1);
  for (int q = head, j = 0; j < s.d; ++j, q = s.links[std::size_t(q)]) {
    if (q < 0 || q >= n) {
      ADD_FAILURE() << "link out of range: " << q;
      break;
    }
    s.order.push_back(q);
  }
  if (s.d > 0 && int(s.order.size()) == s.d) {
    EXPECT_EQ(s.links[std::size_t(s.order.back())], -1);
  }
  // A dropped duplicate's link names an earlier, equal element: following
  // such links ends at the listed element of the same value.
  std::vector<bool> listed(values.size(), false);
  for (int q : s.order)
    listed[std::size_t(q)] = true;
  for (int i = 0; i < n; ++i) {
    int q = i;
    while (!listed[std::size_t(q)]) {
      const int next = s.links[std::size_t(q)];
      if (next < 0 || next >= q || values[std::size_t(next)] != values[std::size_t(i)]) {
        ADD_FAILURE() << "dropped element " << q << " links to " << next;
        break;
      }
      q = next;
    }
  }
  s.calls = std::move(r.calls);
  return s;
}

// The reference: a stable sort of (value, index), first index of each value.
std::vector<int> reference_order(const std::vector<int> &values) {
  std::vector<int> idx(values.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::stable_sort(idx.begin(), idx.end(),
                   [&](int a, int b) { return values[std::size_t(a)] < values[std::size_t(b)]; });
  auto last = std::unique(idx.begin(), idx.end(), [&](int a, int b) {
    return values[std::size_t(a)] == values[std::size_t(b)];
  });
  idx.erase(last, idx.end());
  return idx;
}

TEST(sort_distinct_linked, CallsTheComparatorOnExactlyTheImpliedPairs) {
  const sorted s = sort_values({5, 3, 5, 1, 3});
  EXPECT_EQ(s.d, 3);
  EXPECT_EQ(s.order, (std::vector<int>{3, 1, 0}));
  const std::vector<std::pair<int, int>> want = {{0, 1}, {1, 2}, {2, 3}, {3, 4},
                                                 {0, 1}, {0, 2}, {1, 3}, {1, 4}};
  EXPECT_EQ(s.calls, want);
}

TEST(sort_distinct_linked, ComparisonCountsFollowTheRuns) {
  struct row {
    const char *name;
    std::vector<int> values;
    std::size_t calls;
  };
  std::vector<int> desc16(16), asc100(100);
  for (int i = 0; i < 16; ++i)
    desc16[std::size_t(i)] = 16 - i;
  std::iota(asc100.begin(), asc100.end(), 0);
  const row rows[] = {
      {"descending 16: 15 + 4 passes of 8", desc16, 47},
      {"ascending: run detection only", asc100, 99},
      {"all equal: run detection only", std::vector<int>(50, 7), 49},
  };
  for (const row &r : rows) {
    const sorted s = sort_values(r.values);
    EXPECT_EQ(s.calls.size(), r.calls) << r.name;
    EXPECT_EQ(s.order, reference_order(r.values)) << r.name;
  }
}

TEST(sort_distinct_linked, SmallCases) {
  struct row {
    const char *name;
    std::vector<int> values;
    int d;
    std::vector<int> order;
  };
  const row rows[] = {
      {"(2, 2, 1)", {2, 2, 1}, 2, {2, 0}},
      {"one element", {9}, 1, {0}},
      {"all equal", {4, 4, 4, 4}, 1, {0}},
      {"descending", {4, 3, 2, 1, 0}, 5, {4, 3, 2, 1, 0}},
      {"ascending", {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
  };
  for (const row &r : rows) {
    const sorted s = sort_values(r.values);
    EXPECT_EQ(s.d, r.d) << r.name;
    EXPECT_EQ(s.order, r.order) << r.name;
  }
  const sorted all_equal = sort_values({4, 4, 4, 4});
  EXPECT_EQ(all_equal.head, 0);
  EXPECT_EQ(all_equal.links[0], -1);
  const sorted one = sort_values({9});
  EXPECT_TRUE(one.calls.empty());
  EXPECT_EQ(one.links[0], -1);
}

TEST(sort_distinct_linked, EmptyAndNegativeCountsLeaveLinksUntouched) {
  for (int n : {0, -1, -7}) {
    int links[2] = {canary, canary};
    int head = 5;
    EXPECT_EQ(sort_distinct_linked(recording_compare, nullptr, links + 1, n, &head), n);
    EXPECT_EQ(head, -1);
    EXPECT_EQ(links[0], canary);
    EXPECT_EQ(links[1], canary);
  }
}

// Every permutation of small multisets: the survivor of each value is its
// first occurrence, in ascending order (the tags are the indices).
TEST(sort_distinct_linked, EveryPermutationKeepsFirstOccurrencesInOrder) {
  const std::vector<std::vector<int>> multisets = {
      {1, 1, 2, 2, 3, 3, 3}, {0, 0, 0, 1, 1, 2, 5, 5}, {1, 2, 3, 4, 5, 6, 7}, {2, 2, 2, 2, 1}};
  for (std::vector<int> v : multisets) {
    std::sort(v.begin(), v.end());
    std::size_t count = 0;
    do {
      const sorted s = sort_values(v);
      ASSERT_EQ(s.order, reference_order(v)) << ::testing::PrintToString(v);
      ASSERT_EQ(s.d, int(s.order.size()));
      ++count;
    } while (std::next_permutation(v.begin(), v.end()));
    EXPECT_GT(count, 1u);
  }
}

TEST(sort_distinct_linked, RandomVectorsWithManyDuplicatesMatchTheReference) {
  std::mt19937 gen(2026);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 1 + gen() % 700;
    const int range = 1 + int(gen() % (trial % 3 == 0 ? 5 : 60));
    std::vector<int> v(n);
    for (int &x : v)
      x = int(gen() % unsigned(range));
    if (trial % 10 == 0)
      std::sort(v.begin(), v.end(), std::greater<>());
    const sorted s = sort_values(v);
    ASSERT_EQ(s.order, reference_order(v)) << "trial " << trial;
  }
}

// The inlined sorter makes the same calls as its function-pointer form.
TEST(sort_distinct_linked, InlinedComparatorMakesTheSameCalls) {
  std::mt19937 gen(11);
  std::vector<int> v(500);
  for (int &x : v)
    x = int(gen() % 40);
  const sorted s = sort_values(v);
  std::vector<std::pair<int, int>> calls;
  std::vector<int> links(v.size());
  int head;
  const int d = zolides::sort_distinct_keyed([](int i) { return i; },
                                             [&](int a, int b) {
                                               calls.emplace_back(a, b);
                                               return v[std::size_t(a)] < v[std::size_t(b)]
                                                          ? -1
                                                          : v[std::size_t(a)] > v[std::size_t(b)];
                                             },
                                             links.data(), int(v.size()), &head);
  EXPECT_EQ(d, s.d);
  EXPECT_EQ(head, s.head);
  EXPECT_EQ(calls, s.calls);
}

TEST(sort_distinct_linked, SortsDoublesWithTheNumericComparator) {
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x = {2, -0.0, qnan, 1, 0.0, -qnan, 2, nan_with(5, false)};
  std::vector<int> links(x.size());
  int head;
  auto cmp = [](void *user, int a, int b) {
    const double *p = static_cast<const double *>(user);
    return compare_numeric_elements(p, a, p, b);
  };
  const int d = sort_distinct_linked(cmp, x.data(), links.data(), int(x.size()), &head);
  ASSERT_EQ(d, 4);
  std::vector<int> order;
  for (int q = head, j = 0; j < d; ++j, q = links[std::size_t(q)])
    order.push_back(q);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 0})); // NaN, -0 (first zero), 1, 2
}

} // namespace
