// How zolhost shows values: one format for the numbers of a matrix,
// character values with valid UTF-8 as text, large values summarised, wide
// rows in chunks, and --exact output that reads back bit for bit.
#include "hosts/zolhost/display.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tests::element_bits;
using tests::lines_in;
using tests::literal_of;
using tests::run;
using tests::run_result;
using tests::shown;
using tests::statements_of;

// Every NaN payload, signed zero and extreme value survives --exact output
// read back in.
TEST(zolhost, ExactOutputReadsBackBitForBit) {
  // In a NaN literal the parentheses hold all 52 low bits, so nan(0x1) has the quiet bit clear,
  // while a bare nan is 0x7FF8000000000000. The assignments to a and b end in a semicolon and
  // print nothing, which leaves two printed results, HDIR and then BLOCK.
  const std::string program =
      "a = {1e-310 -0 nan(0x1) -nan 0.1, 1.7976931348623157e308 -inf 3 nan(0x7ffff) 5e-324};\n"
      "b = {0.3 -nan(0x12345), 1 2};\n"
      "HDIR(a, b)\n"
      "BLOCK(a, b, {-0.0})\n";
  const run_result first = run({"--exact", "-e", program});
  ASSERT_EQ(first.status, 0) << first.err;
  const run_result second = run({"--exact"}, first.out);
  ASSERT_EQ(second.status, 0) << second.err;
  // Equal text alone would also pass if both runs lost the same bits, so the elements are compared
  // as bit patterns below.
  EXPECT_EQ(second.out, first.out);

  // The printed numbers are the module's bits: parse them back and compare.
  const auto parsed = statements_of(first.out);
  // Must stop the test on failure, because parsed[0] and parsed[1] are indexed next.
  ASSERT_EQ(parsed.size(), 2u);
  const auto &hdir = literal_of(parsed[0]);
  ASSERT_EQ(hdir.rows(), 2);
  ASSERT_EQ(hdir.cols(), 10);
  // Elements are numbered from 0 along the rows. HDIR multiplies each element of a row of a by the
  // whole matching row of b, giving 5 * 2 = 10 columns, so element 2 is a's second value times b's
  // first.
  EXPECT_EQ(element_bits(hdir, 2), std::uint64_t(0x8000000000000000ull)) << "-0 * 0.3 is -0";
  // Element 1 is 1e-310 * -nan(0x12345). The literal is 0xFFF0000000012345, and the multiplication
  // sets the quiet bit, turning FFF0 into FFF8 and keeping the payload.
  EXPECT_EQ(element_bits(hdir, 1), std::uint64_t(0xFFF8000000012345ull))
      << "the NaN's payload, quieted";
  const auto &block = literal_of(parsed[1]);
  ASSERT_EQ(block.rows(), 5);
  ASSERT_EQ(block.cols(), 8);
  // BLOCK has to copy without arithmetic: an operation on nan(0x1) would quiet it to
  // 0x7FF8000000000001.
  EXPECT_EQ(element_bits(block, 2), std::uint64_t(0x7FF0000000000001ull))
      << "payload copied unchanged";
  EXPECT_EQ(element_bits(block, 3), std::uint64_t(0xFFF8000000000000ull));
  // The last of the 5 x 8 elements, index 39, is the -0.0 given as the third block.
  EXPECT_EQ(element_bits(block, 4 * 8 + 7), std::uint64_t(0x8000000000000000ull));
}

