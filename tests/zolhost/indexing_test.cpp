// Values read at their subscripts, x(i, j) and x(k): rows, columns and
// elements picked by numbers, ranges, ':' and end, and the words for a
// subscript that does not fit, naming it and the value's shape.
#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tests::check;
using tests::repeated;
using tests::shown;

// x(rows(rows(...(end)...))): an end inside `calls` calls of a function,
// themselves in x's subscript; end stands in at most 64 calls, x the last.
std::string end_in_calls(int calls) {
  return "x = {7; 8}; x(" + repeated("rows(", calls) + "end" + repeated(")", calls) + ")";
}

// x(i, j) reads rows and columns, x(k) a vector's elements; ':' stands for
// all of them and end for the last, in the subscript it is in.
TEST(zolhost_language, SubscriptsReadRowsColumnsAndElements) {
  const std::string d = "D = DESIGN({1; 2; 1; 3});\n";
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
      {"end inside 63 calls of functions: x is the 64th call, the last end stands in",
       end_in_calls(63), "ans: 1 x 1\n  7\n"},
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
      {"a whole number far past the end is no element either", "r = 1:3; r(9000000000000001)", "",
       "zolhost: line 1, column 10: r(9000000000000001): there is no element 9000000000000001: r "
       "is 1 x 3\n"},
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
      {"end inside 64 calls of functions: x, the 65th, is past the calls end stands in",
       end_in_calls(64), "",
       "zolhost: line 1, column 335: end stands for the last row, column or element in a "
       "subscript of a value, as x(end) or x(2:end, :); rows holds no value\n"},
      {"end in a function's call", "DESIGN(end)", "",
       "zolhost: line 1, column 8: end stands for the last row, column or element in a "
       "subscript of a value, as x(end) or x(2:end, :); DESIGN holds no value\n"},
      {"an assignment to a subscript", "x = {1; 2}; x(2) = 5", "",
       "zolhost: line 1, column 18: an index only reads a value: x(...) = assigns nothing\n"},
  };
  for (const shown &c : errors)
    check(c);
}

} // namespace
