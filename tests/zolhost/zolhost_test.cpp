// zolhost sessions: golden outputs, errors, exit statuses, the display of
// numbers, input that arrives line by line, the records handed to the
// module and the --exact round trip.
#include "hosts/layer/lean_host.hpp"
#include "hosts/zolhost/cli.hpp"
#include "hosts/zolhost/display.hpp"
#include "hosts/zolhost/line_input.hpp"
#include "hosts/zolhost/options.hpp"
#include "hosts/zolhost/session.hpp"
#include "hosts/zolhost/syntax.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

using tests::line_at_a_time;
using tests::repeated;
using tests::run;
using tests::scratch_directory;
using session = tests::run_result;

// Copies the eight bytes of element i out of the matrix's byte storage. Tests compare these bits
// and not doubles, because -0 == 0 holds and a NaN is unequal to itself, so a comparison of values
// would miss a lost sign and reject a kept NaN. Elements lie row by row: row r, column c is r *
// cols + c, both counted from 0. The index is not checked, so callers assert the shape first.
std::uint64_t element_bits(const hosts::layer::matrix &m, std::size_t i) {
  std::uint64_t b;
  std::memcpy(&b, m.data() + 8 * i, sizeof b);
  return b;
}

// The literal of a statement read back: the value the text stands for.
const hosts::layer::matrix &literal_of(const hosts::zolhost::syntax::statement &st) {
  // The reference points into the statement, so the parsed vector has to stay in a named variable
  // while the matrix is used. An empty body makes at() throw, which fails the test instead of
  // reading past the end.
  return st.body.at(0).value;
}

// The statements of a text, read as zolhost reads them.
std::vector<hosts::zolhost::syntax::statement> statements_of(const std::string &text) {
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one. A text that cannot be parsed therefore gives an empty vector, and
  // callers assert the number of statements before they index it.
  auto read = hosts::zolhost::syntax::parse(text);
  EXPECT_TRUE(read) << read.reason();
  return read ? std::move(*read) : std::vector<hosts::zolhost::syntax::statement>{};
}

// Counts newline characters, so text after the last newline would not count as a line. The
// expected counts below include the "ans: ..." heading and any chunk headings.
std::size_t lines_in(const std::string &s) {
  std::size_t n = 0;
  for (char c : s)
    n += c == '\n';
  return n;
}

// One run of zolhost and what it has to give. An empty err means two things: with status 0
// standard error must be empty, and with any other status the exact wording is left open and just
// the "zolhost: " prefix is checked.
struct golden {
  const char *name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;
};

// The matrices can be worked out by hand. DESIGN({3, 1, 3, 2, 1}) has one column for each of the
// sorted levels 1, 2, 3, so a 3 gives 0 0 1. DESIGNF drops the last level's column and writes that
// level as -1 -1. HDIR multiplies row by row: row 1 is 1 * {10 20 30} followed by 2 * {10 20 30},
// giving 10 20 30 20 40 60. BLOCK puts its arguments on the diagonal with zeros elsewhere. Columns
// in messages count from 1.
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
    // All rows share the same assertions, so without the trace a failure would not tell which
    // session it came from.
    SCOPED_TRACE(g.name);
    const session s = run(g.args, g.input);
    EXPECT_EQ(s.status, g.status);
    EXPECT_EQ(s.out, g.out);
    // Rows with a nonzero status and an empty err, such as the missing module or the unknown
    // option, take the other branch. To pin a message down, fill in err. Standard output is
    // compared in full in both cases.
    if (!g.err.empty() || g.status == 0) {
      EXPECT_EQ(s.err, g.err);
    } else {
      // one line on standard error, nothing partial on standard output
      EXPECT_FALSE(s.err.empty());
      // rfind with position 0 can match at the start alone, so a result of 0 means "begins with".
      // The same idiom is used for prefixes throughout these tests.
      EXPECT_EQ(s.err.rfind("zolhost: ", 0), 0u) << s.err;
    }
  }
}

// The exit statuses: 0 success; 1 an evaluation or syntax error, or output
// that cannot be written; 2 bad usage, or a module or script that cannot be
// read or loaded.
TEST(zolhost, ExitStatusesFollowOneRule) {
  // Holds just a status, since the texts are checked elsewhere. That keeps the rule about 0, 1 and
  // 2 in one table that can be read against the help page.
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  // The line between 1 and 2 is drawn by where things go wrong. "DESIGN(\n" piped in is 1, because
  // the input ends inside an open call. A bad --module is 2 even with describe, which evaluates no
  // statement but needs the module for what it prints.
  const row rows[] = {
      {"success", {"-e", "DESIGN({1, 2})"}, "", 0},
      {"an evaluation error", {"-e", "DESIGN({1 2})"}, "", 1},
      {"a syntax error", {"-e", "DESIGN({1 2)"}, "", 1},
      {"a syntax error in piped input", {}, "DESIGN(\n", 1},
      {"an unknown option", {"--colour"}, "", 2},
      {"two files", {"a.zol", "b.zol"}, "", 2},
      {"-e and a file", {"-e", "{1}", "a.zol"}, "", 2},
      {"describe with statements", {"describe", "-e", "{1}"}, "", 2},
      {"a script that cannot be read", {"/nonexistent/a.zol"}, "", 2},
      {"a module that cannot be loaded", {"--module", "/nonexistent/m.so", "describe"}, "", 2},
      {"--digits without a number", {"--digits", "many"}, "", 2},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const session s = run(r.args, r.input);
    // The message is added to the failure text because a wrong status alone would not show which
    // check had stopped the run.
    EXPECT_EQ(s.status, r.status) << s.err;
  }
  // --help gives them as the page does
  EXPECT_NE(run({"--help"}).out.find("\n    1   an evaluation or syntax error"), std::string::npos);
}

TEST(zolhost, ADirectoryOrUnreadableScriptIsAnError) {
  // The temporary directory serves as the script name because it exists on each platform the tests
  // run on, so the refusal is about its being a directory and not about a missing path.
  const std::string here = std::filesystem::temp_directory_path().string();
  const session dir = run({here});
  EXPECT_EQ(dir.status, 2);
  EXPECT_EQ(dir.out, "");
  EXPECT_EQ(dir.err, "zolhost: cannot read " + here + ": it is a directory\n");
  // a name with a control byte is shown escaped, as a CSV file's is
  // (Windows refuses such names: the reason differs, the name as shown not)
  const session escaped = run({"/nonexistent/\x1b]0;x.zol"});
  EXPECT_EQ(escaped.status, 2);
  // The doubled backslash makes the expected text the four visible characters \x1b, where the
  // argument held the single byte 0x1b. A name that needs escaping is also put in double quotes,
  // unlike the plain names in the other messages.
  EXPECT_EQ(escaped.err.rfind("zolhost: cannot read \"/nonexistent/\\x1b]0;x.zol\": ", 0), 0u)
      << escaped.err;
#if defined(__linux__)
  // opens, then fails to read (even as root)
  const session unreadable = run({"/proc/self/mem"});
  // Opening /proc/self/mem succeeds, but reading at offset 0 touches an unmapped address and gives
  // EIO. This reaches the failure of a read after a successful open, which a file without read
  // permission would not do for root.
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err, "zolhost: cannot read /proc/self/mem: Input/output error\n");
#endif
}

