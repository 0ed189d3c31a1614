// zolhost's command line read into what it asks for: one row for each
// option, each with what it sets. The options' descriptions are the
// "Command line" section of zolhost's page, which --help shows.
#pragma once

#include "hosts/layer/outcome.hpp"
#include "hosts/zolhost/session.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::zolhost {

struct command_line {
  std::string module_path;
  std::vector<std::string> texts; // -e TEXT, in order
  std::string file;               // FILE, or "-" for standard input
  bool have_file = false;
  std::string command; // describe, example
  bool keep_going = false;
  bool width_given = false;
  session_options options;
  // --help, --version: what is shown instead of running statements.
  enum class reply_kind { none, help, version } reply = reply_kind::none;

  // Whether the statements are a file's: FILE given, and not "-".
  bool from_file() const { return have_file && file != "-"; }
};

// What an option sets, or why its value is wrong.
using option_setter = layer::outcome<void> (*)(command_line &c, std::string_view value);

struct option {
  std::string_view name;  // "--digits"
  std::string_view alias; // "-k", or none
  bool takes_value;       // "--digits N" and "--digits=N"; "-e TEXT"
  option_setter set;
};

std::span<const option> options();

// "zolhost 1.00": zolhost's version, the module's release string.
std::string_view version_text();

// What --help shows: the options and the exit statuses, from the page.
std::string help_text();

// The arguments (without the program's name) read by the option table, or
// which of them is wrong (zolhost says so, shows the options and exits with
// 2). --help and --version are noted in `reply`, and what follows them is
// not read.
layer::outcome<command_line> read_command_line(const std::vector<std::string> &argv);

// Whether what the arguments ask for goes together: a command takes no
// statements, and statements come from -e or from a file.
layer::outcome<void> check_together(const command_line &c);

} // namespace hosts::zolhost
