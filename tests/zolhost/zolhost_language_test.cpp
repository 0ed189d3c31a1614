// zolhost's language beyond calls: joins, ones, zeros, rows and columns,
// ranges counted exactly, numbers read alike wherever a value starts, the
// words for arithmetic, line ends and line numbers, messages that quote the
// script, and values of zolhost's own that find no memory.
#include "hosts/layer/lean_host.hpp"
#include "hosts/zolhost/cli.hpp"
#include "hosts/zolhost/session.hpp"
#include "hosts/zolhost/syntax.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using tests::line_at_a_time;
using tests::repeated;
using tests::run;
using tests::run_result;

// Statements and what zolhost shows for them, or the one error it reports.
struct shown {
  // Labels the case in a failure, through SCOPED_TRACE.
  const char *name;
  // A std::string, so that a case can be put together from pieces, such as a shared assignment and
  // the statement under test.
  std::string statements;
  std::string out;
  // Left empty, it says that the statements succeed; check then expects status 0 as well as no
  // error text.
  std::string err = "";
};

// Runs the statements through the command line and compares output, errors and status exactly,
// down to the padding of columns. Options are taken by value because the statements are appended
// to them; a caller's own, such as --exact, come first.
void check(const shown &c, std::vector<std::string> options = {}) {
  SCOPED_TRACE(c.name);
  // With -k zolhost goes on after a statement that failed, so one case can expect the errors of
  // several lines, as the one for nan and -inf subscripts does.
  options.insert(options.end(), {"-k", "-e", c.statements});
  const run_result o = run(options);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, c.err);
  // An error leaves status 1 even though -k let the later statements run.
  EXPECT_EQ(o.status, c.err.empty() ? 0 : 1);
}

// A trailing ';' keeps an assignment quiet, so the expected text starts with the statement under
// test. Each new line in the statements starts another one, and each shows its own ans.
TEST(zolhost_language, JoinsPutValuesSideBySideAndStackThem) {
  // Character elements of different lengths share one value: 'a', 'bb', 'ccc', 'd', 'e' and 'ff'
  // become 3 x 2, padded to three characters, and the display leaves the padding out. Number words
  // win over names in brackets: with inf = {2}, [inf 1] holds infinity and not 2. The 2000 nested
  // brackets around 1:2 leave a 1 x 2 value, which the final quote turns into 2 x 1.
  const shown cases[] = {
      {"side by side, with a comma or a blank", "x = {1; 2}; [x, x]\n[x x]",
       "ans: 2 x 2\n  1  1\n  2  2\nans: 2 x 2\n  1  1\n  2  2\n"},
      {"stacked", "x = {1; 2}; [x; x]'", "ans: 1 x 4\n  1  2  1  2\n"},
      {"a new line stacks, and a new line after a ',' too", "[1:2\n 3:4,\n 5:6]",
       "ans: 3 x 2\n  1  2\n  3  4\n  5  6\n"},
      {"calls, ranges, transposes and joins within joins",
       "x = {2; 1}; [ones(rows(x), 1), DESIGN(x), (3:4)', [x'; 5 6]']",
       "ans: 2 x 6\n  1  0  1  3  2  5\n  1  1  0  4  1  6\n"},
      {"a transpose follows its value; after a blank a quote starts a string",
       "c = 'ab'; [c' 'cd']", "ans: 1 x 2 character\n  \"ab\"  \"cd\"\n"},
      {"a blank separates a name from '(': two elements", "y = 5; [y (1)]", "ans: 1 x 2\n  5  1\n"},
      {"a sign after a blank starts a number", "y = 5; [y -2 +3]", "ans: 1 x 3\n  5  -2  3\n"},
      {"a range with blanks around its ':'", "a = 1; [a : 3]", "ans: 1 x 3\n  1  2  3\n"},
      {"[] takes no place", "x = {1; 2}; [[], x, []; []]", "ans: 2 x 1\n  1\n  2\n"},
      {"nothing but [] is []", "[[] []]", "ans: 0 x 0\n"},
      {"empty values of a fitting shape", "[zeros(0, 2); 1 2; zeros(0, 2)]",
       "ans: 1 x 2\n  1  2\n"},
      {"character values are blank-padded to the wider",
       "c = {'a'; 'bb'}; [c, {'ccc'; 'd'}; 'e' 'ff']",
       "ans: 3 x 2 character\n   \"a\"  \"ccc\"\n  \"bb\"    \"d\"\n   \"e\"   \"ff\"\n"},
      {"in brackets the number words are numbers", "inf = {2}; [inf 1]\n[nan(0x1) inf]",
       "ans: 1 x 2\n  inf  1\nans: 1 x 2\n  nan  inf\n"},
      {"literals keep their meaning", "[1 2; 3 4]\n{1 2; 3 4}\n{'red', \"blue\"}",
       "ans: 2 x 2\n  1  2\n  3  4\nans: 2 x 2\n  1  2\n  3  4\nans: 2 x 1 character\n"
       "   \"red\"\n  \"blue\"\n"},
      {"in brackets a ',' separates elements, in braces it ends a row", "[1, 2]\n{1, 2}",
       "ans: 1 x 2\n  1  2\nans: 2 x 1\n  1\n  2\n"},
      {"deep joins", repeated("[", 2000) + "1:2" + repeated("]", 2000) + "'",
       "ans: 2 x 1\n  1\n  2\n"},
  };
  for (const shown &c : cases)
    check(c);
}