// A library beside the tests, with the platform's suffix.
std::string beside_tests(const std::string &name) {
  // Keeps the default module's directory and suffix and swaps the name between them: "/b/m.so"
  // with "bad_block" gives "/b/bad_block.so". Both kinds of slash are looked for because of
  // Windows paths. Without a slash, npos + 1 wraps to 0 and the directory part is empty. The path
  // must contain a dot, as substr(npos) would throw.
  const std::string module = hosts::layer::default_module_path();
  const std::size_t slash = module.find_last_of("\\/");
  const std::size_t dot = module.find_last_of('.');
  return module.substr(0, slash + 1) + name + module.substr(dot);
}

TEST(zolhost, LibrariesThatAreNotModulesGiveOneLineErrors) {
  struct row {
    // The name has neither directory nor suffix; beside_tests adds both. The first two libraries
    // have to be built next to the tests, while the third must not exist there.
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
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.out, "");
    EXPECT_NE(s.err.find(r.message), std::string::npos) << s.err;
    // The first newline being the last character means exactly one line. Empty text would pass
    // too, as both sides become npos, but the check for the message above rules that out.
    EXPECT_EQ(s.err.find('\n'), s.err.size() - 1) << "one line: " << s.err;
  }
  // the loader's reason in words, not a bare code
  const session missing = run({"--module", beside_tests("no_such_library"), "describe"});
  // Takes what follows the last ": " of the message, which is where the loader's own reason
  // stands. The wording differs between platforms, so it is measured and not compared.
  const std::string reason = missing.err.substr(missing.err.rfind(": ") + 2);
  std::size_t words = 0;
  // Counts the ends of runs of letters: a letter followed by a non-letter or by the end of the
  // text. "No such file" gives 3, and a number alone gives 0. The cast is needed because isalpha
  // is undefined for negative char values.
  for (std::size_t i = 0; i < reason.size(); ++i)
    words += std::isalpha(static_cast<unsigned char>(reason[i])) &&
             (i + 1 == reason.size() || !std::isalpha(static_cast<unsigned char>(reason[i + 1])));
  EXPECT_GE(words, 3u) << "not a bare code: " << missing.err;
}

TEST(zolhost, DescribeShowsTheBlockAndTheTable) {
  const session s = run({"describe"});
  ASSERT_EQ(s.status, 0) << s.err;
  // The spaces inside the expected strings are part of the check, so a change to the column widths
  // of the table fails here even when the values stay the same.
  for (const char *want : {"marker       ZOL_Image_Information=", "release      1.00",
                           "module         zolides ", "HDIR         2    2    0x49    0x00    0x09",
                           "BLOCK        1   15    0x49    0x00    0x49"})
    EXPECT_NE(s.out.find(want), std::string::npos) << want << "\n" << s.out;
}

TEST(zolhost, DescribeTellsTheCodeWordsInWords) {
  const session s = run({"describe"});
  ASSERT_EQ(s.status, 0) << s.err;
  // The octal readings can be checked by hand: 0x49 is 73 = 64 + 8 + 1, octal 111, and 0x09 is 9 =
  // 8 + 1, octal 11. HDIR's code_3 thus has two digits for its two arguments.
  for (const char *want : {"  HDIR takes 2 arguments\n    code_1 0x49, octal 111: three digits 1\n"
                           "    code_2 0: no bit set\n    code_3 0x09, octal 11: two digits 1, one "
                           "for each argument\n",
                           "  DESIGN takes 1 argument\n", "  BLOCK takes 1 to 15 arguments\n"})
    EXPECT_NE(s.out.find(want), std::string::npos) << want << "\n" << s.out;
}

TEST(zolhost, ExampleRunsAllFourFunctions) {
  const session s = run({"example"});
  ASSERT_EQ(s.status, 0) << s.err;
  // The "> " lines are the statements echoed before their results. One result is checked by its
  // shape alone, so the values in the example may change without touching this test.
  for (const char *want : {"> DESIGN(v)", "> DESIGNF(v)", "> HDIR(", "> BLOCK(", "ans: 6 x 4"})
    EXPECT_NE(s.out.find(want), std::string::npos) << want;
}

// The command line is read row by row of the option table: a value after
// the option or after its '=', short and long names alike; "--" ends the
// options and "-" is standard input. What the options ask for is then held
// together.
TEST(zolhost, OptionsAreReadByTheirRows) {
  // A row is either refused, with why holding the whole message and holds null, or accepted, with
  // why empty and holds looking at the parsed command line. The lambdas capture nothing, which is
  // what lets them convert to the plain function pointer.
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::string why; // empty: read
    bool (*holds)(const hosts::zolhost::command_line &);
  };
  using cl = hosts::zolhost::command_line;
  const row rows[] = {
      {"a value after the option",
       {"--width", "12"},
       "",
       [](const cl &c) { return c.width_given && c.options.display.width == 12; }},
      {"a value after '='",
       {"--width=0"},
       "",
       [](const cl &c) { return c.width_given && c.options.display.width == 0; }},
      {"an alias",
       {"-k", "--digits=3"},
       "",
       [](const cl &c) { return c.keep_going && c.options.display.digits == 3; }},
      {"-e in order",
       {"-e", "a", "-e", "-b"},
       "",
       [](const cl &c) {
         // "-b" is kept as a statement although it starts with a dash: an option that needs a
         // value takes the next argument whatever it looks like.
         return c.texts == std::vector<std::string>{"a", "-b"};
       }},
      {"-- ends the options",
       {"--", "-e"},
       "",
       [](const cl &c) { return c.have_file && c.file == "-e" && c.texts.empty(); }},
      {"- is standard input", {"-"}, "", [](const cl &c) { return c.have_file && c.file == "-"; }},
      {"a command",
       {"--exact", "example"},
       "",
       [](const cl &c) { return c.command == "example" && c.options.display.exact; }},
      {"--help ends the reading",
       {"--help", "--bogus"},
       "",
       [](const cl &c) { return c.reply == cl::reply_kind::help; }},
      {"--version",
       {"--version"},
       "",
       [](const cl &c) { return c.reply == cl::reply_kind::version; }},
      {"no value", {"--module"}, "--module needs a value", nullptr},
      {"a value for an option that takes none", {"--exact=1"}, "unknown option --exact=1", nullptr},
      {"'=' after a short name", {"-e=1"}, "unknown option -e=1", nullptr},
      {"a bad width",
       {"--width=-1"},
       "--width takes a number of characters (0: no limit), not '-1'",
       nullptr},
      {"digits out of range",
       {"--digits", "18"},
       "--digits takes a number from 1 to 17, not '18'",
       nullptr},
      {"a command after a file", {"a.zol", "describe"}, "unexpected argument describe", nullptr},
      {"an unknown option's bytes escaped",
       {"--\x1b]0;x\x07"},
       "unknown option --\\x1b]0;x\\x07",
       nullptr},
      {"a bad value's bytes escaped",
       {"--digits", "\x1b[31m"},
       "--digits takes a number from 1 to 17, not '\\x1b[31m'",
       nullptr},
      {"a command and statements",
       {"describe", "-e", "{1}"},
       "describe takes no statements",
       nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // Reading goes argument by argument, and check_together sees the result as a whole. It is
    // called just when reading succeeded, since a failed outcome has no command line to
    // dereference.
    const hosts::layer::outcome<cl> c = hosts::zolhost::read_command_line(r.args);
    const hosts::layer::outcome<void> together =
        c ? hosts::zolhost::check_together(*c) : hosts::layer::outcome<void>();
    // Takes the reason of the first stage that failed, or an empty string when both passed, and
    // compares it with why. The row does not say which stage refused, so a check may move from one
    // to the other without a change here.
    EXPECT_EQ(!c ? c.reason() : !together ? together.reason() : std::string(), r.why);
    if (r.holds != nullptr) {
      // ASSERT and not EXPECT: the next line dereferences c, which must not happen after a failed
      // read.
      ASSERT_TRUE(c);
      EXPECT_TRUE(r.holds(*c));
    }
  }
}

