// zolhost's options: read row by row of the option table, each on its page,
// and --help and --version.
#include "hosts/layer/abi.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/zolhost/options.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tests::run;

// The command line is read row by row of the option table: a value after
// the option or after its '=', short and long names alike; "--" ends the
// options and "-" is standard input. What the options ask for is then held
// together.
TEST(zolhost, OptionsAreReadByTheirRows) {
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
    const hosts::layer::outcome<cl> c = hosts::zolhost::read_command_line(r.args);
    const hosts::layer::outcome<void> together =
        c ? hosts::zolhost::check_together(*c) : hosts::layer::outcome<void>();
    EXPECT_EQ(!c ? c.reason() : !together ? together.reason() : std::string(), r.why);
    if (r.holds != nullptr) {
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
  for (std::size_t at = help.find("\n    -"); at != std::string::npos;
       at = help.find("\n    -", at + 1))
    described.push_back(help.substr(at + 5, help.find("  ", at + 5) - at - 5));
  std::vector<std::string> table;
  for (const hosts::zolhost::option &o : hosts::zolhost::options()) {
    std::string spelled =
        o.alias.empty() ? std::string(o.name) : std::string(o.alias) + ", " + std::string(o.name);
    table.push_back(spelled);
    const std::size_t at = help.find("\n    " + spelled + " ");
    ASSERT_NE(at, std::string::npos) << spelled << " is not on the page";
    const char after = help[at + 6 + spelled.size()];
    EXPECT_EQ(o.takes_value, after >= 'A' && after <= 'Z') << spelled << ": its value's name";
  }
  for (const std::string &d : described) {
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
  EXPECT_TRUE(help.starts_with("    usage: zolhost")) << help;
  EXPECT_EQ(help.find("#"), std::string::npos) << help;
  EXPECT_NE(help.find("\nExit status:\n\n    0   success\n"), std::string::npos) << help;
  // the version is the module's release string
  hosts::layer::lean_host h;
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  EXPECT_EQ(run({"--version"}).out,
            "zolhost " + m.field(hosts::layer::abi::image_release, 6) + "\n");
}

} // namespace