// A named value read back with --exact is assigned again: the same session.
TEST(zolhost, ExactNamedValuesReadBackAsAssignments) {
  // The space in "0.1 -0" separates two elements and is not a subtraction, as the 2 x 2 size in
  // the output confirms. The DESIGN result has no name, so it is printed as a plain literal and
  // comes back as ans.
  const run_result first = run({"--exact", "-e", "x = {0.1 -0, nan(0x5) 7}\nx\nDESIGN({2, 1})"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "x = {0.1 -0,\n nan(0x5) 7} # x: 2 x 2\nx = {0.1 -0,\n nan(0x5) 7} # x: 2 x 2\n"
            "{0 1,\n 1 0} # ans: 2 x 2\n");
  EXPECT_EQ(run({"--exact"}, first.out).out, first.out);
}

TEST(zolhost, ExactNumbersAreShortestRoundTrips) {
  struct row {
    std::uint64_t bits;
    const char *text;
  };
  const row rows[] = {
      {0x3FB999999999999Aull, "0.1"},      {0x8000000000000000ull, "-0"},
      {0x7FF0000000000000ull, "inf"},      {0xFFF0000000000000ull, "-inf"},
      {0x7FF8000000000000ull, "nan"},      {0xFFF8000000000000ull, "-nan"},
      {0x7FF0000000000001ull, "nan(0x1)"}, {0x7FFFFFFFFFFFFFFFull, "nan(0xfffffffffffff)"},
      {0x0000000000000001ull, "5e-324"},
  };
  // Each row is checked in both directions: the bits must print as the text, and the text, put in
  // braces to make a 1 x 1 literal, must parse to the same bits.
  for (const row &r : rows) {
    EXPECT_EQ(hosts::zolhost::display::exact_number(r.bits), r.text);
    const auto p = statements_of(std::string("{") + r.text + "}");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(element_bits(literal_of(p[0]), 0), r.bits) << r.text;
  }
}

// The numbers of one matrix share a format: whole numbers in full, fixed
// notation with the points aligned, or scientific notation, with the digits
// that tell the values apart.
TEST(zolhost, NumbersOfAMatrixShareAFormat) {
  struct row {
    const char *name;
    std::vector<std::string> options;
    const char *literal;
    const char *shown;
  };
  // Digits are added beyond the default of seven where needed: 1234567.5 at seven digits would be
  // 1234568, which looks whole. The narrower notation wins and a tie goes to fixed: 0.00015 and
  // 1.5e-04 both take 7 characters, but 0.000015 takes 8 against 7 for 1.5e-05.
  const row rows[] = {
      {"whole numbers in full", {}, "{9999999 -12, 0 1}", "  9999999  -12\n        0    1\n"},
      {"negative zero keeps its sign", {}, "{-0 1}", "  -0  1\n"},
      {"fixed notation, points aligned",
       {},
       "{0.25, 2, -1.5, 100}",
       "    0.25\n    2\n   -1.5\n  100\n"},
      {"seven digits by default", {}, "{3.14159265358979 2.5}", "  3.141593  2.5\n"},
      {"more digits where values would look alike",
       {},
       "{0.1 0.30000000000000004 0.3}",
       "  0.1  0.30000000000000004  0.3\n"},
      {"a fraction never looks whole", {}, "{1234567.5}", "  1234567.5\n"},
      {"nor does one close to a whole number", {}, "{0.999999999 2}", "  0.999999999  2\n"},
      {"fixed or scientific: the narrower",
       {},
       "{1234567.5, 0.999999999}",
       "  1.23456750e+06\n  9.99999999e-01\n"},
      {"scientific notation where fixed would be wider", {}, "{1.5e-10 3}", "  1.5e-10  3.0e+00\n"},
      {"fixed where the two are as wide", {}, "{0.00015}", "  0.00015\n"},
      {"scientific where fixed is a character wider", {}, "{0.000015}", "  1.5e-05\n"},
      {"large and small together", {}, "{1e300 -2.5e-300}", "  1.0e+300  -2.5e-300\n"},
      {"inf and nan beside numbers", {}, "{1 -inf, nan 2.5}", "    1  -inf\n  nan     2.5\n"},
      {"--digits sets the digits", {"--digits", "3"}, "{3.14159265 2.7182818}", "  3.14  2.72\n"},
      {"--digits keeps a fraction from looking whole", {"--digits=2"}, "{123.45}", "  123.5\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-e", r.literal});
    const run_result s = run(args);
    ASSERT_EQ(s.status, 0) << s.err;
    // Drops the first line, the "ans:" heading with the size, so that the table holds only the
    // number layout.
    EXPECT_EQ(s.out.substr(s.out.find('\n') + 1), r.shown);
  }
}