// --help shows the page's options: each option of the table is there, with
// its value's name, and each option there is in the table (but "--", which
// ends them).
TEST(zolhost, HelpDescribesEveryOptionOfTheTable) {
  const std::string help = run({"--help"}).out;
  std::vector<std::string> described;
  // An option's line on the page starts with a newline, four spaces and a dash. Adding 5 skips the
  // newline and the spaces, and the spelling ends at the first double space, so "\n    --width N
  // ..." would yield "--width N". The page must keep two spaces between an option and its
  // description.
  for (std::size_t at = help.find("\n    -"); at != std::string::npos;
       at = help.find("\n    -", at + 1))
    described.push_back(help.substr(at + 5, help.find("  ", at + 5) - at - 5));
  std::vector<std::string> table;
  for (const hosts::zolhost::option &o : hosts::zolhost::options()) {
    // Builds the spelling the page uses: "alias, name" with an alias, otherwise the name alone.
    // The table and the page are compared as text, so the order and the comma matter.
    std::string spelled =
        o.alias.empty() ? std::string(o.name) : std::string(o.alias) + ", " + std::string(o.name);
    table.push_back(spelled);
    // The space at the end stops one option from matching as the beginning of a longer one. The
    // search is fatal when it fails because the next line indexes the page from this position.
    const std::size_t at = help.find("\n    " + spelled + " ");
    ASSERT_NE(at, std::string::npos) << spelled << " is not on the page";
    // The offset 6 is the newline, the four spaces and the one space after the spelling, so this
    // is the character that follows that space. A value's name begins there in capitals; an option
    // without a value has its second separating space there instead.
    const char after = help[at + 6 + spelled.size()];
    EXPECT_EQ(o.takes_value, after >= 'A' && after <= 'Z') << spelled << ": its value's name";
  }
  for (const std::string &d : described) {
    // Cuts at the first space, which drops a value's name: "--width N" becomes "--width". A
    // spelling with an alias has a space after its comma and is cut too early, which is why the
    // search below also accepts the full text d.
    const std::string option = d.substr(0, d.find(' '));
    if (option == "--")
      continue; // not an option: the end of them
    EXPECT_NE(std::find_if(table.begin(), table.end(),
                           [&](const std::string &t) { return t == option || t == d; }),
              table.end())
        << d << " is on the page, not in the table";
  }
  EXPECT_NE(help.find("\nExit status:\n"), std::string::npos);
}

TEST(zolhost, HelpAndVersion) {
  EXPECT_EQ(run({"--help"}).status, 0);
  // text, as a terminal shows it: the usage first, no heading marks of the page
  const std::string help = run({"--help"}).out;
  // The page is written with heading marks, and --help has to print it as plain text. Looking for
  // '#' anywhere also means that no option's description may contain one.
  EXPECT_TRUE(help.starts_with("    usage: zolhost")) << help;
  EXPECT_EQ(help.find("#"), std::string::npos) << help;
  EXPECT_NE(help.find("\nExit status:\n\n    0   success\n"), std::string::npos) << help;
  // the version is the module's release string
  hosts::layer::lean_host h;
  // The host is declared before the module because the module is built with the host's toolkit
  // record. Destruction runs in reverse, so the host outlives it. Taking the release from the
  // loaded module means this test needs no edit when the release changes.
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  EXPECT_EQ(run({"--version"}).out,
            "zolhost " + m.field(hosts::layer::abi::image_release, 6) + "\n");
}

// Every NaN payload, signed zero and extreme value survives --exact output
// read back in.
TEST(zolhost, ExactOutputReadsBackBitForBit) {
  // The assignments to a and b end in ';' and print nothing, so the output holds two statements,
  // one for HDIR and one for BLOCK. The values cover a subnormal, both zeros, quiet and signalling
  // NaNs, infinities and the largest and smallest positive doubles.
  const std::string program =
      "a = {1e-310 -0 nan(0x1) -nan 0.1, 1.7976931348623157e308 -inf 3 nan(0x7ffff) 5e-324};\n"
      "b = {0.3 -nan(0x12345), 1 2};\n"
      "HDIR(a, b)\n"
      "BLOCK(a, b, {-0.0})\n";
  const session first = run({"--exact", "-e", program});
  ASSERT_EQ(first.status, 0) << first.err;
  // Feeds the output back in as a program. If printing and reading are exact inverses, the second
  // output equals the first, comments with names and shapes included.
  const session second = run({"--exact"}, first.out);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);

  // The printed numbers are the module's bits: parse them back and compare.
  const auto parsed = statements_of(first.out);
  ASSERT_EQ(parsed.size(), 2u);
  const auto &hdir = literal_of(parsed[0]);
  ASSERT_EQ(hdir.rows(), 2);
  // Each of a's 5 columns is multiplied by each of b's 2 columns, which gives 10. The columns of b
  // vary fastest, so index 0 is a1 * b1, index 1 is a1 * b2 and index 2 is a2 * b1.
  ASSERT_EQ(hdir.cols(), 10);
  EXPECT_EQ(element_bits(hdir, 2), std::uint64_t(0x8000000000000000ull)) << "-0 * 0.3 is -0";
  // Index 1 is 1e-310 * -nan(0x12345). The operand's bits are 0xFFF0000000012345, a signalling
  // NaN. Arithmetic keeps sign and payload and sets the top fraction bit, which turns FFF0 into
  // FFF8.
  EXPECT_EQ(element_bits(hdir, 1), std::uint64_t(0xFFF8000000012345ull))
      << "the NaN's payload, quieted";
  const auto &block = literal_of(parsed[1]);
  // BLOCK adds up the shapes: 2 + 2 + 1 rows and 5 + 2 + 1 columns.
  ASSERT_EQ(block.rows(), 5);
  ASSERT_EQ(block.cols(), 8);
  // The third element of a is nan(0x1), a signalling NaN. BLOCK copies and does no arithmetic, so
  // the quiet bit must stay clear here, in contrast to the HDIR result above.
  EXPECT_EQ(element_bits(block, 2), std::uint64_t(0x7FF0000000000001ull))
      << "payload copied unchanged";
  EXPECT_EQ(element_bits(block, 3), std::uint64_t(0xFFF8000000000000ull));
  // Row 4, column 7 is the last element of the 5 x 8 result. It is the 1 x 1 third argument, whose
  // minus sign has to survive among the zeros that fill the rest.
  EXPECT_EQ(element_bits(block, 4 * 8 + 7), std::uint64_t(0x8000000000000000ull));
}

