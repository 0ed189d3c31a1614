// zolhost's own functions as a statement calls them: ones, zeros, rows and
// columns, levels, ranges counted exactly, and read_csv and write_csv on
// files as a person has them (the CSV reader itself: csv_test.cpp).
#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

using tests::check;
using tests::element_bits;
using tests::literal_of;
using tests::run;
using tests::run_result;
using tests::scratch_directory;
using tests::shown;
using tests::statements_of;

TEST(zolhost_language, OnesZerosRowsAndColumns) {
  const shown cases[] = {
      {"ones(N, K)", "ones(2, 3)", "ans: 2 x 3\n  1  1  1\n  1  1  1\n"},
      {"zeros(N) is N x N", "zeros(2)", "ans: 2 x 2\n  0  0\n  0  0\n"},
      {"no rows", "ones(0, 3)", "ans: 0 x 3\n"},
      {"the most rows and columns", "ones(2147483647, 0)\nzeros(0, 2147483647)",
       "ans: 2147483647 x 0\nans: 0 x 2147483647\n"},
      {"rows and columns of a number", "x = ones(3, 2); [rows(x) columns(x)]",
       "ans: 1 x 2\n  3  2\n"},
      {"and of character values", "c = {'ab' 'c'}; [rows(c) columns(c)]", "ans: 1 x 2\n  1  2\n"},
      {"an intercept beside a coding", "g = {1, 1, 2, 3}; [ones(rows(g), 1), DESIGNF(g)]",
       "ans: 4 x 3\n  1   1   0\n  1   1   0\n  1   0   1\n  1  -1  -1\n"},
  };
  for (const shown &c : cases)
    check(c);
  const std::string dimensions = ": N and K are whole numbers from 0 to 2147483647, each 1 x 1\n";
  const shown errors[] = {
      {"a negative count", "ones(-1)", "", "zolhost: line 1, column 1: ones" + dimensions},
      {"a fraction", "zeros(2, 1.5)", "", "zolhost: line 1, column 1: zeros" + dimensions},
      {"not a number", "ones('a')", "", "zolhost: line 1, column 1: ones" + dimensions},
      {"past the dimension limit", "ones(1, 3e9)", "",
       "zolhost: line 1, column 1: ones" + dimensions},
      {"just past it", "zeros(2147483648, 0)", "", "zolhost: line 1, column 1: zeros" + dimensions},
      {"just past it, K", "ones(0, 2147483648)", "",
       "zolhost: line 1, column 1: ones" + dimensions},
      {"NaN", "ones(nan)", "", "zolhost: line 1, column 1: ones" + dimensions},
      {"a matrix", "rows(ones(1:2))", "", "zolhost: line 1, column 6: ones" + dimensions},
      {"too many", "ones(1, 2, 3)", "",
       "zolhost: line 1, column 12: ones takes at most 2 arguments; this is argument 3\n"},
      {"rows of nothing", "rows()", "",
       "zolhost: line 1, column 1: rows takes 1 argument, not 0: rows(X)\n"},
  };
  for (const shown &c : errors)
    check(c);
}

// levels(v) names DESIGN(v)'s columns: the value of each, in their order,
// the module's own.
TEST(zolhost_language, LevelsNameTheColumnsOfDesign) {
  const shown cases[] = {
      {"numbers, in DESIGN's order", "v = {3; 1; 3; 2}; [levels(v)'; DESIGN(v)]",
       "ans: 5 x 3\n  1  2  3\n  0  0  1\n  1  0  0\n  0  0  1\n  0  1  0\n"},
      {"character values", "levels({'b'; 'a'; 'b'})", "ans: 2 x 1 character\n  \"a\"\n  \"b\"\n"},
      {"NaN is one level, the first, as DESIGN has it",
       "v = {2; nan; 1; nan}; [levels(v)'; DESIGN(v)]",
       "ans: 5 x 3\n  nan  1  2\n    0  0  1\n    1  0  0\n    0  1  0\n    1  0  0\n"},
      {"one level, and none", "levels({7; 7})\nlevels(zeros(0, 1))",
       "ans: 1 x 1\n  7\nans: 0 x 1\n"},
      {"the treatment coding's columns", "g = {'lo'; 'hi'; 'mid'}; L = levels(g); L(2:end)'",
       "ans: 1 x 2 character\n  \"lo\"  \"mid\"\n"},
  };
  for (const shown &c : cases)
    check(c);
  check({"DESIGN's words when it fails", "levels({1 2})", "",
         "zolhost: line 1, column 1: levels(V) takes V as DESIGN(V) does: DESIGN: the argument is "
         "1 x 2, not a column vector: it must have exactly one column (status 6, "
         "RC_NONCONFORM)\n"});
}

