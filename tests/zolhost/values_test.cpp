// The values zolhost makes itself: joins side by side and stacked, a join
// of one value that is that value, the words for a join that does not fit,
// and a value that finds no memory failing its statement alone.
#include "hosts/zolhost/session.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <vector>

namespace {

using tests::check;
using tests::in_process;
using tests::repeated;
using tests::shown;

// Blanks and quotes carry meaning inside brackets. A quote right after a name transposes it, while
// one after a blank opens a string, so [c' 'cd'] is c transposed beside 'cd'. A sign that follows
// a blank and touches a digit starts a new element, so with y = 5 the join [y -2 +3] is 1 x 3.
TEST(zolhost_language, JoinsPutValuesSideBySideAndStackThem) {
  // The widest case adds up its columns from left to right: with x = {2; 1}, ones gives 1,
  // DESIGN(x) 2, (3:4)' 1 and [x'; 5 6]' 2, so 2 x 6. Empty values differ by shape: [] drops out
  // beside a 2 x 1 value, whereas zeros(0, 2) takes part with its 2 columns and adds no row, so 0
  // + 1 + 0 rows give 1 x 2.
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
      {"n x 0 beside a column", "[ones(2, 0), {1; 2}, zeros(2, 0)]", "ans: 2 x 1\n  1\n  2\n"},
      {"0 x k and n x 0 alone keep their shapes",
       "[zeros(0, 3); zeros(0, 3)]\n[ones(2, 0) ones(2, 0)]", "ans: 0 x 3\nans: 2 x 0\n"},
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

// Where a message points depends on what went wrong. Values whose shapes or types do not fit are
// reported at the '[' of their join, column 13 for [x, 1:3]; text that does not parse is reported
// where reading stopped, column 11 for the second comma of [x,, x]. An unclosed join points back
// at its '['.
TEST(zolhost_language, JoinsThatDoNotFitSayWhy) {
  // Shapes in a message are running totals: ones(2, 1) and ones(2, 2) already make 2 x 3 when
  // ones(3, 1) is met. An empty value with one dimension above 0 still has to fit: zeros(0, 2) has
  // 2 columns, so 1:3 cannot go under it.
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
      {"0 x k on a row of other columns", "[zeros(0, 2); 1:3]", "",
       "zolhost: line 1, column 1: a join stacks only values of one number of columns, not 0 x 2 "
       "on 1 x 3\n"},
      {"n x 0 beside other rows", "[ones(2, 0), 1:3]", "",
       "zolhost: line 1, column 1: a join puts side by side only values of one number of rows, "
       "not 2 x 0 and 1 x 3\n"},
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
  in_process p;
  hosts::zolhost::session &s = p.session;
  std::ostringstream &err = p.err;
  std::vector<const unsigned char *> handed;
  // Data pointers are collected, not elements, so that the same record can be told from an equal
  // copy. args[0] is read without a look at the count, so the scripts run here must pass at least
  // one argument to each function they call.
  s.evaluation().observe(
      [&](const hosts::layer::function_info &, std::span<hosts::layer::matrix *const> args,
          const hosts::layer::lean_result &) { handed.push_back(args[0]->data()); });
  ASSERT_EQ(s.run("x = {2; 1};\nDESIGN([x]);\nDESIGN([[], [x]; []]);\ny = [x];\n"),
            hosts::zolhost::session::run_result::done)
      << err.str();
  // This pointer is used again after the second run below, which assigns z and leaves x alone.
  const hosts::layer::matrix *x = s.evaluation().find("x");
  // Ends the test here if a call was not observed, as handed[0] and handed[1] would otherwise read
  // past the end.
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0], x->data());
  EXPECT_EQ(handed[1], x->data());
  EXPECT_EQ(s.evaluation().find("y")->data(), x->data());
  // Two elements need a new 2 x 2 value. x is still held, so z's data must lie at another address.
  ASSERT_EQ(s.run("z = [x x];\n"), hosts::zolhost::session::run_result::done);
  EXPECT_NE(s.evaluation().find("z")->data(), x->data());
}

// A value that zolhost makes itself and finds no memory for (here: more
// than the session allows) fails its statement alone: the session goes on
// and every name keeps its value.
TEST(zolhost_language, OwnValuesWithoutMemoryFailTheirStatement) {
  in_process p;
  hosts::zolhost::session &s = p.session;
  std::ostringstream &out = p.out, &err = p.err;
  // 1 x 10000 fits under this limit and 1 x 20000 does not, so it does not count elements: 20000
  // of them would be far below 100000. DESIGN's 200 x 200 result is accepted under it as well, yet
  // the transpose that zolhost makes of that result is refused.
  s.evaluation().limit_values(100000);
  // The cases below need x and d, and the last check needs a, so a failure here ends the test.
  ASSERT_EQ(s.run("a = 7;\nx = 1:10000;\nd = DESIGN((1:200)');\n"),
            hosts::zolhost::session::run_result::done)
      << err.str();
  // In the last case 2e9 is below the largest dimension, 2147483647, so ones accepts the count and
  // then finds no memory. The first ones fails at column 2, and the 4e9 columns of the join are
  // not reached.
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
  // One session runs all the cases, so each also shows that the failure before it left x and d
  // usable.
  for (const shown &c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying both streams leaves just this case's text to compare.
    out.str("");
    err.str("");
    EXPECT_EQ(s.run(c.statements + "\n"), hosts::zolhost::session::run_result::failed);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(out.str(), "");
  }
  out.str("");
  err.str("");
  // After the failures a is still 7 and x still has its 10000 columns.
  EXPECT_EQ(s.run("a\ncolumns(x)\n"), hosts::zolhost::session::run_result::done) << err.str();
  EXPECT_EQ(out.str(), "a: 1 x 1\n  7\nans: 1 x 1\n  10000\n");
}

} // namespace