// A named value read back with --exact is assigned again: the same session.
TEST(zolhost, ExactNamedValuesReadBackAsAssignments) {
  const session first = run({"--exact", "-e", "x = {0.1 -0, nan(0x5) 7}\nx\nDESIGN({2, 1})"});
  ASSERT_EQ(first.status, 0) << first.err;
  // x appears twice because the assignment has no ';' and the bare name shows it again. The part
  // after '#' is a comment to the reader, so the shape is there for people and is skipped when the
  // text is read back.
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
  // Plain nan stands for the quiet NaN with no other fraction bit set. Other NaNs carry their
  // fraction in parentheses, up to 0xfffffffffffff, all 52 bits. The 0.1 row shows that the
  // shortest text that reads back is chosen, not 17 digits.
  const row rows[] = {
      {0x3FB999999999999Aull, "0.1"},      {0x8000000000000000ull, "-0"},
      {0x7FF0000000000000ull, "inf"},      {0xFFF0000000000000ull, "-inf"},
      {0x7FF8000000000000ull, "nan"},      {0xFFF8000000000000ull, "-nan"},
      {0x7FF0000000000001ull, "nan(0x1)"}, {0x7FFFFFFFFFFFFFFFull, "nan(0xfffffffffffff)"},
      {0x0000000000000001ull, "5e-324"},
  };
  for (const row &r : rows) {
    // Both directions are checked on the same row: the bits print as the text, and the text in
    // braces parses to the bits. A mistake made alike in printer and parser would still fail
    // against the fixed text.
    EXPECT_EQ(hosts::zolhost::display::exact_number(r.bits), r.text);
    const auto p = statements_of(std::string("{") + r.text + "}");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(element_bits(literal_of(p[0]), 0), r.bits) << r.text;
  }
}

// Literals that other matrix languages read as a signed zero: too small for
// a double.
TEST(zolhost, UnderflowingLiteralsReadAsSignedZeros) {
  struct row {
    const char *text;
    std::uint64_t bits;
  };
  // The least subnormal is about 4.94e-324, so half of it is about 2.47e-324: 2e-324 lies below
  // and becomes zero, 3e-324 lies above and becomes bits 1. In the last row .048 is 48e-3, and
  // taking 3 more off -9223372036854775807 would pass the lowest 64-bit integer, so the exponent
  // cannot simply be added up.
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
  // The digits grow where rounding would mislead. 1234567.5 at seven digits would be 1234568 and
  // look whole, so it gets eight. With --digits=2, 123.45 is shown as 123.5 for the same reason.
  // 0.30000000000000004 needs all its 17 digits to differ from 0.3 beside it.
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
      {"large and small together", {}, "{1e300 -2.5e-300}", "  1.0e+300  -2.5e-300\n"},
      {"inf and nan beside numbers", {}, "{1 -inf, nan 2.5}", "    1  -inf\n  nan     2.5\n"},
      {"--digits sets the digits", {"--digits", "3"}, "{3.14159265 2.7182818}", "  3.14  2.72\n"},
      {"--digits keeps a fraction from looking whole", {"--digits=2"}, "{123.45}", "  123.5\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-e", r.literal});
    const session s = run(args);
    ASSERT_EQ(s.status, 0) << s.err;
    // Drops the "ans: ..." heading and compares the rest in full, including the leading spaces
    // that do the aligning.
    EXPECT_EQ(s.out.substr(s.out.find('\n') + 1), r.shown);
  }
}

TEST(zolhost, CharacterValuesShowValidUtf8AsText) {
  struct row {
    const char *name;
    const char *literal;
    const char *shown;
  };
  // Two levels of escapes are at work. "\xC3\xA9" puts the real bytes into the statement, while
  // "\\xff" passes a backslash escape that zolhost decodes itself. Two two-byte characters count
  // as width 2, so they get one more space than "abc". The bytes c2 85 are the control character
  // U+0085, and c0 af is a two-byte form of '/', which UTF-8 forbids.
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
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const session s = run({"-e", r.literal});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.substr(s.out.find('\n') + 1), r.shown);
  }
  // --exact stays ASCII
  EXPECT_EQ(run({"--exact", "-e", "{\"h\xC3\xA9\"}"}).out,
            "{\"h\\xc3\\xa9\"} # ans: 1 x 1 character\n");
}

