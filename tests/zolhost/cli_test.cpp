// zolhost's command line as a whole: its exit statuses, scripts (and the
// data beside them) and modules that cannot be read or loaded, describe and
// example, output that cannot be written, and the scripts in examples/
// against their outputs.
#include "hosts/zolhost/cli.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using tests::run;
using tests::run_result;
using tests::scratch_directory;
using tests::shown;

// The exit statuses: 0 success; 1 an evaluation or syntax error, or output
// that cannot be written; 2 bad usage, or a module or script that cannot be
// read or loaded.
TEST(zolhost, ExitStatusesFollowOneRule) {
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    int status;
  };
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
    const run_result s = run(r.args, r.input);
    EXPECT_EQ(s.status, r.status) << s.err;
  }
  // --help gives them as the page does
  EXPECT_NE(run({"--help"}).out.find("\n    1   an evaluation or syntax error"), std::string::npos);
  // a wrong argument is followed by the options; arguments that do not go
  // together are said alone
  const run_result unknown = run({"--colour"});
  EXPECT_EQ(unknown.err.rfind("zolhost: unknown option --colour\n", 0), 0u) << unknown.err;
  EXPECT_NE(unknown.err.find("usage: zolhost"), std::string::npos) << unknown.err;
  EXPECT_EQ(run({"describe", "-e", "{1}"}).err, "zolhost: describe takes no statements\n");
  EXPECT_EQ(run({"a.zol", "-e", "{1}"}).err,
            "zolhost: give statements with -e or in a file, not both\n");
}

TEST(zolhost, ADirectoryOrUnreadableScriptIsAnError) {
  const std::string here = std::filesystem::temp_directory_path().string();
  const run_result dir = run({here});
  EXPECT_EQ(dir.status, 2);
  EXPECT_EQ(dir.out, "");
  EXPECT_EQ(dir.err, "zolhost: cannot read " + here + ": it is a directory\n");
  // a name with a control byte is shown escaped, as a CSV file's is
  // (Windows refuses such names: the reason differs, the name as shown not)
  const run_result escaped = run({"/nonexistent/\x1b]0;x.zol"});
  EXPECT_EQ(escaped.status, 2);
  EXPECT_EQ(escaped.err.rfind("zolhost: cannot read \"/nonexistent/\\x1b]0;x.zol\": ", 0), 0u)
      << escaped.err;
#if defined(__linux__)
  // opens, then fails to read (even as root)
  const run_result unreadable = run({"/proc/self/mem"});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err, "zolhost: cannot read /proc/self/mem: Input/output error\n");
#endif
}

// A script's relative read_csv name is looked for in the current folder
// first, then beside the script; -e text has no folder of its own.
TEST(zolhost, ScriptsReadDataBesideThemselves) {
  const scratch_directory scripts("scripts"), work("work");
  scripts.file("d.csv", "x\n1\n");
  scripts.file("s.zol", "read_csv('d.csv', 'x')\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(work.path);
  EXPECT_EQ(run({scripts.name("s.zol")}).out, "ans: 1 x 1\n  1\n");
  work.file("d.csv", "x\n2\n");
  EXPECT_EQ(run({scripts.name("s.zol")}).out, "ans: 1 x 1\n  2\n");
  std::filesystem::remove(work.path / "d.csv");
  const run_result text = run({"-e", "read_csv('d.csv', 'x')"});
  std::filesystem::current_path(before);
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("cannot read d.csv: "), std::string::npos) << text.err;
}

// A library beside the tests, with the platform's suffix.
std::string beside_tests(const std::string &name) {
  const std::string module = hosts::layer::default_module_path();
  const std::size_t slash = module.find_last_of("\\/");
  const std::size_t dot = module.find_last_of('.');
  return module.substr(0, slash + 1) + name + module.substr(dot);
}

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
    const run_result s = run({"--module", beside_tests(r.library), "-e", "DESIGN({1})"});
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.out, "");
    EXPECT_NE(s.err.find(r.message), std::string::npos) << s.err;
    EXPECT_EQ(s.err.find('\n'), s.err.size() - 1) << "one line: " << s.err;
  }
  // the loader's reason in words, not a bare code
  const run_result missing = run({"--module", beside_tests("no_such_library"), "describe"});
  const std::string reason = missing.err.substr(missing.err.rfind(": ") + 2);
  std::size_t words = 0;
  for (std::size_t i = 0; i < reason.size(); ++i)
    words += std::isalpha(static_cast<unsigned char>(reason[i])) &&
             (i + 1 == reason.size() || !std::isalpha(static_cast<unsigned char>(reason[i + 1])));
  EXPECT_GE(words, 3u) << "not a bare code: " << missing.err;
}

