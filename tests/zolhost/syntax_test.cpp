// zolhost's reader: statements, literals and numbers read as the page says
// (a number read alike wherever a value starts, underflow to a signed
// zero), the habits of matrix-language users, line ends and line numbers,
// and the words of what it cannot read, the script's text escaped.
#include "hosts/zolhost/session.hpp"
#include "hosts/zolhost/syntax.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

using tests::check;
using tests::element_bits;
using tests::in_process;
using tests::literal_of;
using tests::run;
using tests::run_result;
using tests::shown;
using tests::statements_of;

// Literals that other matrix languages read as a signed zero: too small for
// a double.
TEST(zolhost, UnderflowingLiteralsReadAsSignedZeros) {
  struct row {
    const char *text;
    std::uint64_t bits;
  };
  const row rows[] = {
      {"1e-999", 0},
      {"-1e-999", 0x8000000000000000ull},
      {"0.00001e-320", 0},
      {"-2e-324", 0x8000000000000000ull}, // below half the least subnormal
      {"3e-324", 1},                      // rounds up to the least subnormal
      {".048e-9223372036854775807", 0},   // an exponent near the 64-bit limit
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    const auto p = statements_of(std::string("{") + r.text + "}");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(element_bits(literal_of(p[0]), 0), r.bits) << r.text;
  }
}

// Wherever a value starts, a number is read as in braces: nan(0x1) bare as
// well as in a literal.
TEST(zolhost_language, NumbersReadAlikeWhereverAValueStarts) {
  for (const char *number : {"nan(0x1)", "-nan(0x1)", "nan(0xfffffffffffff)", "inf", "-inf", "Inf",
                             "-Infinity", "NaN", "nan(0X1f)"}) {
    SCOPED_TRACE(number);
    const run_result bare = run({"--exact", "-e", number});
    const run_result braced = run({"--exact", "-e", std::string("{") + number + "}"});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out, braced.out);
    EXPECT_EQ(run({"--exact", "-e", std::string("x = ") + number + "; HDIR(x, x)"}).status, 0);
  }
  for (const char *bad : {"nan(123)", "nan(0x0)", "-nan(0x10000000000000)", "nan(0x1"}) {
    SCOPED_TRACE(bad);
    const run_result bare = run({"-e", bad});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err,
              "zolhost: line 1, column 1: a NaN payload is nan(0x1) to nan(0xfffffffffffff)\n");
  }
}

// The habits of matrix-language users: ranges, transposes, strings in
// either quotes, parentheses, new lines as rows in braces.
TEST(zolhost, MatrixLanguageHabits) {
  struct row {
    const char *name;
    const char *statement;
    const char *out;
  };
  const row rows[] = {
      {"a range is a row", "1:4", "ans: 1 x 4\n  1  2  3  4\n"},
      {"a range with a step, downwards", "5:-2:0", "ans: 1 x 3\n  5  3  1\n"},
      {"a step that does not divide the span", "0:0.4:1", "ans: 1 x 3\n  0  0.4  0.8\n"},
      {"a range that goes nowhere", "3:1", "ans: 1 x 0\n"},
      {"transposed, in parentheses", "(1:3)'", "ans: 3 x 1\n  1\n  2\n  3\n"},
      {"a transposed literal and a call", "DESIGN({2 1}')'", "ans: 2 x 2\n  0  1\n  1  0\n"},
      {"character values transpose", "{'ab' 'c'}'", "ans: 2 x 1 character\n  \"ab\"\n   \"c\"\n"},
      {"values of no bytes transpose", "{'' ''}'", "ans: 2 x 1 character\n  \"\"\n  \"\"\n"},
      {"'' is a quote inside single quotes", "'it''s'", "ans: 1 x 1 character\n  \"it's\"\n"},
      {"a new line in braces starts a row", "{1 2\n 3 4}", "ans: 2 x 2\n  1  2\n  3  4\n"},
      {"';' ends a row too", "{1 2; 3 4}", "ans: 2 x 2\n  1  2\n  3  4\n"},
      {"brackets as well as braces", "[1 2; 3 4]'", "ans: 2 x 2\n  1  3\n  2  4\n"},
      {"after a comma a new line starts none", "{1 2,\n 3 4\n}", "ans: 2 x 2\n  1  2\n  3  4\n"},
      {"a range's parts may be names", "a = 2; b = 4; a:b", "ans: 1 x 3\n  2  3  4\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const run_result s = run({"-e", r.statement});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, r.out);
  }
  struct bad {
    const char *statement;
    const char *err;
  };
  const bad errors[] = {
      {"y = x(1)", "zolhost: line 1, column 5: unknown function x\n"},
      {"1:2:3:4", "zolhost: line 1, column 6: a range has at most three parts, A:S:B\n"},
      {"{1 2}:3",
       "zolhost: line 1, column 6: a range's start, step and end are numbers, each 1 x 1\n"},
      {"[1 2}", "zolhost: line 1, column 5: expected ']', not '}'\n"},
      {"{1 2\n 3 4\n 5}", "zolhost: line 3, column 2: row 3 has 1 element, row 1 has 2\n"},
      {"BLOCK(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, y)",
       "zolhost: line 1, column 58: BLOCK takes at most 15 arguments; this is argument 16\n"},
      {"BLOCK({1},\n  DESIGN({2}", "zolhost: line 2, column 3: unclosed '(' of DESIGN\n"},
  };
  for (const bad &b : errors) {
    SCOPED_TRACE(b.statement);
    const run_result s = run({"-e", b.statement});
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, b.err);
  }
}

// An operator after a value, or a sign before a name, says that zolhost has
// no arithmetic, where it stands.
TEST(zolhost_language, ArithmeticIsNamedAsSuch) {
  const std::string none = "zolhost has no arithmetic";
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
  EXPECT_EQ(run({"-e", "'a\rb'"}).err, "zolhost: line 1, column 1: unclosed string\n");
  const run_result piped = run({"-k"}, "{1}\r{2 x}\n{3 y}\r\n{4}\r\r{5 z}\n");
  EXPECT_EQ(piped.err, "zolhost: line 2, column 4: not a number: 'x'\n"
                       "zolhost: line 3, column 4: not a number: 'y'\n"
                       "zolhost: line 6, column 4: not a number: 'z'\n");
  EXPECT_EQ(run({}, std::string("{1}\r{2\0}\n", 9)).err,
            "zolhost: line 2, column 3: a NUL byte: zolhost reads text, and stops here\n");
  const std::int64_t far = 3000000000;
  EXPECT_EQ(hosts::zolhost::syntax::parse("{1}\n x y", {far, 1}).reason(),
            "line 3000000001, column 4: expected ';' or a new line");
  in_process p;
  hosts::zolhost::session &s = p.session;
  std::ostringstream &err = p.err;
  EXPECT_EQ(s.run("{1}\nnone\n", far), hosts::zolhost::session::run_result::failed);
  EXPECT_EQ(err.str(), "zolhost: line 3000000001, column 1: unknown name none\n");
}

// Text of the script that a message quotes is escaped as the display escapes
// character values, and a long one is cut.
TEST(zolhost_language, MessagesQuoteTheScriptEscaped) {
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
      {"a word of the most bytes, whole", "{1 2" + std::string(39, 'a') + "}", "",
       "zolhost: line 1, column 4: not a number: '2" + std::string(39, 'a') + "'\n"},
      {"one byte more, cut", "{1 2" + std::string(40, 'a') + "}", "",
       "zolhost: line 1, column 4: not a number: '2" + std::string(39, 'a') + "...'\n"},
  };
  for (const shown &c : cases)
    check(c);
}

} // namespace