// v counts from 1 to 40, so its levels are already in order and DESIGN(v) is the identity. That
// makes a misplaced row or column in the summary easy to see.
TEST(zolhost, LargeResultsAreSummarisedAndFullShowsAll) {
  // 40 x 40 identity: 1600 elements, past the threshold
  std::string v = "v = {1";
  for (int i = 2; i <= 40; ++i)
    v += ", " + std::to_string(i);
  v += "};";
  const session summary = run({"-e", v, "-e", "DESIGN(v)"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  // The summary keeps the first three and the last three rows and columns. The ones in the lower
  // right corner show that the tail really comes from rows and columns 38 to 40.
  EXPECT_EQ(summary.out, "ans: 40 x 40\n"
                         "  1  0  0  ...  0  0  0\n"
                         "  0  1  0  ...  0  0  0\n"
                         "  0  0  1  ...  0  0  0\n"
                         "  ...\n"
                         "  0  0  0  ...  1  0  0\n"
                         "  0  0  0  ...  0  1  0\n"
                         "  0  0  0  ...  0  0  1\n");
  const session full = run({"--full", "--width", "0", "-e", v, "-e", "DESIGN(v)"});
  // One heading and 40 rows. A width of 0 lifts the limit, so the rows are not split into chunks.
  EXPECT_EQ(lines_in(full.out), 41u);
  EXPECT_EQ(full.out.find("..."), std::string::npos);
  // 80 wide, in chunks of 26 columns: still every value
  const session chunks = run({"--full", "-e", v, "-e", "DESIGN(v)"});
  // A column of single digits takes 3 characters with its two spaces, so 26 columns fill 78 of 80
  // and a 27th would need 81. The remaining 14 go into a second chunk. Each chunk has a heading
  // and 40 rows, and the "ans:" line comes once.
  EXPECT_EQ(lines_in(chunks.out), 1u + 2 * 41u);
  EXPECT_NE(chunks.out.find("\n Columns 1 to 26:\n"), std::string::npos);
  EXPECT_NE(chunks.out.find("\n Columns 27 to 40:\n"), std::string::npos);
  EXPECT_EQ(chunks.out.find("..."), std::string::npos);
  // a tall column keeps its one column; a small matrix is shown whole
  std::string w = "{0";
  for (int i = 1; i < 1500; ++i)
    w += ", " + std::to_string(i);
  w += "}";
  // With 1500 rows the row gap appears, while the single column has nothing to leave out, so no
  // "..." stands inside a row. Numbers are aligned to the widest one shown.
  EXPECT_EQ(run({"-e", w}).out,
            "ans: 1500 x 1\n     0\n     1\n     2\n  ...\n  1497\n  1498\n  1499\n");
  // v has 40 elements and is shown whole without --full: one heading and 40 rows. The assignment
  // itself prints nothing because v's text ends in ';'.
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
  // In the first row, columns 1 to 4 take 3 characters and columns 5 and 6 take 4, because of 10
  // and 12: 4 * 3 + 2 * 4 = 20, exactly the width. Column 7 would make 24, so it moves on. In the
  // second row, 7 * 3 = 21 equals the width and stays in one piece.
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
    const session s = run(r.args);
    EXPECT_EQ(s.status, 0) << s.err;
    // A null out marks the row where just the line count matters: a heading and one long line for
    // the 30 numbers.
    if (r.out != nullptr)
      EXPECT_EQ(s.out, r.out);
    else
      EXPECT_EQ(lines_in(s.out), 2u) << s.out;
  }
  EXPECT_EQ(run({"--width", "wide", "-e", "{1}"}).status, 2);
}

// The records a call hands the module are the variables' own and the
// literals' own, and a result is kept where the host put it: no element is
// copied on the way in or out.
TEST(zolhost, CallsHandTheModuleTheRecordsThemselves) {
  hosts::layer::lean_host h;
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  std::ostringstream out, err;
  // The session is built directly and not through run, because the test needs its evaluation: the
  // observer and the variables behind their names. It refers to the module, the host and both
  // streams, which are declared first and so outlive it.
  hosts::zolhost::session s(m, h, {}, out, err);
  // Keeps addresses and no contents. The test is about identity, so equal values in a copied
  // matrix must not pass.
  struct seen_call {
    std::string function;
    std::vector<const void *> records;
    std::vector<const unsigned char *> data;
    const double *result;
  };
  std::vector<seen_call> calls;
  // The observer sees each call with its arguments and the result's storage. The lambda copies the
  // pointers into calls, which is cleared between the steps below so that the indices start at 0
  // again.
  s.evaluation().observe([&](const hosts::layer::function_info &f,
                             std::span<hosts::layer::matrix *const> args,
                             const hosts::layer::lean_result &r) {
    seen_call c{f.name, {}, {}, r.data};
    for (hosts::layer::matrix *a : args) {
      c.records.push_back(a->record());
      c.data.push_back(a->data());
    }
    calls.push_back(std::move(c));
  });
  ASSERT_EQ(s.run("h = {1 2, 3 4};\nd = DESIGN({2, 1});\n"),
            hosts::zolhost::session::run_result::done)
      << err.str();
  // Both pointers are compared with in the later steps, so the statements run below must not
  // assign to h or d again.
  const hosts::layer::matrix *hv = s.evaluation().find("h");
  const hosts::layer::matrix *dv = s.evaluation().find("d");
  ASSERT_NE(hv, nullptr);
  ASSERT_NE(dv, nullptr);
  // One entry, from DESIGN: assigning a literal to h needs no call into the module. The assertion
  // also guards calls[0] below.
  ASSERT_EQ(calls.size(), 1u);
  // The casts to void are needed because the matrix hands out its storage as bytes and the
  // module's result is a pointer to double.
  EXPECT_EQ(static_cast<const void *>(dv->data()), static_cast<const void *>(calls[0].result))
      << "the result is adopted, not copied";
  calls.clear();

  // a failing call: every record is the variable's own, and nothing is kept
  EXPECT_EQ(s.run("BLOCK(h, h, d, h, {\"a\"})\n"), hosts::zolhost::session::run_result::failed);
  // The observer is told of a failing call too, with its five arguments in order. h is passed
  // three times and must be the same record each time, which a copy for each argument would break.
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].records.size(), 5u);
  for (std::size_t i : {0u, 1u, 3u})
    EXPECT_EQ(calls[0].records[i], hv->record()) << i;
  EXPECT_EQ(calls[0].records[2], dv->record());
  calls.clear();

  // a nested call's result is handed on over the same storage
  EXPECT_EQ(s.run("HDIR(DESIGN({1, 2}), h)\n"), hosts::zolhost::session::run_result::done)
      << err.str();
  // The inner call finishes first, so DESIGN is calls[0] and HDIR is calls[1]. HDIR's first
  // argument is then checked to lie at the address where DESIGN's result was put.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "DESIGN");
  EXPECT_EQ(static_cast<const void *>(calls[1].data[0]),
            static_cast<const void *>(calls[0].result));
  EXPECT_EQ(calls[1].records[1], hv->record());
  // the assigned value and the name share the literal's storage
  EXPECT_EQ(s.run("g = h;\n"), hosts::zolhost::session::run_result::done);
  // Compares addresses, not values: g = h gives a second name to one storage, without copying
  // elements.
  EXPECT_EQ(s.evaluation().find("g")->data(), hv->data());
}

// Calls nest as deep as memory allows: neither reading nor evaluating
// recurses (10000 levels crashed the stack before).
TEST(zolhost, DeepNestingNeedsNoStack) {
  constexpr int depth = 10000;
  // DESIGN({1}) is again the 1 x 1 matrix 1, so the value is the same at each of the 10000 levels
  // and the result is easy to state.
  const session deep = run({"-e", repeated("DESIGN(", depth) + "{1}" + repeated(")", depth)});
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_EQ(deep.out, "ans: 1 x 1\n  1\n");
  const session two =
      run({"-e", repeated("HDIR({2}, ", depth) + "{1}" + repeated(")", depth) + ";"});
  // Doubling 1 ten thousand times goes far beyond the largest double, so the statement ends in ';'
  // and just the success is checked. The call nests in the second argument here, which means that
  // a finished first argument waits at each level.
  EXPECT_EQ(two.status, 0) << two.err;
  // subscripts in subscripts, the innermost an end that stands in them all
  const session subscripts =
      run({"-e", "x = {1; 1}; " + repeated("x(", depth) + "end" + repeated(")", depth)});
  // x is 2 x 1, so the innermost end is 2 and x(2) is 1. From there on it is x(1) = 1 up to the
  // outermost level. Both elements are 1 so that the answer does not depend on the depth.
  EXPECT_EQ(subscripts.status, 0) << subscripts.err;
  EXPECT_EQ(subscripts.out, "ans: 1 x 1\n  1\n");
  // errors at the bottom and at the end of a deep nest
  const session inner = run({"-e", repeated("BLOCK(", depth) + "y" + repeated(")", depth)});
  // "BLOCK(" has 6 characters, so 10000 of them fill columns 1 to 60000 and y stands in column
  // 60001.
  EXPECT_EQ(inner.err, "zolhost: line 1, column 60001: unknown name y\n");
  const session open = run({"-e", repeated("DESIGN(", depth) + "{1}"});
  EXPECT_EQ(open.status, 1);
  // reported where the innermost open call began, not past the end
  EXPECT_EQ(open.err, "zolhost: line 1, column " + std::to_string(1 + 7 * (depth - 1)) +
                          ": unclosed '(' of DESIGN\n");
  const session piped = run({}, repeated("BLOCK(\n", depth) + "{1}" + repeated(")", depth) + "\n");
  // The same depth spread over 10000 lines. Here the open brackets have to be tracked from line to
  // line before the statement is complete, which is a different path from a single -e text.
  EXPECT_EQ(piped.out, "ans: 1 x 1\n  1\n");
}

