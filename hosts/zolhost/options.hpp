// zolhost's command line read into what it asks for: one row for each
// option, each with what it sets. The options' descriptions are the
// "Command line" section of zolhost's page, which --help shows.
#pragma once

#include "hosts/zolhost/session.hpp"

#include <iosfwd>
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
  enum class shown { nothing, help, version } finished = shown::nothing; // --help, --version

  // Whether the statements are a file's: FILE given, and not "-".
  bool from_file() const { return have_file && file != "-"; }
};

// What an option sets; returns why its value is wrong, or nothing.
using option_setter = std::string (*)(command_line &c, std::string_view value);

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

// Reads the arguments (without the program's name) into `c`. Returns 0 when
// they were read, else the exit status (2) after saying what was wrong on
// `err`. --help and --version are noted in `c.finished`, and what follows
// them is not read.
int read_command_line(const std::vector<std::string> &argv, command_line &c, std::ostream &err);

} // namespace hosts::zolhost
