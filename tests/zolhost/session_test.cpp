// zolhost's sessions: whole texts with their golden outputs and errors,
// help and help NAME, the times of --time, and the boundaries the suites
// once missed.
#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using tests::check;
using tests::run;
using tests::run_result;
using tests::shown;

// One run of the command line and what must come of it. Unlike `shown`, whose check always passes
// -k and works the status out from the error text, a row here brings its own arguments, standard
// input and status, so it can also cover options and exit status 2. Rows are filled by position,
// so the order of the fields matters to the whole table below.
struct golden {
  const char *name;
  // Passed on as they stand, without the program's name. Several -e share one session: in the
  // first row the second -e uses the x that the first one assigned.
  std::vector<std::string> args;
  // Standard input, given to zolhost as a pipe and not as a terminal, so no prompts or greeting
  // are expected in the outputs.
  std::string input;
  // In these rows 0 is success, 1 a statement that failed or could not be read, and 2 a run that
  // could not start as asked: a bad option, module or input file. With --keep-going a failure
  // still gives 1, even when later statements succeed.
  int status;
  std::string out;
  // Compared in full when it is given or when the status is 0. Left empty beside a failing status,
  // it means that the wording is left open and only the "zolhost: " prefix is required, as for the
  // unknown option --fast.
  std::string err;
};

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
    {"no result requested: the argument's rows, no columns",
     {"-e", "DESIGNF({7, 7})"},
     "",
     0,
     "ans: 2 x 0\n",
     ""},
    {"ans holds the last unassigned value, hidden or not",
     {"-e", "DESIGN({1, 2}); BLOCK(ans, {7})"},
     "",
     0,
     "ans: 3 x 3\n  1  0  0\n  0  1  0\n  0  0  7\n",
     ""},
    {"an assignment is shown under its name, a bare name too, and ans stays",
     {"-e", "{5}; x = {1, 2}\nx\nans"},
     "",
     0,
     "x: 2 x 1\n  1\n  2\nx: 2 x 1\n  1\n  2\nans: 1 x 1\n  5\n",
     ""},
    {"a trailing ';' hides the value, in a statement of its own line too",
     {"-e", "{1};\n{2} ; # comment\n{3} # no ';'"},
     "",
     0,
     "ans: 1 x 1\n  3\n",
     ""},
    {"a statement goes on over lines while a bracket is open",
     {},
     "x = {1,\n     2};\nBLOCK(x,\n      {3})\n",
     0,
     "ans: 3 x 2\n  1  0\n  2  0\n  0  3\n",
     ""},
    {"a string left open ends the statement at once, however many brackets are open",
     {},
     "BLOCK({\"a}\n{1})\n",
     1,
     "",
     "zolhost: line 1, column 8: unclosed string\n"},
    {"a byte-order mark at the start of the input is skipped",
     {},
     "\xEF\xBB\xBF{1}\n",
     0,
     "ans: 1 x 1\n  1\n",
     ""},
    {"status with its name, place and the shapes involved",
     {"-e", "HDIR({1, 2}, {1, 2, 3})"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: HDIR: A has 2 rows, B has 3 (status 6, RC_NONCONFORM)\n"},
    {"DESIGN of a row vector",
     {"-e", "DESIGN({1 2 3})"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: DESIGN: the argument is 1 x 3, not a column vector: it must "
     "have exactly one column (status 6, RC_NONCONFORM)\n"},
    {"wrong type: which argument of BLOCK",
     {"-e", "x = {1};\n  BLOCK(x, x, {\"a\"}, x)"},
     "",
     1,
     "",
     "zolhost: line 2, column 3: BLOCK: argument 3 is character, not numeric (status 13, "
     "RC_WRONG_TYPE)\n"},
    {"the failing call is the inner one",
     {"-e", "BLOCK({1}, HDIR({\"a\"}, {2}))"},
     "",
     1,
     "",
     "zolhost: line 1, column 12: HDIR: A is character, not numeric (status 13, RC_WRONG_TYPE)\n"},
    {"earlier values are printed, the failing statement is not",
     {"-e", "{1}\nHDIR({1}, {\"a\"})\n{2}"},
     "",
     1,
     "ans: 1 x 1\n  1\n",
     "zolhost: line 2, column 1: HDIR: B is character, not numeric (status 13, RC_WRONG_TYPE)\n"},
    {"piped input: a later error keeps the earlier output",
     {},
     "{1}\n{2 3, 4}\n{5}\n",
     1,
     "ans: 1 x 1\n  1\n",
     "zolhost: line 2, column 7: row 2 has 1 element, row 1 has 2\n"},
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
     "zolhost: line 2, column 7: row 2 has 1 element, row 1 has 2\n"},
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
    {"too many arguments: refused at the first one too many, as it is read",
     {"-e", "HDIR({1}, {2}, {3})"},
     "",
     1,
     "",
     "zolhost: line 1, column 16: HDIR takes at most 2 arguments; this is argument 3\n"},
    {"too few arguments",
     {"-e", "BLOCK()"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: BLOCK takes 1 to 15 arguments, not 0\n"},
    {"one argument at most, in the singular",
     {"-e", "DESIGN({1}, {2})"},
     "",
     1,
     "",
     "zolhost: line 1, column 13: DESIGN takes at most 1 argument; this is argument 2\n"},
    {"one argument, in the singular",
     {"-e", "DESIGN()"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: DESIGN takes 1 argument, not 0\n"},
    {"too few arguments of zolhost's own",
     {"-e", "transpose()"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: transpose takes 1 argument, not 0: transpose(X), X'\n"},
    {"zolhost's own, of two counts",
     {"-e", "colon(1)"},
     "",
     1,
     "",
     "zolhost: line 1, column 1: colon takes 2 or 3 arguments, not 1: colon(A, B), A:B, A:S:B\n"},
    {"unknown name", {"-e", "DESIGN(y)"}, "", 1, "", "zolhost: line 1, column 8: unknown name y\n"},
    {"not a number",
     {"-e", "{1 2x}"},
     "",
     1,
     "",
     "zolhost: line 1, column 4: not a number: '2x'\n"},
    {"a number keeps its sign in a message",
     {"-e", "{1 -2x}"},
     "",
     1,
     "",
     "zolhost: line 1, column 4: not a number: '-2x'\n"},
    {"a number too large, with its sign and the limit",
     {"-e", "{-1e999}"},
     "",
     1,
     "",
     "zolhost: line 1, column 2: number out of range: '-1e999' (the largest is "
     "1.7976931348623157e308)\n"},
    {"a number too large by an exponent near the 64-bit limit",
     {"-e", "{909e9223372036854775806}"},
     "",
     1,
     "",
     "zolhost: line 1, column 2: number out of range: '909e9223372036854775806' (the largest "
     "is 1.7976931348623157e308)\n"},
    {"a bare number is 1 x 1, as in braces",
     {"-e", "BLOCK(-3.5, {2})"},
     "",
     0,
     "ans: 2 x 2\n  -3.5  0\n   0    2\n",
     ""},
    {"a bare string is 1 x 1, in either quotes",
     {"-e", "DESIGN({\"b\", 'a'})"},
     "",
     0,
     "ans: 2 x 2\n  0  1\n  1  0\n",
     ""},
    {"a bare inf is a value, unless a name holds one",
     {"-e", "HDIR({1}, inf)\ninf = {2}; inf"},
     "",
     0,
     "ans: 1 x 1\n  inf\ninf: 1 x 1\n  2\n",
     ""},
    {"a character value too long names the limit",
     {"-e", "{\"" + std::string(65536, 'a') + "\"}"},
     "",
     1,
     "",
     "zolhost: line 1, column 2: a character value has at most 65535 bytes, this one has 65536\n"},
    {"missing module", {"--module", "/nonexistent/zolides.so", "-e", "{1}"}, "", 2, "", ""},
    {"unknown option", {"--fast"}, "", 2, "", ""},
    {"missing option value", {"-e"}, "", 2, "", ""},
    {"digits out of range", {"--digits", "18", "-e", "{1}"}, "", 2, "", ""},
    {"missing input file",
     {"/nonexistent/input.zol"},
     "",
     2,
     "",
     "zolhost: cannot read /nonexistent/input.zol: No such file or directory\n"},
    {"'--' ends the options: what follows is a file",
     {"--", "describe"},
     "",
     2,
     "",
     "zolhost: cannot read describe: No such file or directory\n"},
    {"'--' ends the options: '-' after it is standard input",
     {"--exact", "--", "-"},
     "{0.1}",
     0,
     "{0.1} # ans: 1 x 1\n",
     ""},
    {"quit ends the statements with success", {}, "{1}\nquit\n{2}\n", 0, "ans: 1 x 1\n  1\n", ""},
    {"exit after a failure keeps the failure's status with --keep-going",
     {"-k"},
     "{1 2, 3}\n{4}\nexit\n{5}\n",
     1,
     "ans: 1 x 1\n  4\n",
     "zolhost: line 1, column 7: row 2 has 1 element, row 1 has 2\n"},
    {"--keep-going runs the statements after a failure",
     {"--keep-going", "-e", "{1}\nDESIGN({1 2})\n{3}"},
     "",
     1,
     "ans: 1 x 1\n  1\nans: 1 x 1\n  3\n",
     "zolhost: line 2, column 1: DESIGN: the argument is 1 x 2, not a column vector: it must "
     "have exactly one column (status 6, RC_NONCONFORM)\n"},
};

TEST(zolhost, SessionsGiveTheirGoldenOutputs) {
  for (const golden &g : sessions) {
    // Adds the row's name to each failure message below; without it a mismatch in this loop would
    // not say which session it came from.
    SCOPED_TRACE(g.name);
    const run_result s = run(g.args, g.input);
    EXPECT_EQ(s.status, g.status);
    // Checked for failing rows too: an empty `out` there asserts that nothing was printed before
    // the error.
    EXPECT_EQ(s.out, g.out);
    // The status is part of the condition so that a successful row with an empty `err` demands a
    // silent standard error. Testing `err` alone would send such rows to the other branch, which
    // wants a message.
    if (!g.err.empty() || g.status == 0) {
      EXPECT_EQ(s.err, g.err);
    } else {
      // one line on standard error, nothing partial on standard output
      EXPECT_FALSE(s.err.empty());
      // Searching backwards from position 0 can match only at the very start, so this tests a
      // prefix and does not scan the whole text.
      EXPECT_EQ(s.err.rfind("zolhost: ", 0), 0u) << s.err;
    }
  }
}

// help NAME prints the function's page from the catalog: its name and its
// call line, whatever the page's wording.
TEST(zolhost, HelpNamePrintsThePage) {
  struct row {
    const char *topic;
    // A piece of text the page must contain, not the whole page, so a page can be reworded without
    // touching this test.
    const char *call;
  };
  // The lower-case designf expects the upper-case call line, which shows that the topic is found
  // whatever its case. For BLOCK only the opening of the call is asked for here; the list of
  // functions further down is held to its full form.
  const row rows[] = {{"DESIGN", "DESIGN(v)"},
                      {"designf", "DESIGNF(v)"},
                      {"HDIR", "HDIR(A, B)"},
                      {"BLOCK", "BLOCK("},
                      {"read_csv", "read_csv(FILE, COLUMN)"},
                      {"write_csv", "write_csv(X, FILE)"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.topic);
    const run_result s = run({"-e", std::string("help ") + r.topic});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find(r.call), std::string::npos) << s.out;
  }
  // a name that is no function is an error, as an unknown function is
  const run_result unknown = run({"-e", "help SOLVE"});
  // Status 1, as for a failing statement, and not the 2 of a bad command line: help is read as a
  // statement here.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "zolhost: line 1, column 1: help: there is no function SOLVE; help lists them\n");
  // zolhost's own page, and its own functions' parts of it
  EXPECT_NE(run({"-e", "help zolhost"}).out.find("## Command line\n"), std::string::npos);
  const run_result colon = run({"-e", "help colon"});
  EXPECT_TRUE(colon.out.starts_with("### colon\n")) << colon.out;
  // The blank after the two signs matters: a heading of level three begins with "### " and does
  // not match, so this finds only a heading of level two, where the text would have run on past
  // the part for colon.
  EXPECT_EQ(colon.out.find("\n## "), std::string::npos) << "one part: " << colon.out;
  // the list names every function with its call line
  const run_result all = run({"-e", "help"});
  for (const char *call : {"HDIR(A, B)", "DESIGN(v)", "DESIGNF(v)", "BLOCK(M1, ..., Mk)",
                           "read_csv(FILE, COLUMN)", "write_csv(X, FILE)"})
    EXPECT_NE(all.out.find(call), std::string::npos) << call;
}

TEST(zolhost, TimeGivesEachStatementsModuleAndTotalTime) {
  // Each statement stands on its own line, so statement n is also line n. The last one makes two
  // calls, HDIR and DESIGN, and must still give a single line of times.
  const run_result s = run({"--time", "-e", "x = {1, 2};\nDESIGN(x);\nHDIR(x, DESIGN(x));"});
  // Has to hold before the loop, which takes every line of standard error for a line of times; an
  // error message among them would only cause misleading failures.
  ASSERT_EQ(s.status, 0) << s.err;
  std::istringstream lines(s.err);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    // Raised before it is used because script lines count from 1. It serves both as the count and
    // as the expected line number, so the times must also come in the order of the statements.
    ++n;
    const std::string head = "time, line " + std::to_string(n) + ": module ";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    // The figures differ from run to run, so only the fixed words around them are compared.
    EXPECT_NE(line.find(" ms, total "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
  }
  // Without this count an empty standard error would pass, as the loop would never be entered.
  EXPECT_EQ(n, 3);
  // Every statement ends in ';', which hides its value, so anything found here would be times
  // written to the wrong stream.
  EXPECT_EQ(s.out, "");
}

// Faults of the kind the suites did not catch: the summary's boundary, a
// transpose of a transpose, a count of nothing in the module's words.
TEST(zolhost_language, BoundariesTheSuitesMissed) {
  // 1000 rows are the most that this display shows whole. The checks look for no "..." and for
  // rows 500 and 1000, the 500 padded to the width of the widest number.
  const run_result whole = run({"-e", "(1:1000)'"});
  EXPECT_EQ(whole.out.find("..."), std::string::npos);
  EXPECT_NE(whole.out.find("\n  1000\n"), std::string::npos);
  EXPECT_NE(whole.out.find("\n   500\n"), std::string::npos);
  // One row more and the column is cut to its first three and last three rows around "...", while
  // the heading still gives the full 1001 x 1.
  EXPECT_EQ(run({"-e", "(1:1001)'"}).out,
            "ans: 1001 x 1\n     1\n     2\n     3\n  ...\n   999\n  1000\n  1001\n");
  // Two quotes right after a value are two transposes, not an empty string, so x'' gives x back.
  // Rows with three entries leave `err` at its empty default and so expect success. The last two
  // put the same shapes in either order, to see "0 rows" and "1 row" for A.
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
