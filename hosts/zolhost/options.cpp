/*
 * Turns the program's arguments into a command_line by walking them once, left to right. Words go
 * to take_word; anything else is looked up in the option table, whose row carries the function
 * that stores its value or refuses it. The first failure ends the reading. Combinations that are
 * wrong only as a whole are judged separately by check_together, on the finished result. The help
 * text is cut from the embedded page rather than built from the table, so a new option needs an
 * entry in both.
 */
#include "hosts/zolhost/options.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/zolhost/display.hpp"
#include "hosts/zolhost/manual.hpp"

#include <charconv>

#if !defined(ZOLHOST_VERSION)
// Has to be a string literal, since version_text() joins it to "zolhost " at compile time.
#define ZOLHOST_VERSION "unknown"
#endif

namespace hosts::zolhost {

namespace {

// Whether the whole of `text` is a number, read into `n`.
template <typename T> bool read_number(std::string_view text, T &n) {
  // from_chars stops at the first character it cannot use, so the end pointer must be compared as
  // well: "80x" reads 80 but is refused. Empty text, a leading space or '+', and a number too
  // large for T are refused too.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

using reply_kind = command_line::reply_kind;

// A value that is not what its option takes: "--digits takes a number from
// 1 to 17, not '18'".
layer::outcome<void> wrong_value(std::string_view option, std::string_view what,
                                 std::string_view value) {
  std::string given = "'";
  given += layer::escaped(value);
  given += '\'';
  return layer::failure{layer::takes(option, what, given)};
}

// Setters run in argument order: a repeated -e adds another text, while a repeated --module,
// --digits or --width replaces the earlier value. The lambdas capture nothing, which lets them
// convert to the plain function pointers a row holds.
constexpr option table[] = {
    {"-e", "", true,
     [](command_line &c, std::string_view text) {
       c.texts.emplace_back(text);
       return layer::outcome<void>();
     }},
    {"--module", "", true,
     [](command_line &c, std::string_view path) {
       c.module_path = path;
       return layer::outcome<void>();
     }},
    {"--exact", "", false,
     [](command_line &c, std::string_view) {
       c.options.display.exact = true;
       return layer::outcome<void>();
     }},
    {"--full", "", false,
     [](command_line &c, std::string_view) {
       c.options.display.full = true;
       return layer::outcome<void>();
     }},
    {"--digits", "", true,
     [](command_line &c, std::string_view value) {
       int digits = 0;
       if (!read_number(value, digits) || digits < 1 || digits > display::max_digits)
         return wrong_value("--digits", "a number from 1 to " + std::to_string(display::max_digits),
                            value);
       c.options.display.digits = digits;
       return layer::outcome<void>();
     }},
    {"--width", "", true,
     [](command_line &c, std::string_view value) {
       std::size_t width = 0;
       if (!read_number(value, width))
         return wrong_value("--width", "a number of characters (0: no limit)", value);
       c.options.display.width = width;
       // Tells a width that was asked for, 0 included, from the default.
       c.width_given = true;
       return layer::outcome<void>();
     }},
    {"--time", "", false,
     [](command_line &c, std::string_view) {
       c.options.time = true;
       return layer::outcome<void>();
     }},
    {"--keep-going", "-k", false,
     [](command_line &c, std::string_view) {
       c.keep_going = true;
       return layer::outcome<void>();
     }},
    {"--help", "-h", false,
     [](command_line &c, std::string_view) {
       c.reply = reply_kind::help;
       return layer::outcome<void>();
     }},
    {"--version", "", false,
     [](command_line &c, std::string_view) {
       c.reply = reply_kind::version;
       return layer::outcome<void>();
     }},
};

// The row of the option `arg` names ("--width" or "--width=80"), or null.
// `value` is what follows its '=', if it has one.
const option *find_option(std::string_view arg, std::string_view &value, bool &has_value) {
  // Only names with two dashes are split at '=': "--width=80" gives "--width" and "80", but "-e=x"
  // is looked up whole and not found. "--width=" has a value, an empty one, so the next argument
  // is not taken for it.
  const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
  const std::string_view name = arg.substr(0, eq);
  has_value = eq != std::string_view::npos;
  value = has_value ? arg.substr(eq + 1) : std::string_view();
  for (const option &o : table)
    if (name == o.name || (!o.alias.empty() && name == o.alias))
      return has_value && !o.takes_value ? nullptr : &o;
  return nullptr;
}

// A word that is not an option: the command, the file, or one too many.
layer::outcome<void> take_word(const std::string &a, bool options_done, command_line &c) {
  // A command is recognized only before any file or -e text, and not after "--", so "-- describe"
  // names a file called describe. Once a command or a file is taken, a further word is an error.
  if (!options_done && (a == "describe" || a == "example") && c.command.empty() && !c.have_file &&
      c.texts.empty()) {
    c.command = a;
  } else if (!c.have_file && c.command.empty()) {
    c.file = a;
    c.have_file = true;
  } else {
    return layer::failure{"unexpected argument " + layer::escaped(a)};
  }
  return {};
}

} // namespace

std::span<const option> options() { return table; }

std::string_view version_text() { return "zolhost " ZOLHOST_VERSION; }

namespace {

// A section of the page as plain text: its heading line "## Title" left
// out, the text after it as it is.
std::string_view body(std::string_view section) {
  // An empty section, as manual::section returns for a missing title, stays empty here.
  const std::size_t end = section.find('\n');
  section.remove_prefix(end == std::string_view::npos ? section.size() : end + 1);
  while (section.starts_with("\n"))
    section.remove_prefix(1);
  return section;
}

} // namespace

std::string help_text() {
  return std::string(body(manual::section("Command line"))) + "\nExit status:\n\n" +
         std::string(body(manual::section("Exit status")));
}

layer::outcome<command_line> read_command_line(const std::vector<std::string> &argv) {
  command_line c;
  bool options_done = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string &a = argv[i];
    // An empty argument and a lone "-" count as words; the latter is the file name that stands for
    // standard input.
    if (options_done || a.size() < 2 || a[0] != '-') {
      if (const layer::outcome<void> taken = take_word(a, options_done, c); !taken)
        return layer::failure{taken.reason()};
      continue;
    }
    // Only the first "--" is dropped; a second one is taken as a word.
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::string_view value;
    bool has_value = false;
    const option *o = find_option(a, value, has_value);
    if (o == nullptr)
      return layer::failure{"unknown option " + layer::escaped(a)};
    // The next argument is taken whatever it looks like, so "-e --help" gives the text "--help"
    // and shows no help.
    if (o->takes_value && !has_value) {
      if (i + 1 == argv.size())
        return layer::failure{layer::escaped(a) + " needs a value"};
      value = argv[++i];
    }
    if (const layer::outcome<void> set = o->set(c, value); !set)
      return layer::failure{set.reason()};
    // What stands before --help must still be right: "--digits 18 --help" fails, while "--help
    // --digits 18" does not.
    if (c.reply != reply_kind::none)
      break;
  }
  return c;
}

// Run on the finished result because the order of arguments does not matter here: "describe -e
// TEXT" passes the reading and is refused only now, as is a file together with -e in either order.
layer::outcome<void> check_together(const command_line &c) {
  if (!c.command.empty() && (c.have_file || !c.texts.empty()))
    return layer::failure{c.command + " takes no statements"};
  if (c.have_file && !c.texts.empty())
    return layer::failure{"give statements with -e or in a file, not both"};
  return {};
}

} // namespace hosts::zolhost
