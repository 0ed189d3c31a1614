// zolhost sessions: golden outputs, errors and the --exact round trip.
#include "hostlayer/checking_host.hpp"
#include "tools/zolhost/cli.hpp"
#include "tools/zolhost/script.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run leaves behind. The two streams are kept apart so that a test can also require that
// a failing run put nothing on standard output.
struct session {
  int status;
  std::string out;
  std::string err;
};

// Runs the whole command line inside the test process, on string streams and with interactive
// false, so no prompt or line editing takes part. The input text stands for standard input, which
// is read only when args give no -e text, no file to open and no command.
session run(std::vector<std::string> args, const std::string &input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = zolhost::run_cli(args, in, false, out, err);
  return {status, out.str(), err.str()};
}

// One row of the table: the command line and input to give, then what must come back. A row with a
// nonzero status and an empty err leaves the message's wording open, and the test then checks only
// its beginning.
struct golden {
  const char *name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;
};

// The expected texts are compared byte for byte, so spacing and newlines count. DESIGN sorts the
// distinct values 1, 2, 3 into columns, so the element 3 gives the row 0 0 1. DESIGNF drops the
// column of the largest value and marks its rows with -1, which is why {7, 7}, with a single
// distinct value, has no column left and shows as 0 x 0. In HDIR the second row is 3 times 5 6 7,
// then 4 times 5 6 7: 15 18 21 20 24 28.
const std::vector<golden> sessions = {
    {"DESIGN of an assigned column",
     {"-e", "x = {3, 1, 3, 2, 1};", "-e", "DESIGN(x)"},
     "",
     0,
     "ans: 5 x 3\n  0  0  1\n  1  0  0\n  0  0  1\n  0  1  0\n  1  0  0\n",
     ""},
    {"DESIGNF with its row of -1",
     {"-e", "designf({3, 1, 3, 2, 1})"},
     "",
     0,
     "ans: 5 x 2\n  -1  -1\n   1   0\n  -1  -1\n   0   1\n   1   0\n",
     ""},
    {"character values from standard input",
     {},
     "DESIGN({\"b\", \"a\", \"b\"})\n",
     0,
     "ans: 3 x 2\n  0  1\n  1  0\n  0  1\n",
     ""},
    {"HDIR",
     {"-e", "HDIR({1 2, 3 4}, {10 20 30, 5 6 7})"},
     "",
     0,
     "ans: 2 x 6\n  10  20  30  20  40  60\n  15  18  21  20  24  28\n",
     ""},
    {"nested BLOCK, comments and semicolons",
     {"-e", "v = {2, 1}; # levels 1 and 2\nBLOCK(DESIGN(v), {5 6})"},
     "",
     0,
     "ans: 3 x 4\n  0  1  0  0\n  1  0  0  0\n  0  0  5  6\n",
     ""},
    {"a character matrix is printed with quotes",
     {"-e", "{\"ab\" \"c\"}"},
     "",
     0,
     "ans: 1 x 2 character\n  \"ab\"  \"c\"\n",
     ""},
    {"no result requested: an empty value", {"-e", "DESIGNF({7, 7})"}, "", 0, "ans: 0 x 0\n", ""},
    {"status with its name and reason",
     {"-e", "HDIR({1, 2}, {1, 2, 3})"},
     "",
     1,
     "",
     "zolhost: HDIR: status 6 (RC_NONCONFORM): the arguments have different numbers of rows\n"},
    {"DESIGN of a row vector",
     {"-e", "DESIGN({1 2 3})"},
     "",
     1,
     "",
     "zolhost: DESIGN: status 6 (RC_NONCONFORM): the argument is not a column vector (exactly "
     "one column)\n"},
    {"wrong type",
     {"-e", "BLOCK({1}, {\"a\"})"},
     "",
     1,
     "",
     "zolhost: BLOCK: status 13 (RC_WRONG_TYPE): an argument is not numeric\n"},
    {"earlier values are printed, the failing statement is not",
     {"-e", "{1}\nHDIR({1}, {\"a\"})\n{2}"},
     "",
     1,
     "ans: 1 x 1\n  1\n",
     "zolhost: HDIR: status 13 (RC_WRONG_TYPE): an argument is not numeric\n"},
    {"syntax error with line and column",
     {"-e", "x = {1 2\n"},
     "",
     1,
     "",
     "zolhost: line 1, column 5: unclosed '{'\n"},
    {"syntax errors come before anything runs",
     {"-e", "{1}\n{2 3, 4}"},
     "",
     1,
     "",
     "zolhost: line 2, column 1: row 2 has 1 elements, row 1 has 2\n"},
    {"mixed literal",
     {"-e", "{1 \"a\"}"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: a literal mixes numbers and character values\n"},
    {"unknown function",
     {"-e", "SOLVE({1})"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: unknown function SOLVE\n"},
    {"too many arguments",
     {"-e", "HDIR({1}, {2}, {3})"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: HDIR takes 2 arguments, not 3\n"},
    {"too few arguments",
     {"-e", "BLOCK()"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: BLOCK takes 1 to 15 arguments, not 0\n"},
    {"unknown name", {"-e", "DESIGN(y)"}, "", 1, "", "zolhost: line 1, column 8: unknown name y\n"},
    {"not a number",
     {"-e", "{1 2x}"},
     "",
     1,
     "",
     "zolhost: line 1, column 4: not a number: '2x'\n"},
    {"missing module", {"--module", "/nonexistent/zolides.so", "-e", "{1}"}, "", 1, "", ""},
    {"unknown option", {"--fast"}, "", 2, "", ""},
    {"missing option value", {"-e"}, "", 2, "", ""},
    {"missing input file",
     {"/nonexistent/input.zol"},
     "",
     2,
     "",
     "zolhost: cannot read /nonexistent/input.zol\n"},
};

// Each row is a run of its own with its own host and module, so no name or value carries over. The
// checks are EXPECTs, so one failing row does not hide the rows after it, and the trace tells
// which row failed.
TEST(zolhost, SessionsGiveTheirGoldenOutputs) {
  for (const golden &g : sessions) {
    SCOPED_TRACE(g.name);
    const session s = run(g.args, g.input);
    EXPECT_EQ(s.status, g.status);
    EXPECT_EQ(s.out, g.out);
    if (!g.err.empty() || g.status == 0) {
      EXPECT_EQ(s.err, g.err);
    } else {
      // one line on standard error, nothing partial on standard output
      EXPECT_FALSE(s.err.empty());
      // rfind with start position 0 can match only at the very beginning, so this is a test for a
      // prefix.
      EXPECT_EQ(s.err.rfind("zolhost: ", 0), 0u) << s.err;
    }
  }
}

// A library beside the tests, with the platform's suffix.
std::string beside_tests(const std::string &name) {
  // Keeps the directory and the suffix of the default module path and changes the name between
  // them: /b/zolides.so and bad_block give /b/bad_block.so. Without a slash, npos + 1 wraps to 0
  // and the directory part is empty. The path must contain a dot, as substr throws when given
  // npos.
  const std::string module = hostlayer::default_module_path();
  const std::size_t slash = module.find_last_of("\\/");
  const std::size_t dot = module.find_last_of('.');
  return module.substr(0, slash + 1) + name + module.substr(dot);
}

// The three libraries stop at different stages: one loads but lacks the entry point, one has the
// entry point but a malformed block, and one cannot be loaded at all.
TEST(zolhost, LibrariesThatAreNotModulesGiveOneLineErrors) {
  struct row {
    const char *library;
    const char *message;
  };
  const row rows[] = {
      {"bad_no_entry", "does not export mcn_main"},
      {"bad_block", "malformed image block: marker or magic is wrong"},
      {"no_such_library", "cannot load module"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.library);
    const session s = run({"--module", beside_tests(r.library), "-e", "DESIGN({1})"});
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_NE(s.err.find(r.message), std::string::npos) << s.err;
    // The first newline must also be the last character, so there is exactly one line. An empty
    // err would pass too, since size() - 1 wraps to npos, but the search for the message above
    // rules that out.
    EXPECT_EQ(s.err.find('\n'), s.err.size() - 1) << "one line: " << s.err;
  }
}

TEST(zolhost, DescribeShowsTheBlockAndTheTable) {
  const session s = run({"describe"});
  ASSERT_EQ(s.status, 0) << s.err;
  // Only selected pieces are searched for, so other lines of the description may change freely.
  // The runs of spaces are part of each piece and pin the column layout. The first two numbers of
  // a function row agree with the argument counts in the error messages: 2 for HDIR, 1 to 15 for
  // BLOCK.
  for (const char *want : {"marker       ZOL_Image_Information=", "release      1.00",
                           "module         zolides ", "HDIR         2    2    0x49    0x00    0x09",
                           "BLOCK        1   15    0x49    0x00    0x49"})
    EXPECT_NE(s.out.find(want), std::string::npos) << want << "\n" << s.out;
}

TEST(zolhost, ExampleRunsAllFourFunctions) {
  const session s = run({"example"});
  ASSERT_EQ(s.status, 0) << s.err;
  // The "> " pieces are the statements themselves, shown because the example command turns echo
  // on. The 6 x 4 value is the last one: the 5 x 3 design matrix of v with a 1 x 1 block below and
  // to the right.
  for (const char *want : {"> DESIGN(v)", "> DESIGNF(v)", "> HDIR(", "> BLOCK(", "ans: 6 x 4"})
    EXPECT_NE(s.out.find(want), std::string::npos) << want;
}

TEST(zolhost, HelpAndVersion) {
  // Both options end the run before a module is loaded, so this test needs none. The version text
  // holds only when the build defines ZOLHOST_VERSION as "1.0".
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_NE(run({"--help"}).out.find("usage: zolhost"), std::string::npos);
  EXPECT_EQ(run({"--version"}).out, "zolhost 1.0\n");
}

// Every NaN payload, signed zero and extreme value survives --exact output
// read back in.
TEST(zolhost, ExactOutputReadsBackBitForBit) {
  // The values are those a decimal round trip loses most easily: subnormals, the largest double,
  // signed zeros, infinities, and NaNs that differ only in sign or payload.
  const std::string program =
      "a = {1e-310 -0 nan(0x1) -nan 0.1, 1.7976931348623157e308 -inf 3 nan(0x7ffff) 5e-324}\n"
      "b = {0.3 -nan(0x12345), 1 2}\n"
      "HDIR(a, b)\n"
      "BLOCK(a, b, {-0.0})\n";
  const session first = run({"--exact", "-e", program});
  ASSERT_EQ(first.status, 0) << first.err;
  // The first run's output is itself a list of literals, so it can be fed back as statements on
  // standard input.
  const session second = run({"--exact"}, first.out);
  ASSERT_EQ(second.status, 0) << second.err;
  // Equal texts alone would not reveal a loss that both runs share, so the bits are examined as
  // well below.
  EXPECT_EQ(second.out, first.out);

  // The printed numbers are the module's bits: parse them back and compare.
  const auto parsed = zolhost::script::parse(first.out);
  // One literal for each of the two calls. This and the checks of the dimensions are ASSERTs
  // because the indexing after them relies on the sizes.
  ASSERT_EQ(parsed.size(), 2u);
  const auto &hdir = parsed[0].body.literal;
  ASSERT_EQ(hdir.rows, 2);
  ASSERT_EQ(hdir.cols, 10);
  // Bits are stored row by row. HDIR's first row is 1e-310 times b's first row, then -0 times it,
  // so index 1 is 1e-310 times -nan(0x12345) and index 2 is -0 times 0.3.
  EXPECT_EQ(hdir.bits[2], std::uint64_t(0x8000000000000000ull)) << "-0 * 0.3 is -0";
  EXPECT_EQ(hdir.bits[1], std::uint64_t(0xFFF8000000012345ull)) << "the NaN's payload, quieted";
  const auto &block = parsed[1].body.literal;
  ASSERT_EQ(block.rows, 5);
  ASSERT_EQ(block.cols, 8);
  EXPECT_EQ(block.bits[2], std::uint64_t(0x7FF0000000000001ull)) << "payload copied unchanged";
  EXPECT_EQ(block.bits[3], std::uint64_t(0xFFF8000000000000ull));
  // Row 4, column 7 in a matrix of 8 columns: the last element, which is the 1 x 1 block {-0.0}.
  // BLOCK's size comes from 2 + 2 + 1 rows and 5 + 2 + 1 columns.
  EXPECT_EQ(block.bits[4 * 8 + 7], std::uint64_t(0x8000000000000000ull));
}

// Checks both directions for each value, from bits to text and back. Bits are compared because as
// doubles a NaN differs from itself and -0 equals 0.
TEST(zolhost, ExactNumbersAreShortestRoundTrips) {
  struct row {
    std::uint64_t bits;
    const char *text;
  };
  // A NaN is written plainly when only the quiet bit of its fraction is set; otherwise the whole
  // 52-bit fraction follows in hexadecimal, the quiet bit included. So 0x7FF0000000000001 becomes
  // nan(0x1), and a fraction of all ones gives thirteen f digits.
  const row rows[] = {
      {0x3FB999999999999Aull, "0.1"},      {0x8000000000000000ull, "-0"},
      {0x7FF0000000000000ull, "inf"},      {0xFFF0000000000000ull, "-inf"},
      {0x7FF8000000000000ull, "nan"},      {0xFFF8000000000000ull, "-nan"},
      {0x7FF0000000000001ull, "nan(0x1)"}, {0x7FFFFFFFFFFFFFFFull, "nan(0xfffffffffffff)"},
      {0x0000000000000001ull, "5e-324"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(zolhost::script::exact_number(r.bits), r.text);
    const auto p = zolhost::script::parse(std::string("{") + r.text + "}");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].body.literal.bits.at(0), r.bits) << r.text;
  }
}

} // namespace