TEST(zolhost, PipedInputRunsEachStatementAsItArrives) {
  std::ostringstream out, err;
  // The helper notes what out holds at the moment a line is asked for, so written_before[i] is the
  // output that existed before line i was delivered. It takes out as an argument, which is why the
  // streams are declared first.
  line_at_a_time lines({"x = {2, 1}\n", "DESIGN(x);\n", "BLOCK(\n", "ans)\n", "HDIR(x, x)\n"}, out);
  std::istream in(&lines);
  EXPECT_EQ(hosts::zolhost::run_cli({}, in, false, out, err), 0) << err.str();
  ASSERT_EQ(lines.written_before.size(), 5u);
  EXPECT_EQ(lines.written_before[0], "");
  EXPECT_EQ(lines.written_before[1], "x: 2 x 1\n  2\n  1\n") << "the answer before the next line";
  EXPECT_EQ(lines.written_before[2], lines.written_before[1]) << "';' hides the value";
  EXPECT_EQ(lines.written_before[3], lines.written_before[2]) << "the call is not complete yet";
  // BLOCK(ans) works on the value of the DESIGN(x) that ';' kept from being shown, so hiding a
  // value still sets ans. The last statement's output comes after the fifth line is handed over
  // and is therefore not in this list.
  EXPECT_EQ(lines.written_before[4], lines.written_before[1] + "ans: 2 x 2\n  0  1\n  1  0\n");
}

// A terminal as a test drives it: lines, Ctrl-C and Ctrl-D in order, the
// prompts and greetings noted apart from the output.
class scripted_terminal : public hosts::zolhost::line_reader {
public:
  // Takes the whole script up front. A pair gives the kind of input and its text; the text is
  // empty for an interruption.
  explicit scripted_terminal(std::vector<std::pair<input_kind, std::string>> steps)
      : steps_(std::move(steps)) {}
  std::vector<std::string> prompts;
  std::vector<std::string> remembered;
  std::string told;

  hosts::layer::outcome<input_kind> read(const std::string &prompt, std::string &line) override {
    // The prompt is noted before the script is looked at, so the prompt answered by the end of
    // input counts as well. That is why the expected lists are one longer than the steps when a
    // session runs to its end.
    prompts.push_back(prompt);
    // After the last step the reader reports the end of input, as Ctrl-D does, so a script needs
    // no closing step and a session cannot wait for ever.
    if (next_ == steps_.size())
      return input_kind::end;
    line = steps_[next_].second;
    return steps_[next_++].first;
  }
  void remember(const std::string &line) override { remembered.push_back(line); }
  void tell(const std::string &text) override { told += text; }

private:
  std::vector<std::pair<input_kind, std::string>> steps_;
  std::size_t next_ = 0;
};

using got = hosts::zolhost::line_reader::input_kind;

session at_terminal(scripted_terminal &t, std::vector<std::string> args = {}) {
  // The input stream stays empty: the lines come from the scripted reader handed over as the last
  // argument. The terminal is passed by reference so that the test can look at its prompts and
  // history afterwards.
  std::istringstream in;
  std::ostringstream out, err;
  const int status = hosts::zolhost::run_cli(args, in, true, out, err, &t);
  return {status, out.str(), err.str()};
}

TEST(zolhost, InteractiveSessions) {
  { // prompts go to the terminal, a bracket continues the statement
    scripted_terminal t({{got::line, "x = {1,"}, {got::line, "2};"}, {got::line, "DESIGN(x)"}});
    const session s = at_terminal(t);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "ans: 2 x 2\n  1  0\n  0  1\n");
    // The second prompt differs because the brace is still open after "x = {1,". The fourth is the
    // one that the end of input answers.
    EXPECT_EQ(t.prompts, (std::vector<std::string>{"zol> ", "...> ", "zol> ", "zol> "}));
    // one entry a statement, kept once it is complete
    EXPECT_EQ(t.remembered, (std::vector<std::string>{"x = {1,\n2};", "DESIGN(x)"}));
    EXPECT_NE(t.told.find("zolhost "), std::string::npos);
    // The position of the first newline is the length of the first line, so at most 80 characters
    // are allowed. Text with no newline gives npos and fails as well.
    EXPECT_LE(t.told.find('\n'), 80u) << "the greeting fits a line of 80 columns: " << t.told;
    EXPECT_EQ(t.told.back(), '\n') << "the shell's prompt starts on a new line";
  }
  { // an error does not end the session; Ctrl-D after a success gives 0
    scripted_terminal t({{got::line, "DESIGN({1 2})"}, {got::line, "{3}"}});
    const session s = at_terminal(t);
    // The failed DESIGN came first and {3} succeeded after it, so the status is 0. The next block
    // has the two the other way round and gives 1.
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "ans: 1 x 1\n  3\n");
    EXPECT_EQ(s.err.rfind("zolhost: line 1, column 1: DESIGN: the argument is 1 x 2", 0), 0u)
        << s.err;
  }
  { // the status is the last statement's
    scripted_terminal t({{got::line, "{3}"}, {got::line, "y"}});
    EXPECT_EQ(at_terminal(t).status, 1);
  }
  { // Ctrl-C drops the statement being typed and the session goes on
    scripted_terminal t({{got::line, "BLOCK({1},"},
                         {got::interrupted, ""},
                         {got::line, "{2}"},
                         {got::interrupted, ""}});
    const session s = at_terminal(t);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, "ans: 1 x 1\n  2\n");
    // The first Ctrl-C answers the "...> " prompt and brings back "zol> ", so the open BLOCK is
    // gone. The second comes at an empty prompt and changes neither the status nor the session.
    // The fifth prompt meets the end of input.
    EXPECT_EQ(t.prompts, (std::vector<std::string>{"zol> ", "...> ", "zol> ", "zol> ", "zol> "}));
  }
  { // help and quit; what follows quit is not read
    scripted_terminal t({{got::line, "help"}, {got::line, "quit"}, {got::line, "{1}"}});
    const session s = at_terminal(t);
    EXPECT_EQ(s.status, 0);
    EXPECT_NE(s.out.find("HDIR(A, B)"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("help, quit and exit are commands"), std::string::npos);
    // Two prompts, for help and quit. A third would mean that the session had gone on to read {1}.
    EXPECT_EQ(t.prompts.size(), 2u);
  }
  { // exit, after a failure on the same line: the failure stops the line
    scripted_terminal t({{got::line, "y; exit"}, {got::line, "exit"}});
    const session s = at_terminal(t);
    // The first line fails at y and its exit is not run, hence the second prompt. The exit that is
    // then typed gives 0 although the statement before it failed, unlike the piped --keep-going
    // session in the table above, where exit keeps the status 1.
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(t.prompts.size(), 2u);
  }
  { // without a terminal reader, no prompt reaches the output
    std::istringstream in("{1}\n");
    std::ostringstream out, err;
    // The input is declared interactive but no reader is passed. The lines then come from the
    // stream, and both outputs must be free of prompts and greetings.
    EXPECT_EQ(hosts::zolhost::run_cli({}, in, true, out, err), 0);
    EXPECT_EQ(out.str(), "ans: 1 x 1\n  1\n");
    EXPECT_EQ(err.str(), "");
  }
}

