#include "hosts/zolhost/options.hpp"
#include "hosts/zolhost/display.hpp"
#include "hosts/zolhost/manual.hpp"

#include <charconv>
#include <ostream>

#if !defined(ZOLHOST_VERSION)
#define ZOLHOST_VERSION "unknown"
#endif

namespace hosts::zolhost {

namespace {

// The whole of `text` as a number, or none.
template <typename T> bool whole_number(std::string_view text, T &n) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

using shown = command_line::shown;

constexpr option table[] = {
    {"-e", "", true,
     [](command_line &c, std::string_view text) {
       c.texts.emplace_back(text);
       return std::string();
     }},
    {"--module", "", true,
     [](command_line &c, std::string_view path) {
       c.module_path = path;
       return std::string();
     }},
    {"--exact", "", false,
     [](command_line &c, std::string_view) {
       c.options.display.exact = true;
       return std::string();
     }},
    {"--full", "", false,
     [](command_line &c, std::string_view) {
       c.options.display.full = true;
       return std::string();
     }},
    {"--digits", "", true,
     [](command_line &c, std::string_view value) {
       int digits = 0;
       if (!whole_number(value, digits) || digits < 1 || digits > display::max_digits)
         return "--digits takes a number from 1 to " + std::to_string(display::max_digits) +
                ", not '" + display::escaped(value) + "'";
       c.options.display.digits = digits;
       return std::string();
     }},
    {"--width", "", true,
     [](command_line &c, std::string_view value) {
       std::size_t width = 0;
       if (!whole_number(value, width))
         return "--width takes a number of characters (0: no limit), not '" +
                display::escaped(value) + "'";
       c.options.display.width = width;
       c.width_given = true;
       return std::string();
     }},
    {"--time", "", false,
     [](command_line &c, std::string_view) {
       c.options.time = true;
       return std::string();
     }},
    {"--keep-going", "-k", false,
     [](command_line &c, std::string_view) {
       c.keep_going = true;
       return std::string();
     }},
    {"--help", "-h", false,
     [](command_line &c, std::string_view) {
       c.finished = shown::help;
       return std::string();
     }},
    {"--version", "", false,
     [](command_line &c, std::string_view) {
       c.finished = shown::version;
       return std::string();
     }},
};

// The row of the option `arg` names ("--width" or "--width=80"), or null.
// `value` is what follows its '=', if it has one.
const option *find_option(std::string_view arg, std::string_view &value, bool &has_value) {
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
std::string take_word(const std::string &a, bool options_done, command_line &c) {
  if (!options_done && (a == "describe" || a == "example") && c.command.empty() && !c.have_file &&
      c.texts.empty()) {
    c.command = a;
  } else if (!c.have_file && c.command.empty()) {
    c.file = a;
    c.have_file = true;
  } else {
    return "unexpected argument " + display::escaped(a);
  }
  return {};
}

// What the arguments ask for, taken together.
std::string check_together(const command_line &c) {
  if (!c.command.empty() && (c.have_file || !c.texts.empty()))
    return c.command + " takes no statements";
  if (c.have_file && !c.texts.empty())
    return "give statements with -e or in a file, not both";
  return {};
}

} // namespace

std::span<const option> options() { return table; }

std::string_view version_text() { return "zolhost " ZOLHOST_VERSION; }

namespace {

// A section of the page as plain text: its heading line "## Title" left
// out, the text after it as it is.
std::string_view body(std::string_view section) {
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

int read_command_line(const std::vector<std::string> &argv, command_line &c, std::ostream &err) {
  bool options_done = false;
  const auto bad = [&](const std::string &what) {
    report(err, what);
    err << help_text();
    return 2;
  };
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string &a = argv[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      if (const std::string why = take_word(a, options_done, c); !why.empty())
        return bad(why);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::string_view value;
    bool has_value = false;
    const option *o = find_option(a, value, has_value);
    if (o == nullptr)
      return bad("unknown option " + display::escaped(a));
    if (o->takes_value && !has_value) {
      if (i + 1 == argv.size())
        return bad(display::escaped(a) + " needs a value");
      value = argv[++i];
    }
    if (const std::string why = o->set(c, value); !why.empty())
      return bad(why);
    if (c.finished != shown::nothing)
      return 0;
  }
  if (const std::string why = check_together(c); !why.empty()) {
    report(err, why);
    return 2;
  }
  return 0;
}

} // namespace hosts::zolhost