// A:S:B holds A + k*S for each k whose value does not pass B, allowing for
// a few units in the last place of rounding: a value that close past B is
// B; one further is no value of the range.
TEST(zolhost_language, RangesAreCountedExactly) {
  const shown cases[] = {
      {"a step that does not fit once", "0:1:0.99999999999", "{0} # ans: 1 x 1\n"},
      {"nor a step of 3", "0:3:2.9999999999", "{0} # ans: 1 x 1\n"},
      {"a:a is one value", "a = 3; a:a", "{3} # ans: 1 x 1\n"},
      {"and a:a:a", "-2.5:-2.5:-2.5", "{-2.5} # ans: 1 x 1\n"},
      {"decimal steps reach their end, which is the end itself", "0:0.1:0.3",
       "{0 0.1 0.2 0.3} # ans: 1 x 4\n"},
      {"from a decimal start", "0.1:0.1:0.3", "{0.1 0.2 0.3} # ans: 1 x 3\n"},
      {"downwards", "1:-0.1:0.7", "{1 0.9 0.8 0.7} # ans: 1 x 4\n"},
      {"a value is never moved onto the end", "0:1:2.5", "{0 1 2} # ans: 1 x 3\n"},
      {"a start just past the end by a unit is the end", "0.30000000000000004:0.1:0.3",
       "{0.3} # ans: 1 x 1\n"},
      {"five units further is no value", "0.3000000000000003:0.1:0.3", "{} # ans: 1 x 0\n"},
      {"an end that cannot be reached", "0:1:-inf", "{} # ans: 1 x 0\n"},
  };
  for (const shown &c : cases)
    check(c, {"--exact"});
  // 4 units short of 1000001: as numpy.arange counts
  const run_result million = run({"-e", "x = 0:1:1000000.9999999995; columns(x)"});
  EXPECT_EQ(million.out, "ans: 1 x 1\n  1000001\n") << million.err;
  const run_result endless = run({"-e", "0:1:inf"});
  EXPECT_EQ(endless.err, "zolhost: line 1, column 2: a range has at most 2147483647 values\n");
}

// read_csv and write_csv: files as a person has them (quotes, CRLF, a
// byte-order mark), each error on one line naming the file, the line and the
// column, and nothing assigned when reading fails.
TEST(zolhost, CsvFilesReadAndWrite) {
  const scratch_directory dir("csv");
  const std::string d = dir.path.string() + "/";
  dir.file("num.csv", "a,b\n1,2\n3,NA\n");
  dir.file("text.csv", "\xEF\xBB\xBFid,name,score\r\n1,\"Smith, J\",2.5\r\n2,\"say \"\"hi\"\"\","
                       "\r\n3,\"two\nlines\",-inf\r\n");
  dir.file("plain.csv", "1,2,3\n4,5.5e1,6\n");
  dir.file("ragged.csv", "x,y\n1,2\n3\n");
  dir.file("bad.csv", "x,y\n1,2\n3,abc\n");
  dir.file("open.csv", "x,y\n1,\"2\n");
  dir.file("quote.csv", "x,y\n1,2\"3\n");
  dir.file("empty.csv", "");
  struct row {
    const char *name;
    std::string statements;
    int status;
    std::string out;
    std::string err;
  };
  const row rows[] = {
      {"a numeric column by its name; NA and an empty field are NaN",
       "read_csv('" + d + "num.csv', 'b')", 0, "ans: 2 x 1\n    2\n  nan\n", ""},
      {"a character column: quotes, commas and new lines inside, bytes as in the file",
       "read_csv('" + d + "text.csv', 'name')", 0,
       "ans: 3 x 1 character\n      \"Smith, J\"\n    \"say \\\"hi\\\"\"\n  \"two\\x0alines\"\n",
       ""},
      {"CRLF line ends and a byte-order mark; an empty last field; -inf",
       "read_csv('" + d + "text.csv', 'score')\nread_csv('" + d + "text.csv', 'id')", 0,
       "ans: 3 x 1\n     2.5\n   nan\n  -inf\nans: 3 x 1\n  1\n  2\n  3\n", ""},
      {"the whole file, without a header", "read_csv('" + d + "plain.csv')", 0,
       "ans: 2 x 3\n  1   2  3\n  4  55  6\n", ""},
      {"the whole file, its header skipped", "read_csv('" + d + "num.csv')", 0,
       "ans: 2 x 2\n  1    2\n  3  nan\n", ""},
      {"a read that fails assigns nothing", "x = {1}; x = read_csv('" + d + "bad.csv'); x", 1,
       "x: 1 x 1\n  1\n",
       "zolhost: line 1, column 14: read_csv: " + d +
           "bad.csv: line 3, column 2: \"abc\" is not a number\n"},
      {"a cell that is not a number makes the column character",
       "read_csv('" + d + "bad.csv', 'y')", 0, "ans: 2 x 1 character\n    \"2\"\n  \"abc\"\n", ""},
      {"ragged rows", "read_csv('" + d + "ragged.csv')", 1, "",
       "zolhost: line 1, column 1: read_csv: " + d +
           "ragged.csv: line 3: 1 field, the first line has 2 (fields separated by ',')\n"},
      {"an unknown column lists the columns", "read_csv('" + d + "num.csv', 'c')", 1, "",
       "zolhost: line 1, column 1: read_csv: " + d +
           "num.csv: line 1: no column \"c\"; the columns are \"a\", \"b\"\n"},
      {"a missing file", "read_csv('" + d + "none.csv')", 1, "",
       "zolhost: line 1, column 1: read_csv: cannot read " + d +
           "none.csv: No such file or directory\n"},
      {"a quoted field left open", "read_csv('" + d + "open.csv')", 1, "",
       "zolhost: line 1, column 1: read_csv: " + d +
           "open.csv: line 2: a quoted field begins on this line and the file ends inside "
           "it\n"},
      {"a file without a header line", "read_csv('" + d + "empty.csv', 'a')", 1, "",
       "zolhost: line 1, column 1: read_csv: " + d +
           "empty.csv: the file is empty: no line names the columns\n"},
      {"write_csv shows nothing and leaves ans alone",
       "{5}; write_csv({1 2}, '" + d + "w.csv'); ans", 0, "ans: 1 x 1\n  5\n", ""},
      {"write_csv gives no value to keep", "y = write_csv({1}, '" + d + "y.csv')", 1, "",
       "zolhost: line 1, column 5: write_csv gives no value to assign to y\n"},
      {"a file that cannot be written", "write_csv({1}, '" + d + "no/such/dir.csv')", 1, "",
       "zolhost: line 1, column 1: write_csv: cannot write " + d +
           "no/such/dir.csv: No such file or directory\n"},
      {"FILE is one character value", "read_csv({1})", 1, "",
       "zolhost: line 1, column 1: read_csv: FILE is one character value, such as 'data.csv'\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const run_result s = run({"-k", "-e", r.statements});
    EXPECT_EQ(s.status, r.status);
    EXPECT_EQ(s.out, r.out);
    EXPECT_EQ(s.err, r.err);
  }
  // a quote in the middle of a field: the line and the column of the byte
  const run_result q = run({"-e", "read_csv('" + d + "quote.csv')"});
  EXPECT_EQ(
      q.err.rfind("zolhost: line 1, column 1: read_csv: " + d + "quote.csv: line 2, column 4: ", 0),
      0u)
      << q.err;
  // character values written quoted, without their padding
  EXPECT_EQ(run({"-e", "write_csv({'a\"b' 'c,d', 'e' 'f'}, '" + d + "c.csv')"}).err, "");
  EXPECT_EQ(dir.read("c.csv"), "\"a\"\"b\",\"c,d\"\n\"e\",\"f\"\n");
  // a file that is there is replaced whole, and nothing else is left
  dir.file("w.csv", "old contents\n");
  EXPECT_EQ(run({"-e", "write_csv({1 2, 3 4}, '" + d + "w.csv')"}).status, 0);
  EXPECT_EQ(dir.read("w.csv"), "1,2\n3,4\n");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path))
    ++files;
  EXPECT_EQ(files, 11u) << "no partial file is left behind";
}