// An output stream whose every write fails, as on a full disk.
class failing_buffer : public std::streambuf {
protected:
  // The buffer offers no space of its own, so single characters arrive here and strings in xsputn.
  // Returning eof and 0 makes the stream set its error state, which is what the program has to
  // notice.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
};

TEST(zolhost, OutputThatCannotBeWrittenIsAnError) {
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::string input;
  };
  // The rows go through different ways of writing: a shown matrix, piped input, exact text, the
  // describe table and the help statement. The last one is help run as a statement with -e, not
  // the --help option.
  const row rows[] = {
      {"-e", {"-e", "DESIGN({1, 2})"}, ""},
      {"piped", {}, "DESIGN({1, 2})\n"},
      {"exact", {"--exact", "-e", "{1}"}, ""},
      {"describe", {"describe"}, ""},
      {"help", {"-e", "help"}, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    failing_buffer full;
    std::ostream out(&full);
    std::istringstream in(r.input);
    std::ostringstream err;
    // The status is 1 and not 2, since the command line and the module were in order. The one line
    // on standard error must be there even though nothing could be written to standard output.
    EXPECT_EQ(hosts::zolhost::run_cli(r.args, in, false, out, err), 1);
    EXPECT_EQ(err.str().rfind("zolhost: cannot write the output", 0), 0u) << err.str();
    EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
  }
}

TEST(zolhost, TimeGivesEachStatementsModuleAndTotalTime) {
  // The three statements stand on lines of their own, so the running count n below is also the
  // line number in each report. They end in ';', which leaves standard output empty and shows that
  // the times go to standard error.
  const session s = run({"--time", "-e", "x = {1, 2};\nDESIGN(x);\nHDIR(x, DESIGN(x));"});
  ASSERT_EQ(s.status, 0) << s.err;
  std::istringstream lines(s.err);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    const std::string head = "time, line " + std::to_string(n) + ": module ";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_NE(line.find(" ms, total "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
  }
  // Three reports for four calls: the nested DESIGN in the last statement is counted within that
  // statement and gets no line of its own.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(s.out, "");
}

// read_csv and write_csv: files as a person has them (quotes, CRLF, a
// byte-order mark), each error on one line naming the file, the line and the
// column, and nothing assigned when reading fails.
TEST(zolhost, CsvFilesReadAndWrite) {
  const scratch_directory dir("csv");
  const std::string d = dir.path.string() + "/";
  // The files are small and each shows one case. text.csv has a byte-order mark, CRLF line ends, a
  // comma, doubled quotes and a new line inside quoted fields, and an empty last field in its
  // second record. The number of files made here enters the count at the end of the test.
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
  // bad.csv appears twice on purpose. Read as a whole it must be numeric and "abc" is an error;
  // read by column name the same cell turns the column into character values. plain.csv keeps its
  // first line because it holds numbers, while the names in num.csv are skipped.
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
    // With -k the statements after a failure still run. The row that assigns x from bad.csv needs
    // this: its last statement shows that x is still 1.
    const session s = run({"-k", "-e", r.statements});
    EXPECT_EQ(s.status, r.status);
    EXPECT_EQ(s.out, r.out);
    EXPECT_EQ(s.err, r.err);
  }
  // a quote in the middle of a field: the line and the column of the byte
  const session q = run({"-e", "read_csv('" + d + "quote.csv')"});
  EXPECT_EQ(
      q.err.rfind("zolhost: line 1, column 1: read_csv: " + d + "quote.csv: line 2, column 4: ", 0),
      0u)
      << q.err;
  // character values written quoted, without their padding
  EXPECT_EQ(run({"-e", "write_csv({'a\"b' 'c,d', 'e' 'f'}, '" + d + "c.csv')"}).err, "");
  // A quote inside a value is doubled and each value is quoted, so the comma in c,d does not split
  // the field. The shorter e and f come out without filling, although they share a matrix with
  // three-byte values.
  EXPECT_EQ(dir.read("c.csv"), "\"a\"\"b\",\"c,d\"\n\"e\",\"f\"\n");
  // a file that is there is replaced whole, and nothing else is left
  dir.file("w.csv", "old contents\n");
  EXPECT_EQ(run({"-e", "write_csv({1 2, 3 4}, '" + d + "w.csv')"}).status, 0);
  EXPECT_EQ(dir.read("w.csv"), "1,2\n3,4\n");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path))
    ++files;
  // Eight files were made at the start; w.csv, c.csv and y.csv were added by write_csv. y.csv is
  // there although assigning the result to y is an error. A new row or file in this test changes
  // the count.
  EXPECT_EQ(files, 11u) << "no partial file is left behind";
}