// A module file cut short (a copy that did not finish) is a load error
// that says so, never a crash: the loader would map pages past the file's
// end, and touching one is a SIGBUS. Files too short for the first headers
// are the system loader's to refuse.
TEST(zolhost, AModuleCutShortIsALoadErrorNotACrash) {
  const scratch_directory dir("cut_short");
  std::ifstream whole_file(hosts::layer::default_module_path(), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(whole_file)),
                          std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 100000u);
  struct row {
    std::size_t bytes;
    bool said_cut_short; // else the system's own words
  };
  const row rows[] = {
      {0, false},
      {10, false},
      {64, true},
      {1000, true},
      {4096, true},
      {16384, true},
      {whole.size() / 2, true},
      {whole.size() - 1, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.bytes) + " bytes");
    const std::string cut = dir.file("cut.so", whole.substr(0, r.bytes));
    const run_result s = run({"--module", cut, "-e", "DESIGN({1})"});
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err.find('\n'), s.err.size() - 1) << "one line: " << s.err;
    const std::string head = "zolhost: cannot load module " + cut + ": the file has " +
                             std::to_string(r.bytes) +
                             " bytes, but its headers say it holds at "
                             "least ",
                      tail = ": it was cut short (a copy that did not finish?)\n";
    if (r.said_cut_short) { // as much as the headers there say: more than there is, up to all
      ASSERT_TRUE(s.err.starts_with(head) && s.err.ends_with(tail)) << s.err;
      const std::uint64_t held =
          std::stoull(s.err.substr(head.size(), s.err.size() - head.size() - tail.size()));
      EXPECT_GT(held, r.bytes);
      EXPECT_LE(held, whole.size());
    } else {
      EXPECT_TRUE(s.err.starts_with("zolhost: cannot load module " + cut + ": ")) << s.err;
    }
  }
  dir.file("whole.so", whole);
  EXPECT_EQ(run({"--module", dir.name("whole.so"), "-e", "DESIGN({1})"}).status, 0);
}

// --module NAME without a folder is the file NAME in the current folder, as
// any file on the command line is, not a library looked for along the
// system's search path; a folder is refused by its name.
TEST(zolhost, AModuleNamedWithoutAFolderIsInTheCurrentFolder) {
  const scratch_directory dir("module_here");
  const std::filesystem::path module = hosts::layer::default_module_path();
  std::filesystem::copy_file(module, dir.path / module.filename());
  std::filesystem::create_directory(dir.path / "folder");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  const run_result here = run({"--module", module.filename().string(), "-e", "DESIGN({2; 1})"});
  const run_result dot = run({"--module", ".", "-e", "1"});
  const run_result folder = run({"--module", "folder", "-e", "1"});
  const run_result missing = run({"--module", "missing" + module.extension().string(), "-e", "1"});
  std::filesystem::current_path(before);
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(here.out, "ans: 2 x 2\n  0  1\n  1  0\n");
  EXPECT_EQ(dot.status, 2);
  EXPECT_EQ(dot.err, "zolhost: cannot load module .: it is a folder\n");
  EXPECT_EQ(folder.err, "zolhost: cannot load module folder: it is a folder\n");
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.starts_with("zolhost: cannot load module missing")) << missing.err;
}

TEST(zolhost, DescribeShowsTheBlockAndTheTable) {
  const run_result s = run({"describe"});
  ASSERT_EQ(s.status, 0) << s.err;
  for (const char *want : {"marker       ZOL_Image_Information=", "release      1.00",
                           "module         zolides ", "HDIR         2    2    0x49    0x00    0x09",
                           "BLOCK        1   15    0x49    0x00    0x49"})
    EXPECT_NE(s.out.find(want), std::string::npos) << want << "\n" << s.out;
}

TEST(zolhost, DescribeTellsTheCodeWordsInWords) {
  const run_result s = run({"describe"});
  ASSERT_EQ(s.status, 0) << s.err;
  for (const char *want : {"  HDIR takes 2 arguments\n    code_1 0x49, octal 111: three digits 1\n"
                           "    code_2 0: no bit set\n    code_3 0x09, octal 11: two digits 1, one "
                           "for each argument\n",
                           "  DESIGN takes 1 argument\n", "  BLOCK takes 1 to 15 arguments\n"})
    EXPECT_NE(s.out.find(want), std::string::npos) << want << "\n" << s.out;
}

TEST(zolhost, ExampleRunsAllFourFunctions) {
  const run_result s = run({"example"});
  ASSERT_EQ(s.status, 0) << s.err;
  for (const char *want : {"> DESIGN(v)", "> DESIGNF(v)", "> HDIR(", "> BLOCK(", "ans: 6 x 4"})
    EXPECT_NE(s.out.find(want), std::string::npos) << want;
}

// An output stream whose every write fails, as on a full disk.
class failing_buffer : public std::streambuf {
protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
};

TEST(zolhost, OutputThatCannotBeWrittenIsAnError) {
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::string input;
  };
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
    EXPECT_EQ(hosts::zolhost::run_cli(r.args, in, false, out, err), 1);
    EXPECT_EQ(err.str().rfind("zolhost: cannot write the output", 0), 0u) << err.str();
    EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
  }
}

// The scripts in examples/ give the outputs kept beside them, run from a
// folder of their own: they read the data files beside them, and what they
// write goes to that folder, never into examples/.
TEST(zolhost, ExamplesGiveTheirOutputs) {
  const std::filesystem::path dir = ZOLHOST_EXAMPLES_DIR;
  const auto listing = [&dir] {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before_run = listing();
  const scratch_directory work("examples");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(work.path);
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".zol")
      continue;
    SCOPED_TRACE(entry.path().string());
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".out");
    std::ifstream want_file(expected, std::ios::binary);
    ASSERT_TRUE(want_file) << expected;
    std::ostringstream want;
    want << want_file.rdbuf();
    const run_result s = run({entry.path().string()});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, want.str());
    ++count;
  }
  std::filesystem::current_path(before);
  EXPECT_GE(count, 4);
  EXPECT_EQ(listing(), before_run);
  EXPECT_EQ(work.entries(), std::vector<std::string>{"design.csv"});
}

} // namespace