TEST(zolhost, CharacterValuesShowValidUtf8AsText) {
  struct row {
    const char *name;
    const char *literal;
    const char *shown;
  };
  // A doubled backslash, as in \\xff, reaches the module as an escape to decode, while \xC3 puts
  // the raw byte in the program text. The literal ending in \xA9 is split before the b because C++
  // would otherwise read b as another hexadecimal digit. The neighbours sit next to escaped
  // ranges, such as U+200A just below U+200B.
  const row rows[] = {
      {"letters and a sign", "{\"h\xC3\xA9\" \"\xE2\x82\xAC\" \"z\"}",
       "  \"h\xC3\xA9\"  \"\xE2\x82\xAC\"  \"z\"\n"},
      {"aligned by characters, not bytes", "{\"\xC3\xA9\xC3\xA9\", \"abc\"}",
       "   \"\xC3\xA9\xC3\xA9\"\n  \"abc\"\n"},
      {"an invalid byte is escaped", "{\"a\\xff\"}", "  \"a\\xff\"\n"},
      {"a cut sequence is escaped", "{\"\\xe2\\x82\"}", "  \"\\xe2\\x82\"\n"},
      {"control characters, also C1, are escaped", "{\"\\t\\xc2\\x85\"}",
       "  \"\\x09\\xc2\\x85\"\n"},
      {"an overlong form is escaped", "{\"\\xc0\\xaf\"}", "  \"\\xc0\\xaf\"\n"},
      {"every hexadecimal digit, in either case", "{\"\\x30\\x39\\x3A\\x5b\\x5C\\x5D\\x7e\\x2F\"}",
       "  \"09:[\\\\]~/\"\n"},
      {"characters that show nothing are escaped",
       "{\"a\xEF\xBB\xBF\xE2\x80\x8B\xE2\x80\xAE\xE2\x81\xA0\xE2\x81\xA9"
       "b\"}",
       "  \"a\\xef\\xbb\\xbf\\xe2\\x80\\x8b\\xe2\\x80\\xae\\xe2\\x81\\xa0\\xe2\\x81\\xa9b\"\n"},
      {"their neighbours are not",
       "{\"\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xA9\xE2\x80\xAF\xEF\xBB\xBE\"}",
       "  \"\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xA9\xE2\x80\xAF\xEF\xBB\xBE\"\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const run_result s = run({"-e", r.literal});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.substr(s.out.find('\n') + 1), r.shown);
  }
  // --exact stays ASCII
  EXPECT_EQ(run({"--exact", "-e", "{\"h\xC3\xA9\"}"}).out,
            "{\"h\\xc3\\xa9\"} # ans: 1 x 1 character\n");
}

TEST(zolhost, LargeResultsAreSummarisedAndFullShowsAll) {
  // 40 x 40 identity: 1600 elements, past the threshold
  std::string v = "v = {1";
  // Builds the column 1 to 40. DESIGN puts the 1 of row i in the column that element i names,
  // which gives the identity.
  for (int i = 2; i <= 40; ++i)
    v += ", " + std::to_string(i);
  v += "};";
  // Both -e programs run in one session, so the second can use v.
  const run_result summary = run({"-e", v, "-e", "DESIGN(v)"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_EQ(summary.out, "ans: 40 x 40\n"
                         "  1  0  0  ...  0  0  0\n"
                         "  0  1  0  ...  0  0  0\n"
                         "  0  0  1  ...  0  0  0\n"
                         "  ...\n"
                         "  0  0  0  ...  1  0  0\n"
                         "  0  0  0  ...  0  1  0\n"
                         "  0  0  0  ...  0  0  1\n");
  const run_result full = run({"--full", "--width", "0", "-e", v, "-e", "DESIGN(v)"});
  EXPECT_EQ(lines_in(full.out), 41u);
  EXPECT_EQ(full.out.find("..."), std::string::npos);
  // 80 wide, in chunks of 26 columns: still every value
  const run_result chunks = run({"--full", "-e", v, "-e", "DESIGN(v)"});
  // One heading for the result, then two chunks of a column heading and 40 rows each. A column
  // takes 3 characters here, so 26 fill 78 of the 80 and a 27th would need 81.
  EXPECT_EQ(lines_in(chunks.out), 1u + 2 * 41u);
  EXPECT_NE(chunks.out.find("\n Columns 1 to 26:\n"), std::string::npos);
  EXPECT_NE(chunks.out.find("\n Columns 27 to 40:\n"), std::string::npos);
  EXPECT_EQ(chunks.out.find("..."), std::string::npos);
  // a tall column keeps its one column; a small matrix is shown whole
  std::string w = "{0";
  for (int i = 1; i < 1500; ++i)
    w += ", " + std::to_string(i);
  w += "}";
  EXPECT_EQ(run({"-e", w}).out,
            "ans: 1500 x 1\n     0\n     1\n     2\n  ...\n  1497\n  1498\n  1499\n");
  // v has only 40 elements, so all its rows follow the heading.
  EXPECT_EQ(lines_in(run({"-e", v, "-e", "v"}).out), 41u);
}

// Rows wider than the line are shown in chunks of columns, each headed with
// its range; a summarised matrix keeps its gap in the chunk it falls in.
TEST(zolhost, WideRowsAreShownInChunks) {
  struct row {
    const char *name;
    std::vector<std::string> args;
    const char *out;
  };
  // Column widths are set one by one: four columns of 3 characters and two of 4 fill exactly 20,
  // and the seventh goes to the next chunk. Likewise 1:7 takes 7 * 3 = 21 and just fits. A null
  // out means that only the line count is checked, a heading and one unbroken row.
  const row rows[] = {
      {"chunks that fit the width",
       {"--width", "20", "-e", "HDIR({1, 2}, {1 2 3 4 5 6 7, 1 2 3 4 5 6 7})"},
       "ans: 2 x 7\n Columns 1 to 6:\n  1  2  3  4   5   6\n  2  4  6  8  10  12\n"
       " Column 7:\n   7\n  14\n"},
      {"a row that fits is not split",
       {"--width", "21", "-e", "1:7"},
       "ans: 1 x 7\n  1  2  3  4  5  6  7\n"},
      {"0 is no limit", {"--width", "0", "-e", "1:30"}, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const run_result s = run(r.args);
    EXPECT_EQ(s.status, 0) << s.err;
    if (r.out != nullptr)
      EXPECT_EQ(s.out, r.out);
    else
      EXPECT_EQ(lines_in(s.out), 2u) << s.out;
  }
  // Kept out of the table, whose loop expects status 0: a width that is not a number ends with
  // status 2.
  EXPECT_EQ(run({"--width", "wide", "-e", "{1}"}).status, 2);
}

} // namespace