// write_csv then read_csv gives every value back bit for bit; the file's
// text is checked on its own, with strtod as the reference reader.
TEST(zolhost, CsvRoundTripIsExact) {
  const scratch_directory dir("round_trip");
  const std::string f = (dir.path / "m.csv").string();
  const char *literal = "{0.1 -0 1e-310 5e-324, 1.7976931348623157e308 -inf inf 3, "
                        "nan 0.30000000000000004 -2.5e-300 123456789012345678}";
  const run_result s = run({"--exact", "-e", "m = " + std::string(literal) + ";", "-e",
                            "write_csv(m, '" + f + "'); read_csv('" + f + "')"});
  ASSERT_EQ(s.status, 0) << s.err;
  const auto want = statements_of(literal);
  ASSERT_EQ(want.size(), 1u);
  const hosts::layer::matrix &m = literal_of(want[0]);
  const auto read_back = statements_of(s.out);
  ASSERT_EQ(read_back.size(), 1u) << s.out;
  const hosts::layer::matrix &back = literal_of(read_back[0]);
  ASSERT_EQ(back.rows(), m.rows());
  ASSERT_EQ(back.cols(), m.cols());
  for (std::size_t i = 0; i < std::size_t(m.rows() * m.cols()); ++i)
    EXPECT_EQ(element_bits(back, i), element_bits(m, i)) << "element " << i;

  std::istringstream text(dir.read("m.csv"));
  std::string line;
  std::size_t k = 0, lines = 0;
  while (std::getline(text, line)) {
    ++lines;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
      const double d = std::strtod(field.c_str(), nullptr);
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      const std::uint64_t want_bits = element_bits(m, k++);
      if ((want_bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
          (want_bits & 0x000FFFFFFFFFFFFFull) != 0)
        EXPECT_EQ(field, "NaN");
      else
        EXPECT_EQ(bits, want_bits) << field;
      char longest[32];
      std::snprintf(longest, sizeof longest, "%.17g", d);
      EXPECT_LE(field.size(), std::strlen(longest)) << "the shortest form: " << field;
    }
  }
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(k, 12u);
}

} // namespace
