// Statements a line at a time: a pipe whose statements run as each one
// closes, a terminal (prompts, Ctrl-C, quit), and input that is not text
// refused where it goes wrong.
#include "hosts/zolhost/cli.hpp"
#include "hosts/zolhost/line_input.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tests::line_at_a_time;
using tests::run;
using tests::run_result;
using tests::scratch_directory;

TEST(zolhost, PipedInputRunsEachStatementAsItArrives) {
  std::ostringstream out, err;
  line_at_a_time lines({"x = {2, 1}\n", "DESIGN(x);\n", "BLOCK(\n", "ans)\n", "HDIR(x, x)\n"}, out);
  std::istream in(&lines);
  EXPECT_EQ(hosts::zolhost::run_cli({}, in, false, out, err), 0) << err.str();
  ASSERT_EQ(lines.written_before.size(), 5u);
  EXPECT_EQ(lines.written_before[0], "");
  EXPECT_EQ(lines.written_before[1], "x: 2 x 1\n  2\n  1\n") << "the answer before the next line";
  EXPECT_EQ(lines.written_before[2], lines.written_before[1]) << "';' hides the value";
  EXPECT_EQ(lines.written_before[3], lines.written_before[2]) << "the call is not complete yet";
  EXPECT_EQ(lines.written_before[4], lines.written_before[1] + "ans: 2 x 2\n  0  1\n  1  0\n");
}

// A join over several lines from a pipe runs as soon as its ']' has come.
TEST(zolhost_language, APipedJoinRunsWhenItCloses) {
  std::ostringstream out, err;
  line_at_a_time lines({"[1 2\n", "3 4]\n", "{5}\n"}, out);
  std::istream in(&lines);
  EXPECT_EQ(hosts::zolhost::run_cli({}, in, false, out, err), 0) << err.str();
  ASSERT_EQ(lines.written_before.size(), 3u);
  EXPECT_EQ(lines.written_before[1], "") << "the join is not closed yet";
  EXPECT_EQ(lines.written_before[2], "ans: 2 x 2\n  1  2\n  3  4\n");
}

// A terminal as a test drives it: lines, Ctrl-C and Ctrl-D in order, the
// prompts and greetings noted apart from the output.
class scripted_terminal : public hosts::zolhost::line_reader {
public:
  explicit scripted_terminal(std::vector<std::pair<input_kind, std::string>> steps)
      : steps_(std::move(steps)) {}
  std::vector<std::string> prompts;
  std::vector<std::string> remembered;
  std::string told;

  hosts::layer::outcome<input_kind> read(const std::string &prompt, std::string &line) override {
    prompts.push_back(prompt);
    if (next_ == steps_.size())
      return input_kind::end;
    line = steps_[next_].second;
    return steps_[next_++].first;
  }
  void remember(const std::string &line) override { remembered.push_back(line); }
  void tell(const std::string &text) override { told += text; }
  // Whether Ctrl-C has come while a statement runs, as asked.
  std::function<bool()> interrupt;
  bool interrupt_came() override { return interrupt && interrupt(); }

private:
  std::vector<std::pair<input_kind, std::string>> steps_;
  std::size_t next_ = 0;
};

using got = hosts::zolhost::line_reader::input_kind;

run_result at_terminal(scripted_terminal &t, std::vector<std::string> args = {}) {
  std::istringstream in;
  std::ostringstream out, err;
  const int status = hosts::zolhost::run_cli(args, in, true, out, err, &t);
  return {status, out.str(), err.str()};
}