// These texts are compared whole, so the column is part of what is tested. In x = 1; [x'x] the
// second x stands at column 11, right after the transpose, and that is where a separator was
// expected.
TEST(zolhost_language, JoinsThatDoNotFitSayWhy) {
  // Mixed types are named by element number, counted from 1, and in the order written: [c, 1]
  // reports character then numeric, [1; c] the reverse. Rows are stacked one after another, so 1:2
  // and 3:4 are already 2 x 2 when 1:3 is refused.
  const shown cases[] = {
      {"rows that differ", "x = {1; 2}; [x, 1:3]", "",
       "zolhost: line 1, column 13: a join puts side by side only values of one number of rows, "
       "not 2 x 1 and 1 x 3\n"},
      {"the shape of the row so far", "[ones(2, 1) ones(2, 2) ones(3, 1)]", "",
       "zolhost: line 1, column 1: a join puts side by side only values of one number of rows, "
       "not 2 x 3 and 3 x 1\n"},
      {"columns that differ", "[1:2; 1:3]", "",
       "zolhost: line 1, column 1: a join stacks only values of one number of columns, not 1 x 2 "
       "on 1 x 3\n"},
      {"the rows stacked so far", "[1:2; 3:4; 1:3]", "",
       "zolhost: line 1, column 1: a join stacks only values of one number of columns, not 2 x 2 "
       "on 1 x 3\n"},
      {"numbers and character values", "c = 'a'; [c, 1]", "",
       "zolhost: line 1, column 10: a join mixes numbers and character values: element 1 is "
       "character, element 2 numeric\n"},
      {"numbers first", "c = 'a'; [1; c]", "",
       "zolhost: line 1, column 10: a join mixes numbers and character values: element 1 is "
       "numeric, element 2 character\n"},
      {"an element missing before a ','", "x = 1; [x,, x]", "",
       "zolhost: line 1, column 11: expected an element before ','\n"},
      {"a row without elements", "x = 1; [x;; x]", "",
       "zolhost: line 1, column 11: a row without elements\n"},
      {"an unclosed join", "x = 1; [x; x", "", "zolhost: line 1, column 8: unclosed '['\n"},
      {"two values with nothing between", "x = 1; [x'x]", "",
       "zolhost: line 1, column 11: expected a blank, ',', ';' or ']' after an element\n"},
      {"a join of a statement that gives no value", "[help]", "",
       "zolhost: line 1, column 2: unknown name help\n"},
  };
  for (const shown &c : cases)
    check(c);
}

// A join of one value hands on that value's own record; any other is one
// new value, whose elements are copied once.
TEST(zolhost_language, AJoinOfOneValueIsThatValue) {
  // Declaration order matters: the module is loaded with the host's record, and the session is
  // built on both and writes to the two streams. Being declared last of these, it is destroyed
  // first.
  hosts::layer::lean_host h;
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  std::ostringstream out, err;
  hosts::zolhost::session s(m, h, {}, out, err);
  std::vector<const unsigned char *> handed;
  // The callback sees the arguments as a function receives them, after the join has been
  // evaluated. It holds handed by reference, so handed must be alive whenever the session makes a
  // call.
  s.evaluation().observe(
      [&](const hosts::layer::function_info &, std::span<hosts::layer::matrix *const> args,
          const hosts::layer::lean_result &) { handed.push_back(args[0]->data()); });
  ASSERT_EQ(s.run("x = {2; 1};\nDESIGN([x]);\nDESIGN([[], [x]; []]);\ny = [x];\n"),
            hosts::zolhost::session::run_result::done)
      << err.str();
  const hosts::layer::matrix *x = s.evaluation().find("x");
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0], x->data());
  EXPECT_EQ(handed[1], x->data());
  // The assignment y = [x] copies no elements either: y and x share one data pointer.
  EXPECT_EQ(s.evaluation().find("y")->data(), x->data());
  ASSERT_EQ(s.run("z = [x x];\n"), hosts::zolhost::session::run_result::done);
  EXPECT_NE(s.evaluation().find("z")->data(), x->data());
}