// write_csv then read_csv gives every value back bit for bit; the file's
// text is checked on its own, with strtod as the reference reader.
TEST(zolhost, CsvRoundTripIsExact) {
  const scratch_directory dir("round_trip");
  const std::string f = (dir.path / "m.csv").string();
  // Three rows of four. The NaN is the plain one because the file stores it as the word NaN, which
  // has no room for a payload. 123456789012345678 is above 2^53, so the double nearest to it is
  // what has to come back.
  const char *literal = "{0.1 -0 1e-310 5e-324, 1.7976931348623157e308 -inf inf 3, "
                        "nan 0.30000000000000004 -2.5e-300 123456789012345678}";
  // The assignment is hidden by ';' and write_csv shows nothing, so the output is the one literal
  // that read_csv returns. It is printed with --exact so that parsing it loses no bits.
  const session s = run({"--exact", "-e", "m = " + std::string(literal) + ";", "-e",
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
      // strtod reads the field independently of zolhost's own parser, so an error shared by its
      // writer and its reader would still be found here.
      const double d = std::strtod(field.c_str(), nullptr);
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      // k runs on across lines, and fields come in the same row-by-row order as the matrix
      // elements, so one counter is enough to pair them.
      const std::uint64_t want_bits = element_bits(m, k++);
      // A NaN has all exponent bits set and a nonzero fraction; the same exponent with a zero
      // fraction is an infinity. NaNs are checked by their spelling, and the others, infinities
      // included, by their bits.
      if ((want_bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
          (want_bits & 0x000FFFFFFFFFFFFFull) != 0)
        EXPECT_EQ(field, "NaN");
      else
        EXPECT_EQ(bits, want_bits) << field;
      char longest[32];
      // 17 significant digits are enough to read any double back, so the shortest text must not be
      // longer than this one. For 0.1 the bound is "0.10000000000000001". The longest form has 24
      // characters, which leaves room in the 32 bytes.
      std::snprintf(longest, sizeof longest, "%.17g", d);
      EXPECT_LE(field.size(), std::strlen(longest)) << "the shortest form: " << field;
    }
  }
  // Without these two counts an empty file would pass, because the loops above would not run at
  // all.
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(k, 12u);
}

// help NAME prints the function's page from the catalog: its name and its
// call line, whatever the page's wording.
TEST(zolhost, HelpNamePrintsThePage) {
  struct row {
    const char *topic;
    const char *call;
  };
  // The topic "designf" is in small letters and must still find the page with the call DESIGNF(v),
  // so names are matched without regard to case. BLOCK is compared up to its bracket.
  const row rows[] = {{"DESIGN", "DESIGN(v)"},
                      {"designf", "DESIGNF(v)"},
                      {"HDIR", "HDIR(A, B)"},
                      {"BLOCK", "BLOCK("},
                      {"read_csv", "read_csv(FILE, COLUMN)"},
                      {"write_csv", "write_csv(X, FILE)"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.topic);
    const session s = run({"-e", std::string("help ") + r.topic});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find(r.call), std::string::npos) << s.out;
  }
  // a name that is no function is an error, as an unknown function is
  const session unknown = run({"-e", "help SOLVE"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "zolhost: line 1, column 1: help: there is no function SOLVE; help lists them\n");
  // zolhost's own page, and its own functions' parts of it
  EXPECT_NE(run({"-e", "help zolhost"}).out.find("## Command line\n"), std::string::npos);
  const session colon = run({"-e", "help colon"});
  EXPECT_TRUE(colon.out.starts_with("### colon\n")) << colon.out;
  // The blank after the two marks matters: a following "### " heading does not match this pattern,
  // while the next "## " section does. The check is that the text ends before that section.
  EXPECT_EQ(colon.out.find("\n## "), std::string::npos) << "one part: " << colon.out;
  // the list names every function with its call line
  const session all = run({"-e", "help"});
  for (const char *call : {"HDIR(A, B)", "DESIGN(v)", "DESIGNF(v)", "BLOCK(M1, ..., Mk)",
                           "read_csv(FILE, COLUMN)", "write_csv(X, FILE)"})
    EXPECT_NE(all.out.find(call), std::string::npos) << call;
}

// The habits of matrix-language users: ranges, transposes, strings in
// either quotes, parentheses, new lines as rows in braces.
TEST(zolhost, MatrixLanguageHabits) {
  struct row {
    const char *name;
    const char *statement;
    const char *out;
  };
  // The ranges show where the last element falls: 5:-2:0 stops at 1 because -1 would pass 0, and
  // 0:0.4:1 stops at 0.8 because 1.2 would pass 1. In "{1 2,\n 3 4\n}" the comma already ends the
  // row, so the new line after it adds none, and neither does the one before the closing brace.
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
    const session s = run({"-e", r.statement});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, r.out);
  }
  struct bad {
    const char *statement;
    const char *err;
  };
  // The columns point at the token that is wrong: in 1:2:3:4 it is the third colon, column 6. In
  // the long BLOCK call the sixteenth argument starts at column 58 and is refused there, so the
  // unknown name y after it is not reached. Of two open calls the inner one is named.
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
    const session s = run({"-e", b.statement});
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, b.err);
  }
}

// Input that is not text, or has no end, is refused where it goes wrong,
// without reading the rest.
TEST(zolhost, InputThatIsNotTextIsRefused) {
  const session nul = run({}, std::string("{1}\n{2\0 3}\n{4}\n", 14));
  EXPECT_EQ(nul.status, 1);
  EXPECT_EQ(nul.out, "ans: 1 x 1\n  1\n");
  EXPECT_EQ(nul.err, "zolhost: line 2, column 3: a NUL byte: zolhost reads text, and stops here\n");
  // a line without end: the reader stops at its limit, having read no more
  std::istringstream endless(std::string(100, 'x'));
  // A limit of 10 is passed directly to the reader so that the test needs no huge line. The 100
  // characters have no newline among them, which stands in for input that goes on without end.
  const auto lines = hosts::zolhost::plain_lines(endless, 10);
  std::string line;
  const auto refused = lines->read("", line);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.reason(), "line 1, column 11: a line longer than 10 bytes: zolhost stops here");
  // Eleven bytes were taken: the ten allowed and the one that proves the line is too long. The
  // other 89 stay unread.
  EXPECT_EQ(endless.tellg(), 11);
}

// The scripts in examples/ give the outputs kept beside them, run from a
// folder of their own: they read the data files beside them, and what they
// write goes to that folder, never into examples/.
TEST(zolhost, ExamplesGiveTheirOutputs) {
  // The path comes from the build. It has to be absolute, because the current folder is changed
  // below before the directory is walked.
  const std::filesystem::path dir = ZOLHOST_EXAMPLES_DIR;
  const auto listing = [&dir] {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the lists from
    // before and after the runs are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before_run = listing();
  const scratch_directory work("examples");
  const std::filesystem::path before = std::filesystem::current_path();
  // The current folder belongs to the whole process and not to this test, so it is kept in before
  // and put back after the loop.
  std::filesystem::current_path(work.path);
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".zol")
      continue;
    SCOPED_TRACE(entry.path().string());
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".out");
    // Opened as binary so that line ends are compared as they are in the file, without translation
    // on Windows. A missing .out file stops the test, so a new script needs its expected output
    // beside it.
    std::ifstream want_file(expected, std::ios::binary);
    ASSERT_TRUE(want_file) << expected;
    std::ostringstream want;
    want << want_file.rdbuf();
    const session s = run({entry.path().string()});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, want.str());
    ++count;
  }
  std::filesystem::current_path(before);
  // Guards against a wrong or empty folder, where the loop would have nothing to compare and the
  // test would pass without running a script.
  EXPECT_GE(count, 4);
  EXPECT_EQ(listing(), before_run);
  // Across all the scripts one file is written, and it lands in the working folder. A script that
  // writes another file needs its name added here.
  EXPECT_EQ(work.entries(), std::vector<std::string>{"design.csv"});
}

// A script's relative read_csv name is looked for in the current folder
// first, then beside the script; -e text has no folder of its own.
TEST(zolhost, ScriptsReadDataBesideThemselves) {
  // Two folders, so that the place of the script and the current folder can be told apart. The
  // value in d.csv, 1 beside the script and 2 in the current folder, shows which one was read.
  const scratch_directory scripts("scripts"), work("work");
  scripts.file("d.csv", "x\n1\n");
  scripts.file("s.zol", "read_csv('d.csv', 'x')\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(work.path);
  EXPECT_EQ(run({scripts.name("s.zol")}).out, "ans: 1 x 1\n  1\n");
  work.file("d.csv", "x\n2\n");
  // The file is now in both places and the current folder wins. The run above found it beside the
  // script because the current folder had none.
  EXPECT_EQ(run({scripts.name("s.zol")}).out, "ans: 1 x 1\n  2\n");
  // Takes the current folder's copy away and leaves the one beside the script. If -e text were
  // also searched for there, the read would succeed.
  std::filesystem::remove(work.path / "d.csv");
  const session text = run({"-e", "read_csv('d.csv', 'x')"});
  // Put back before the last checks, so that later tests do not start in the scratch folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("cannot read d.csv: "), std::string::npos) << text.err;
}

} // namespace