TEST(zolhost, InteractiveSessions) {
  { // prompts go to the terminal, a bracket continues the statement
    scripted_terminal t({{got::line, "x = {1,"}, {got::line, "2};"}, {got::line, "DESIGN(x)"}});
    const run_result s = at_terminal(t);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "ans: 2 x 2\n  1  0\n  0  1\n");
    EXPECT_EQ(t.prompts, (std::vector<std::string>{"zol> ", "...> ", "zol> ", "zol> "}));
    // one entry a statement, kept once it is complete
    EXPECT_EQ(t.remembered, (std::vector<std::string>{"x = {1,\n2};", "DESIGN(x)"}));
    EXPECT_NE(t.told.find("zolhost "), std::string::npos);
    EXPECT_LE(t.told.find('\n'), 80u) << "the greeting fits a line of 80 columns: " << t.told;
    EXPECT_EQ(t.told.back(), '\n') << "the shell's prompt starts on a new line";
  }
  { // an error does not end the session; Ctrl-D after a success gives 0
    scripted_terminal t({{got::line, "DESIGN({1 2})"}, {got::line, "{3}"}});
    const run_result s = at_terminal(t);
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
    const run_result s = at_terminal(t);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, "ans: 1 x 1\n  2\n");
    EXPECT_EQ(t.prompts, (std::vector<std::string>{"zol> ", "...> ", "zol> ", "zol> ", "zol> "}));
  }
  { // help and quit; what follows quit is not read
    scripted_terminal t({{got::line, "help"}, {got::line, "quit"}, {got::line, "{1}"}});
    const run_result s = at_terminal(t);
    EXPECT_EQ(s.status, 0);
    EXPECT_NE(s.out.find("HDIR(A, B)"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("help, quit and exit are commands"), std::string::npos);
    EXPECT_EQ(t.prompts.size(), 2u);
  }
  { // exit, after a failure on the same line: the failure stops the line
    scripted_terminal t({{got::line, "y; exit"}, {got::line, "exit"}});
    const run_result s = at_terminal(t);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(t.prompts.size(), 2u);
  }
  { // without a terminal reader, no prompt reaches the output
    std::istringstream in("{1}\n");
    std::ostringstream out, err;
    EXPECT_EQ(hosts::zolhost::run_cli({}, in, true, out, err), 0);
    EXPECT_EQ(out.str(), "ans: 1 x 1\n  1\n");
    EXPECT_EQ(err.str(), "");
  }
}

// Ctrl-C while write_csv's statement runs: come before the file is begun,
// the file is left as it was; come while it is written, it is written
// whole. The message says which, and that every name is as it was.
TEST(zolhost, CtrlCDuringWriteCsvSaysWhatBecameOfTheFile) {
  const scratch_directory dir("interrupted_write");
  const std::string file = dir.name("out.csv");
  struct row {
    const char *name;
    const char *statement;
    bool came_already; // else once the file holds the new bytes
    const char *left;  // in the file
    std::string said;
  };
  const row rows[] = {
      {"before the file was begun", "write_csv({1}, '@')", true, "old\n",
       "zolhost: interrupted: " + file + " is as it was, every name is as it was\n"},
      {"while it was written", "write_csv({1}, '@')", false, "1\n",
       "zolhost: interrupted: " + file +
           " was written before zolhost could stop, every name is as it was\n"},
      {"a statement with a value", "x = {2}", true, "old\n",
       "zolhost: interrupted: the value was dropped, every name is as it was\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    dir.file("out.csv", "old\n");
    std::string statement = r.statement;
    if (const std::size_t at = statement.find('@'); at != std::string::npos)
      statement.replace(at, 1, file);
    scripted_terminal t({{got::line, statement}, {got::line, "x"}});
    t.interrupt = [&] { return r.came_already || dir.read("out.csv") == "1\n"; };
    const run_result s = at_terminal(t);
    EXPECT_EQ(s.err, r.said + "zolhost: line 2, column 1: unknown name x\n");
    EXPECT_EQ(dir.read("out.csv"), r.left);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
  }
}

// Input that is not text, or has no end, is refused where it goes wrong,
// without reading the rest.
TEST(zolhost, InputThatIsNotTextIsRefused) {
  const run_result nul = run({}, std::string("{1}\n{2\0 3}\n{4}\n", 14));
  EXPECT_EQ(nul.status, 1);
  EXPECT_EQ(nul.out, "ans: 1 x 1\n  1\n");
  EXPECT_EQ(nul.err, "zolhost: line 2, column 3: a NUL byte: zolhost reads text, and stops here\n");
  // a line without end: the reader stops at its limit, having read no more
  std::istringstream endless(std::string(100, 'x'));
  const auto lines = hosts::zolhost::plain_lines(endless, 10);
  std::string line;
  const auto refused = lines->read("", line);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.reason(), "line 1, column 11: a line longer than 10 bytes: zolhost stops here");
  EXPECT_EQ(endless.tellg(), 11);
}

} // namespace