// Counts are checked before anything is made, and the texts below show both the one-argument and
// the two-argument form.
TEST(zolhost_language, OnesZerosRowsAndColumns) {
  // In the last case g has 4 rows, since ',' ends a row in braces, and 3 levels. DESIGNF codes
  // those in 2 columns, with the last level as -1 -1, so the column of ones makes the join 4 x 3.
  const shown cases[] = {
      {"ones(N, K)", "ones(2, 3)", "ans: 2 x 3\n  1  1  1\n  1  1  1\n"},
      {"zeros(N) is N x N", "zeros(2)", "ans: 2 x 2\n  0  0\n  0  0\n"},
      {"no rows", "ones(0, 3)", "ans: 0 x 3\n"},
      {"rows and columns of a number", "x = ones(3, 2); [rows(x) columns(x)]",
       "ans: 1 x 2\n  3  2\n"},
      {"and of character values", "c = {'ab' 'c'}; [rows(c) columns(c)]", "ans: 1 x 2\n  1  2\n"},
      {"an intercept beside a coding", "g = {1, 1, 2, 3}; [ones(rows(g), 1), DESIGNF(g)]",
       "ans: 4 x 3\n  1   1   0\n  1   1   0\n  1   0   1\n  1  -1  -1\n"},
  };
  for (const shown &c : cases)
    check(c);
  // The common end of the messages for a bad count; the name of the function called goes before
  // it.
  const std::string dimensions = ": N and K are whole numbers from 0 to 2147483647, each 1 x 1\n";
  // An error belongs to the innermost call that fails: in rows(ones(1:2)) it is ones, at column 6.
  // A surplus argument is reported where it stands, column 12 in ones(1, 2, 3), but a missing one
  // at the function's name. 3e9 is a whole number and is refused for being above 2147483647.
  const shown errors[] = {
      {"a negative count", "ones(-1)", "", "zolhost: line 1, column 1: ones" + dimensions},
      {"a fraction", "zeros(2, 1.5)", "", "zolhost: line 1, column 1: zeros" + dimensions},
      {"not a number", "ones('a')", "", "zolhost: line 1, column 1: ones" + dimensions},
      {"past the dimension limit", "ones(1, 3e9)", "",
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

// x(i, j) reads rows and columns, x(k) a vector's elements; ':' stands for
// all of them and end for the last, in the subscript it is in.
TEST(zolhost_language, SubscriptsReadRowsColumnsAndElements) {
  // D has the rows 1 0 0, 0 1 0, 1 0 0 and 0 0 1. The new line at the end puts the statements that
  // follow on lines of their own.
  const std::string d = "D = DESIGN({1; 2; 1; 3});\n";
  // Nested subscripts work from the inside out: with x = {3; 1; 2}, x(end) is 2, x(2) is 1 and
  // x(1) is 3. In x(rows(x(2:end))) the inner value has 2 rows, so the result is x(2), 5. The
  // shape comes from the vector when the subscript is a vector, from the subscript when it is a
  // matrix, as in c({1 2; 3 1}), or when the value is 1 x 1. An empty pick keeps the other
  // dimension: x(3:2) of a column is 0 x 1.
  const shown cases[] = {
      {"treatment coding: the columns of DESIGN(g) but the first",
       "g = {1; 2; 1; 3}; D = DESIGN(g); D(:, 2:end)",
       "ans: 4 x 2\n  0  0\n  1  0\n  0  0\n  0  1\n"},
      {"a row, rows in any order, a column transposed",
       d + "D(end, :)\nD(2:end, [3 1])\nD(:, end)'",
       "ans: 1 x 3\n  0  0  1\nans: 3 x 2\n  0  0\n  0  1\n  1  0\nans: 1 x 4\n  0  0  0  1\n"},
      {"a row's elements stay a row", "r = 10:10:50; r(2)\nr([5 1 1])\nr(end)",
       "ans: 1 x 1\n  20\nans: 1 x 3\n  50  10  10\nans: 1 x 1\n  50\n"},
      {"a column's stay a column; a matrix of subscripts gives its shape",
       "c = {10; 20; 30}; c([3 1])'\nc({1 2; 3 1})",
       "ans: 1 x 2\n  30  10\nans: 2 x 2\n  10  20\n  30  10\n"},
      {"a 1 x 1 value takes the subscript's shape", "q = 7; q([1 1 1])\nq({1; 1})'",
       "ans: 1 x 3\n  7  7  7\nans: 1 x 2\n  7  7\n"},
      {"x(:) is a column, a matrix's column after column",
       "x = {1 2 3, 4 5 6}; x(:)'\nr = 1:3; r(:)'",
       "ans: 1 x 6\n  1  4  2  5  3  6\nans: 1 x 3\n  1  2  3\n"},
      {"x() is x", "x = {1 2, 3 4}; x()", "ans: 2 x 2\n  1  2\n  3  4\n"},
      {"character values, by rows", "x = {'a'; 'bb'; 'c'}; x(2:end)\nx([3 1], 1)",
       "ans: 2 x 1 character\n  \"bb\"\n   \"c\"\nans: 2 x 1 character\n  \"c\"\n  \"a\"\n"},
      {"subscripts that pick nothing", "x = {1; 2}; x(3:2)\nx(3:2, :)\nx(:, zeros(1, 0))",
       "ans: 0 x 1\nans: 0 x 1\nans: 2 x 0\n"},
      {"end is the value's own in each nested subscript",
       "x = {3; 1; 2}; x(x(x(end)))\nx(x(end):end)", "ans: 1 x 1\n  3\nans: 2 x 1\n  1\n  2\n"},
      {"end inside a function's call in a subscript", "x = {4; 5; 6}; x(rows(x(2:end)))",
       "ans: 1 x 1\n  5\n"},
      {"a subscript's value is a copy: x keeps its own", "x = {1; 2}; y = x(2:end); x\ny",
       "x: 2 x 1\n  1\n  2\ny: 1 x 1\n  2\n"},
      {"a value's name comes before a function's", "ones = {5 6}; ones(2)", "ans: 1 x 1\n  6\n"},
      {"a function's name in another case is no value's", "design = {1; 2}; DESIGN(design)",
       "ans: 2 x 2\n  1  0\n  0  1\n"},
  };
  for (const shown &c : cases)
    check(c);
}

TEST(zolhost_language, SubscriptsThatDoNotFitNameTheSubscriptAndTheShape) {
  const std::string d = "D = DESIGN({1; 2; 1; 3}); ";
  const std::string at = "zolhost: line 1, column 27: ";
  // A message shows the subscript at fault and '_' for the other one, and quotes the first bad
  // value of a list: [1 2 9 10] on 4 rows gives 9, although 10 is out of range too. Values that
  // are no whole number from 1 get other words than those past the end, so 0 and 5 read
  // differently. The assignment is refused at its '=', column 18.
  const shown errors[] = {
      {"a row past the last", d + "D(5, 1)", "", at + "D(5, _): there is no row 5: D is 4 x 3\n"},
      {"a column past the last", d + "D(:, 4)", "",
       at + "D(_, 4): there is no column 4: D is 4 x 3\n"},
      {"the first bad one of a list", d + "D([1 2 9 10], 1)", "",
       at + "D(9, _): there is no row 9: D is 4 x 3\n"},
      {"zero", d + "D(0, 1)", "",
       at + "D(0, _): a row subscript is a whole number from 1, not 0 (D is 4 x 3)\n"},
      {"a fraction", d + "D(1, 1.5)", "",
       at + "D(_, 1.5): a column subscript is a whole number from 1, not 1.5 (D is 4 x 3)\n"},
      {"NaN and -inf", "x = {1; 2}; x(nan)\nx(-inf)", "",
       "zolhost: line 1, column 13: x(nan): an element subscript is a whole number from 1, not "
       "nan (x is 2 x 1)\nzolhost: line 2, column 1: x(-inf): an element subscript is a whole "
       "number from 1, not -inf (x is 2 x 1)\n"},
      {"an element past a vector's end", "r = 1:3; r(4)", "",
       "zolhost: line 1, column 10: r(4): there is no element 4: r is 1 x 3\n"},
      {"one subscript of a matrix", d + "D(2)", "",
       at + "D(k) takes elements of a vector, and D is 4 x 3: pick rows and columns, as "
            "D(i, j)\n"},
      {"three subscripts", d + "D(1, 1, 1)", "",
       at + "D takes one or two subscripts, D(k) or D(i, j), not 3\n"},
      {"a character subscript", d + "D('a', 1)", "",
       at + "D(..., _): a subscript is numbers or ':', not a 1 x 1 character value\n"},
      {"':' in a function's call", "DESIGN(:)", "",
       "zolhost: line 1, column 1: ':' alone stands for every row or column in a subscript, as "
       "x(:, 1); DESIGN is a function\n"},
      {"end in a function's call", "DESIGN(end)", "",
       "zolhost: line 1, column 8: end stands for the last row, column or element in a "
       "subscript of a value, as x(end) or x(2:end, :); DESIGN holds no value\n"},
      {"an assignment to a subscript", "x = {1; 2}; x(2) = 5", "",
       "zolhost: line 1, column 18: an index only reads a value: x(...) = assigns nothing\n"},
  };
  for (const shown &c : errors)
    check(c);
}

// A call that asks the module for no result has no columns, and its rows
// are its argument's: DESIGNF of one level is n x 0, and so a product with
// it. Such values show, join and write as any other.
TEST(zolhost_language, ValuesWithoutColumnsKeepTheirRows) {
  // DESIGNF gives one column fewer than there are levels, so one level gives 1 - 1 = 0 columns.
  // HDIR multiplies column counts, here 1 * 0, and keeps the 5 rows. Stacking adds rows even where
  // there is nothing to show: 2 x 0 on 1 x 0 is 3 x 0.
  const shown cases[] = {
      {"DESIGNF of one level", "x = DESIGNF({7; 7; 7})", "x: 3 x 0\n"},
      {"of one row, and of none", "DESIGNF({7})\nDESIGNF(zeros(0, 1))", "ans: 1 x 0\nans: 0 x 0\n"},
      {"a product with no columns", "HDIR(DESIGNF({1; 2; 1; 2; 1}), DESIGNF({4; 4; 4; 4; 4}))",
       "ans: 5 x 0\n"},
      {"joined beside an intercept", "[ones(3, 1), DESIGNF({7; 7; 7})]",
       "ans: 3 x 1\n  1\n  1\n  1\n"},
      {"stacked where the columns fit", "[DESIGNF({7; 7}); zeros(1, 0)]", "ans: 3 x 0\n"},
      {"rows and columns of it", "x = DESIGNF({7; 7; 7}); [rows(x) columns(x)]",
       "ans: 1 x 2\n  3  0\n"},
  };
  for (const shown &c : cases)
    check(c);
  // The braces of an empty value cannot tell 2 x 0 from 0 x 0, so the shape after '#' is what
  // tells them apart.
  check({"--exact shows its shape", "DESIGNF({7; 7})", "{} # ans: 2 x 0\n"}, {"--exact"});
}

// levels(v) names DESIGN(v)'s columns: the value of each, in their order,
// the module's own.
TEST(zolhost_language, LevelsNameTheColumnsOfDesign) {
  // Putting levels(v)' on top of DESIGN(v) labels each column: for v = {3; 1; 3; 2} the first row
  // is 1 2 3, and the row for the first 3 has its 1 in the third column. Both must agree on the
  // number of columns, or the join itself would fail. In the last case the order is hi, lo, mid,
  // so leaving out the first gives lo and mid.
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
  // A failure of DESIGN is passed on with its reason and status, behind words that name levels,
  // the function the script called.
  check({"DESIGN's words when it fails", "levels({1 2})", "",
         "zolhost: line 1, column 1: levels(V) takes V as DESIGN(V) does: DESIGN: the argument is "
         "1 x 2, not a column vector: it must have exactly one column (status 6, "
         "RC_NONCONFORM)\n"});
}

// A:S:B holds A + k*S for each k whose value does not pass B, allowing for
// a few units in the last place of rounding: a value that close past B is
// B; one further is no value of the range.
TEST(zolhost_language, RangesAreCountedExactly) {
  // In doubles 3 * 0.1 is 0.30000000000000004, one unit past 0.3, so the range 0:0.1:0.3 has four
  // values and the last is shown as 0.3. A start one unit past the end is accepted in the same
  // way, while 0.3000000000000003, six units past it, gives an empty range. The rounding works at
  // the end alone: 0:1:2.5 stops at 2 and is not stretched to 2.5.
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
  // The values 0 to 1000000 make 1000001 columns. The next one, 1000001, passes the end by 4 units
  // in the last place, which is already too far; had it been let in, there would be 1000002.
  EXPECT_EQ(million.out, "ans: 1 x 1\n  1000001\n") << million.err;
  // An infinite end gives no finite count, so it is refused by the limit on the number of values
  // and not for want of memory. The column is that of the first ':'.
  const run_result endless = run({"-e", "0:1:inf"});
  EXPECT_EQ(endless.err, "zolhost: line 1, column 2: a range has at most 2147483647 values\n");
}

// Wherever a value starts, a number is read as in braces: nan(0x1) bare as
// well as in a literal.
TEST(zolhost_language, NumbersReadAlikeWhereverAValueStarts) {
  // These spellings cover both signs, upper and lower case, and the smallest and largest payload.
  for (const char *number : {"nan(0x1)", "-nan(0x1)", "nan(0xfffffffffffff)", "inf", "-inf", "Inf",
                             "-Infinity", "NaN", "nan(0X1f)"}) {
    SCOPED_TRACE(number);
    const run_result bare = run({"--exact", "-e", number});
    const run_result braced = run({"--exact", "-e", std::string("{") + number + "}"});
    EXPECT_EQ(bare.status, 0) << bare.err;
    // Comparing the two outputs with each other, under --exact, keeps the test free of any one
    // notation and still catches a lost sign or payload.
    EXPECT_EQ(bare.out, braced.out);
    // The value must also be accepted after '=' and as an argument of a module function.
    EXPECT_EQ(run({"--exact", "-e", std::string("x = ") + number + "; HDIR(x, x)"}).status, 0);
  }
  // One case for each way to miss the range: a decimal payload, zero, one above the largest, and a
  // parenthesis left open. A double has 52 fraction bits, which 0xfffffffffffff fills; with all of
  // them zero the pattern would be an infinity.
  for (const char *bad : {"nan(123)", "nan(0x0)", "-nan(0x10000000000000)", "nan(0x1"}) {
    SCOPED_TRACE(bad);
    const run_result bare = run({"-e", bad});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err,
              "zolhost: line 1, column 1: a NaN payload is nan(0x1) to nan(0xfffffffffffff)\n");
  }
}

// An operator after a value, or a sign before a name, says that zolhost has
// no arithmetic, where it stands.
TEST(zolhost_language, ArithmeticIsNamedAsSuch) {
  const std::string none = "zolhost has no arithmetic";
  // The same characters can be elements or arithmetic depending on blanks and brackets. Outside
  // brackets 1 -1 is refused at the sign, although a join would take -1 as its second element; [1
  // - 2] is refused because a blank follows the sign, and [1 -x] because a name does. The words
  // differ too: '+' in {1 + 1} is named as standing before a value, '-' in [1 - 2] as standing
  // after one.
  const shown cases[] = {
      {"1+1", "1+1", "", "zolhost: line 1, column 2: " + none + " ('+' after a value)\n"},
      {"with blanks", "x = 2; x * 3", "",
       "zolhost: line 1, column 10: " + none + " ('*' after a value)\n"},
      {"a minus after a blank, outside brackets", "1 -1", "",
       "zolhost: line 1, column 3: " + none + " ('-' after a value)\n"},
      {"a sign before a name", "x = 2; -x", "",
       "zolhost: line 1, column 8: " + none + " ('-' before a value)\n"},
      {"in a call", "DESIGN(x / 2)", "",
       "zolhost: line 1, column 10: " + none + " ('/' after a value)\n"},
      {"in a parenthesis", "(2^2)", "",
       "zolhost: line 1, column 3: " + none + " ('^' after a value)\n"},
      {"with a point", "x = 2; x.^2", "",
       "zolhost: line 1, column 9: " + none + " ('.' after a value)\n"},
      {"in braces", "{1+1}", "", "zolhost: line 1, column 3: " + none + " ('+' after a value)\n"},
      {"in braces, apart", "{1 + 1}", "",
       "zolhost: line 1, column 4: " + none + " ('+' before a value)\n"},
      {"in brackets, apart", "[1 - 2]", "",
       "zolhost: line 1, column 4: " + none + " ('-' after a value)\n"},
      {"in brackets, before a name", "x = 1; [1 -x]", "",
       "zolhost: line 1, column 11: " + none + " ('-' after a value)\n"},
      {"a backslash", "x = 1; x\\x", "",
       "zolhost: line 1, column 9: " + none + " ('\\' after a value)\n"},
  };
  for (const shown &c : cases)
    check(c);
}

// Lines end at a new line, at CR LF and at a carriage return alone, in
// scripts and on a pipe; line numbers go past 2^31.
TEST(zolhost_language, LineEndsAndLineNumbers) {
  EXPECT_EQ(run({"-e", "a = 1\rb = 2\r  c x\r"}).err,
            "zolhost: line 3, column 5: expected ';' or a new line\n");
  EXPECT_EQ(run({"-e", "a = 1\r\nb = 2\r\n  c x\r\n"}).err,
            "zolhost: line 3, column 5: expected ';' or a new line\n");
  // A carriage return ends the line inside a string as well, so the string is reported as unclosed
  // at its opening quote.
  EXPECT_EQ(run({"-e", "'a\rb'"}).err, "zolhost: line 1, column 1: unclosed string\n");
  const run_result piped = run({"-k"}, "{1}\r{2 x}\n{3 y}\r\n{4}\r\r{5 z}\n");
  EXPECT_EQ(piped.err, "zolhost: line 2, column 4: not a number: 'x'\n"
                       "zolhost: line 3, column 4: not a number: 'y'\n"
                       "zolhost: line 6, column 4: not a number: 'z'\n");
  EXPECT_EQ(run({}, std::string("{1}\r{2\0}\n", 9)).err,
            "zolhost: line 2, column 3: a NUL byte: zolhost reads text, and stops here\n");
  // Above 2147483647, so a line number held in a signed 32-bit integer could not carry it.
  const std::int64_t far = 3000000000;
  // The parser is given the position of the text's first character and counts on from there: the
  // new line gives 3000000001, and y is the fourth character. Its reason has no program name in
  // front; the session's message below has one.
  EXPECT_EQ(hosts::zolhost::syntax::parse("{1}\n x y", {far, 1}).reason(),
            "line 3000000001, column 4: expected ';' or a new line");
  hosts::layer::lean_host h;
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  std::ostringstream out, err;
  hosts::zolhost::session s(m, h, {}, out, err);
  // The second argument is the number of the first line. The result is failed although {1} ran,
  // because the name on the next line is unknown.
  EXPECT_EQ(s.run("{1}\nnone\n", far), hosts::zolhost::session::run_result::failed);
  EXPECT_EQ(err.str(), "zolhost: line 3000000001, column 1: unknown name none\n");
}

// Text of the script that a message quotes is escaped as the display escapes
// character values, and a long one is cut.
TEST(zolhost_language, MessagesQuoteTheScriptEscaped) {
  // Escaping goes by character, not by byte: \xc3\xa9 is one printable character in UTF-8 and is
  // quoted as it is, while \xc2\x9b is well formed too but a control character, so both its bytes
  // are escaped. The long word has 101 characters and is cut to 40, the 2 and 39 letters, before
  // the three dots.
  const shown cases[] = {
      {"a control byte", "\x1b]0;title\x07", "", "zolhost: line 1, column 1: unexpected '\\x1b'\n"},
      {"a character of UTF-8 whole", "\xc3\xa9", "",
       "zolhost: line 1, column 1: unexpected '\xc3\xa9'\n"},
      {"a byte that is not UTF-8", "\xff", "", "zolhost: line 1, column 1: unexpected '\\xff'\n"},
      {"a C1 control", "\xc2\x9b", "", "zolhost: line 1, column 1: unexpected '\\xc2\\x9b'\n"},
      {"an unknown escape", "\"\\\xc3\xa9\"", "",
       "zolhost: line 1, column 4: unknown escape '\\\xc3\xa9'\n"},
      {"a long word, cut", "{1 2" + std::string(100, 'a') + "}", "",
       "zolhost: line 1, column 4: not a number: '2" + std::string(39, 'a') + "...'\n"},
  };
  for (const shown &c : cases)
    check(c);
}

// A value that zolhost makes itself and finds no memory for (here: more
// than the session allows) fails its statement alone: the session goes on
// and every name keeps its value.
TEST(zolhost_language, OwnValuesWithoutMemoryFailTheirStatement) {
  hosts::layer::lean_host h;
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  std::ostringstream out, err;
  hosts::zolhost::session s(m, h, {}, out, err);
  // Set before the first run, so it also covers the setup. The range x = 1:10000 has to stay below
  // it, and a result of 20000 numbers above it.
  s.evaluation().limit_values(100000);
  ASSERT_EQ(s.run("a = 7;\nx = 1:10000;\nd = DESIGN((1:200)');\n"),
            hosts::zolhost::session::run_result::done)
      << err.str();
  // The cases take the kinds of value in turn, and the place of the error differs with them: a
  // range is reported at its ':', a transpose at its quote, a join at its '[' and ones or zeros at
  // the name.
  const shown cases[] = {
      {"a range", "1:20000", "", "zolhost: line 1, column 2: no memory for a 1 x 20000 value\n"},
      {"a join", "[x x]", "", "zolhost: line 1, column 1: no memory for a 1 x 20000 value\n"},
      {"a transpose", "d'", "", "zolhost: line 1, column 2: no memory for a 200 x 200 value\n"},
      {"ones", "ones(200, 100)", "",
       "zolhost: line 1, column 1: ones: no memory for a 200 x 100 value\n"},
      {"zeros", "zeros(1, 20000)", "",
       "zolhost: line 1, column 1: zeros: no memory for a 1 x 20000 value\n"},
      {"past the dimension limit", "[ones(1, 2e9) ones(1, 2e9)]", "",
       "zolhost: line 1, column 2: ones: no memory for a 1 x 2000000000 value\n"},
  };
  // The session is called directly and not through check, since the limit and the names have to
  // last from one case to the next. Line numbers start again at 1 with each run.
  for (const shown &c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    err.str("");
    EXPECT_EQ(s.run(c.statements + "\n"), hosts::zolhost::session::run_result::failed);
    EXPECT_EQ(err.str(), c.err);
    // A statement that failed must not leave part of a display behind.
    EXPECT_EQ(out.str(), "");
  }
  out.str("");
  err.str("");
  // Reads the names back through the same session, which shows that it still takes statements
  // after the failures.
  EXPECT_EQ(s.run("a\ncolumns(x)\n"), hosts::zolhost::session::run_result::done) << err.str();
  EXPECT_EQ(out.str(), "a: 1 x 1\n  7\nans: 1 x 1\n  10000\n");
}

// A join over several lines from a pipe runs as soon as its ']' has come.
TEST(zolhost_language, APipedJoinRunsWhenItCloses) {
  std::ostringstream out, err;
  // The buffer is given the stream that run_cli writes to, so it can note what had been written by
  // the time each line was asked for.
  line_at_a_time lines({"[1 2\n", "3 4]\n", "{5}\n"}, out);
  std::istream in(&lines);
  EXPECT_EQ(hosts::zolhost::run_cli({}, in, false, out, err), 0) << err.str();
  // The entries are read by index below, so the test must stop if fewer than three lines were
  // asked for.
  ASSERT_EQ(lines.written_before.size(), 3u);
  EXPECT_EQ(lines.written_before[1], "") << "the join is not closed yet";
  // The result is there before the third line is handed over, so a user at the other end of a pipe
  // need not send more to see it.
  EXPECT_EQ(lines.written_before[2], "ans: 2 x 2\n  1  2\n  3  4\n");
}

// Faults of the kind the suites did not catch: the summary's boundary, a
// transpose of a transpose, a count of nothing in the module's words.
TEST(zolhost_language, BoundariesTheSuitesMissed) {
  // 1000 rows are the most that this display shows whole. Besides the missing dots, a row from the
  // middle and the last one are looked for; 500 has one blank more because the column is as wide
  // as 1000.
  const run_result whole = run({"-e", "(1:1000)'"});
  EXPECT_EQ(whole.out.find("..."), std::string::npos);
  EXPECT_NE(whole.out.find("\n  1000\n"), std::string::npos);
  EXPECT_NE(whole.out.find("\n   500\n"), std::string::npos);
  // One row more turns the display into a summary of the first three rows, dots and the last
  // three, while the heading still gives the full 1001 x 1.
  EXPECT_EQ(run({"-e", "(1:1001)'"}).out,
            "ans: 1001 x 1\n     1\n     2\n     3\n  ...\n   999\n  1000\n  1001\n");
  // Two transposes must give back the shape as well as the order: 2 x 3 becomes 3 x 2 and then 2 x
  // 3 again. In the HDIR messages the noun follows A's count alone, so 0 takes rows and 1 takes
  // row, whatever B has.
  const shown cases[] = {
      {"x'' is x", "x = {1 2 3; 4 5 6}; x''", "ans: 2 x 3\n  1  2  3\n  4  5  6\n"},
      {"and x' is x transposed", "x = {1 2 3; 4 5 6}; x'", "ans: 3 x 2\n  1  4\n  2  5\n  3  6\n"},
      {"character values twice", "c = {'a' 'bc'; 'd' 'e'}; c''",
       "ans: 2 x 2 character\n  \"a\"  \"bc\"\n  \"d\"   \"e\"\n"},
      {"0 rows, in the plural", "HDIR(zeros(0, 1), {1})", "",
       "zolhost: line 1, column 1: HDIR: A has 0 rows, B has 1 (status 6, RC_NONCONFORM)\n"},
      {"1 row, in the singular", "HDIR({1}, zeros(0, 1))", "",
       "zolhost: line 1, column 1: HDIR: A has 1 row, B has 0 (status 6, RC_NONCONFORM)\n"},
  };
  for (const shown &c : cases)
    check(c);
}

} // namespace
