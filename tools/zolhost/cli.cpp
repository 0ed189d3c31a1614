// zolhost's command line: options, the commands and where statements come
// from. zolhost is a command-line host for the zolides module: it loads the
// module file through its only export, as the host interpreter does, and
// evaluates calls of the functions in the module's table.
#include "tools/zolhost/cli.hpp"
#include "ourhost/abi.hpp"
#include "ourhost/lean_host.hpp"
#include "ourhost/loader.hpp"
#include "tools/zolhost/describe.hpp"
#include "tools/zolhost/session.hpp"
#include "tools/zolhost/syntax.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#if !defined(ZOLHOST_VERSION)
// Must be a string literal, since version_text joins it to the program's name at compile time.
#define ZOLHOST_VERSION "unknown"
#endif

namespace zolhost {

namespace {

constexpr const char *version_text = "zolhost " ZOLHOST_VERSION;

// Printed to standard output by --help and to standard error after a bad option. The limits and
// defaults in it are plain text, so they must be changed together with the code that applies them.
constexpr const char *usage_text =
    R"(usage: zolhost [OPTION]... [-e TEXT]... [FILE | -]
       zolhost [--module PATH] describe
       zolhost [OPTION]... example

Loads the zolides module and evaluates statements that call its functions:
  x = {3, 1, 3, 2, 1};          assign a numeric column (';' hides the value)
  DESIGN(x)                      show a value; it is kept as ans
  BLOCK(DESIGN(x), 5)            calls nest; a bare number is 1 x 1
  HDIR({1 2; 3 4}, {10 20, 30 40})   rows end at ',', ';' or a new line
  DESIGN({'b', "a", 'b'})        character values, blank-padded
  y = (1:5)'                     ranges (a:b, a:s:b) as rows; ' transposes
  v = read_csv('d.csv', 'age')   a CSV file's column by its header's name
  m = read_csv('d.csv')          the whole file, numeric (a header skipped)
  write_csv(DESIGN(v), 'x.csv')  a matrix written as CSV; shows nothing
  help DESIGN                    a function's page
Statements come from -e, from FILE, or from standard input: at a terminal
with a prompt, line editing and history (kept after each statement), else
run one by one as they arrive. They are separated by ';' or new lines, go on
over lines while a bracket is open, and '#' starts a comment. help, quit and
exit are commands. Ctrl-C while a statement runs drops its value when it is
done (the module's call cannot be stopped); every name is kept.

  describe         the module's identification block and function table
  example          a short example of all four functions
  --module PATH    the module file (default: the one next to zolhost)
  --exact          values as literals that read back bit for bit
  --full           every element (past 1000, only the first and last rows
                   and columns are shown)
  --digits N       significant digits, 1 to 17 (default: 7, more where the
                   values of a matrix would look alike)
  --width N        characters a line of values takes; wider rows are shown in
                   chunks of columns (default: COLUMNS, else the terminal's
                   width, else 80; 0: no limit)
  --time           each statement's module time and total time, to stderr
  -k, --keep-going go on after a failing statement
  --               the end of the options
  -h, --help, --version
Exit status: 0 success; 1 an evaluation or syntax error, or output that
cannot be written; 2 bad usage, or a module or script that cannot be read or
loaded. At a terminal the session goes on after an error and ends with the
status of its last statement; with --keep-going the status is 1 when any
statement failed.
)";

// Runs as one text in one session, which is why v, set at the top, is still known in the last
// statement.
constexpr const char *example_text =
    R"(# The design matrix of a column vector, and its full-rank form
v = {3, 1, 3, 2, 1};
DESIGN(v)
DESIGNF(v)
# Character values sort by their bytes, blank-padded
DESIGN({"b", "a", "b"})
# Row-wise Kronecker product
HDIR({1 2, 3 4}, {10 20 30, 5 6 7})
# Block-diagonal matrices, also of results
BLOCK({1 2, 3 4}, {5 6 7})
BLOCK(DESIGN(v), {5})
)";

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

void skip_byte_order_mark(std::string &text) {
  // substr shortens itself to the text's length, so a text of fewer than three bytes just compares
  // unequal.
  if (std::string_view(text).substr(0, byte_order_mark.size()) == byte_order_mark)
    text.erase(0, byte_order_mark.size());
}

// The whole file, or the reason it cannot be read.
bool read_file(const std::string &path, std::string &text, std::string &why) {
  // With an error code, a path that does not exist raises no exception here; it goes on to fopen,
  // whose errno gives the reason. Directories are caught first because some systems open them and
  // fail only when reading.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    why = "it is a directory";
    return false;
  }
  // Binary mode keeps every byte as it is in the file, so the offset reported below is a true file
  // offset.
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // The offset is the bytes kept from earlier blocks plus the position in this one: a NUL at
    // position 10 of the second full block is at 65536 + 10 = 65546.
    if (const void *nul = std::memchr(buf, 0, n); nul != nullptr) {
      std::fclose(f);
      why = "a NUL byte at offset " +
            std::to_string(text.size() + std::size_t(static_cast<const char *>(nul) - buf)) +
            ": it is not text";
      return false;
    }
    // Tested before the append, so text never grows past the limit; a file of exactly that length
    // is accepted.
    if (text.size() + n > max_statement_bytes) {
      std::fclose(f);
      why = "it is longer than " + std::to_string(max_statement_bytes) + " bytes";
      return false;
    }
    text.append(buf, n);
  }
  // fread returns 0 both at the end of the file and on an error, and only ferror tells them apart.
  // errno is saved before fclose, which may change it.
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) {
    why = std::strerror(error);
    return false;
  }
  return true;
}

// The module beside zolhost, or where an installation puts it.
std::string module_for_zolhost() {
  const std::filesystem::path beside = ourhost::default_module_path();
  if (std::filesystem::exists(beside))
    return beside.string();
#if defined(ZOLHOST_INSTALLED_MODULE_DIR)
  const std::filesystem::path installed =
      beside.parent_path() / ZOLHOST_INSTALLED_MODULE_DIR / beside.filename();
  if (std::filesystem::exists(installed))
    return installed.lexically_normal().string();
#endif
  // When neither place has the file, the path beside the program is still returned, and loading is
  // then tried with it.
  return beside.string();
}

// What the arguments asked for. An empty module_path means the default module, and a file of "-"
// means standard input. width_given is separate from the width because 0 is a valid width, meaning
// no limit.
struct command_line {
  std::string module_path;
  std::vector<std::string> texts;
  std::string file;
  bool have_file = false;
  std::string command; // describe, example
  bool keep_going = false;
  bool width_given = false;
  session_options options;
};

// The width of the terminal standard output goes to: COLUMNS, else what the
// terminal says, else none (0).
std::size_t terminal_width() {
  // COLUMNS counts only when all of it is a number above zero; "80x", "0" or an empty value falls
  // through to the terminal's own answer.
  if (const char *columns = std::getenv("COLUMNS"); columns != nullptr) {
    std::size_t n = 0;
    const std::string_view v(columns);
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (r.ec == std::errc() && r.ptr == v.data() + v.size() && n > 0)
      return n;
  }
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Both edges belong to the window, hence the + 1: columns 0 to 119 make 120.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return std::size_t(info.srWindow.Right - info.srWindow.Left + 1);
#else
  winsize size{};
  // Fails when standard output is not a terminal. The caller then keeps the default width.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
#endif
  return 0;
}

// One loop for a terminal and for a stream: lines are read until the reader
// finds the statement complete, then it runs, its value shown before the
// next line is read. At a terminal an error leaves the session going, and
// the status is the last statement's; from a stream an error ends it, unless
// `keep_going`.
int repl(session &s, const ourhost::loaded_module &m, line_reader &lines, bool at_terminal,
         bool keep_going, std::ostream &err) {
  if (at_terminal)
    lines.tell(std::string(version_text) + ", module " + m.module_name() +
               m.field(ourhost::abi::image_release, 6) +
               " (help shows what to type; quit or Ctrl-D leaves)\n");
  // Lets a running evaluation ask whether Ctrl-C came. The callback refers to lines, so it may be
  // called only while that reader exists.
  s.evaluation().interrupts([&lines] { return lines.interrupt_came(); });
  std::string chunk, line;
  // line_number counts the lines read, and first_line is where the current statement began.
  // Messages use first_line, so positions refer to the whole input and not to the single
  // statement.
  int line_number = 0, first_line = 1, status = 0;
  for (;;) {
    const line_reader::got g = lines.read(chunk.empty() ? "zol> " : "...> ", line);
    if (g == line_reader::got::interrupted) {
      line_number += int(std::count(chunk.begin(), chunk.end(), '\n'));
      chunk.clear();
      continue;
    }
    // On a refusal, line carries the reason instead of input. The session ends with 1, even at a
    // terminal or with keep_going.
    if (g == line_reader::got::refused) {
      flush_output(err, err);
      report(err, line);
      return 1;
    }
    // At the end of input with a statement still open, the loop does not stop here: the text is
    // run below so that its syntax error is reported.
    if (g == line_reader::got::end && chunk.empty())
      break;
    if (g == line_reader::got::line) {
      // A byte order mark can stand only at the start of the input, so later lines are left alone.
      if (++line_number == 1)
        skip_byte_order_mark(line);
      if (chunk.empty())
        first_line = line_number;
      // The reader delivers lines without their newline. It is put back because a new line
      // separates statements, and rows inside braces.
      chunk += line;
      chunk += '\n';
      if (chunk.size() > max_statement_bytes) {
        report(err, "line " + std::to_string(first_line) + ": a statement longer than " +
                        std::to_string(max_statement_bytes) + " bytes: zolhost stops here");
        return 1;
      }
      // A statement left open closes only on a line with a bracket that
      // closes: before one, the text is not read again (a deep statement
      // over many lines is read once, not once a line). An error on such a
      // line shows when the statement ends.
      const bool may_close =
          chunk.size() == line.size() + 1 || line.find_first_of(")}") != std::string::npos;
      if (!may_close || syntax::parse(chunk, {first_line, 1}).incomplete)
        continue;
      // Stored without the final newline and before the run, so a statement that fails can be
      // recalled and corrected too.
      lines.remember(chunk.substr(0, chunk.size() - 1));
    }
    // Tells the reader that a statement is running, so the two calls must enclose the run.
    lines.running(true);
    const session::ending e = s.run(chunk, first_line, keep_going);
    lines.running(false);
    // An empty chunk makes the next line start a new statement, with its own first_line and the
    // first prompt.
    chunk.clear();
    // Without a working output, going on is pointless, so keep_going does not apply.
    if (e == session::ending::output_failed)
      return 1;
    // Overwritten after each statement: a failure followed by a success leaves 0.
    if (at_terminal)
      status = e == session::ending::failed ? 1 : 0;
    else if (e == session::ending::failed && !keep_going)
      return 1;
    if (e == session::ending::quit || g == line_reader::got::end)
      break;
  }
  if (at_terminal) {
    lines.tell("\n");
    return status;
  }
  // From a stream, failures matter here only with keep_going or when quit or the end of input came
  // with the last statement; they are counted over the whole session, so a later success does not
  // clear them.
  return s.failures() > 0 ? 1 : 0;
}

// A whole text: 1 when anything failed.
int run_whole(session &s, std::string_view text, bool keep_going) {
  // The failure count is consulted besides the ending because with keep_going, or after a quit,
  // the ending alone need not tell that an earlier statement failed.
  const session::ending e = s.run(text, 1, keep_going);
  return e == session::ending::output_failed || s.failures() > 0 ? 1 : 0;
}

// Options and commands; 0 when they were read, else the exit status.
int read_command_line(const std::vector<std::string> &argv, command_line &c, std::ostream &out,
                      std::ostream &err, bool &finished) {
  // Separates the two meanings of a returned 0: go on, or stop because --help or --version has
  // done all the work.
  finished = false;
  bool options_done = false;
  // Returns the status, so a caller can report and leave in one statement.
  auto bad = [&](const std::string &what) {
    report(err, what);
    err << usage_text;
    return 2;
  };
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string &a = argv[i];
    // A lone "-" is too short to be an option and is taken as the file, which stands for standard
    // input. After "--" nothing is an option, so a file whose name begins with a dash can be
    // given.
    if (!options_done && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        options_done = true;
      } else if (a == "--help" || a == "-h") {
        out << usage_text;
        finished = true;
        return 0;
      } else if (a == "--version") {
        out << version_text << "\n";
        finished = true;
        return 0;
      } else if (a == "--exact") {
        c.options.display.exact = true;
      } else if (a == "--full") {
        c.options.display.full = true;
      } else if (a == "--time") {
        c.options.time = true;
      } else if (a == "--keep-going" || a == "-k") {
        c.keep_going = true;
      } else if (a == "--module" || a == "-e" || a == "--digits" || a == "--width" ||
                 a.rfind("--module=", 0) == 0 || a.rfind("--digits=", 0) == 0 ||
                 a.rfind("--width=", 0) == 0) {
        // Splits at the first '=' only, so a module path may contain another one. "--width=120"
        // gives the name --width and the value 120. Without '=', substr takes the whole argument
        // as the name and the next argument is the value, even if it begins with a dash, as in -e
        // "-1".
        const std::size_t eq = a.find('=');
        std::string name = a.substr(0, eq), value;
        if (eq != std::string::npos) {
          value = a.substr(eq + 1);
        } else if (i + 1 < argv.size()) {
          value = argv[++i];
        } else {
          return bad(a + " needs a value");
        }
        if (name == "-e") {
          c.texts.push_back(value);
        } else if (name == "--module") {
          c.module_path = value;
        } else if (name == "--width") {
          std::size_t width = 0;
          // from_chars stops at the first character it cannot use, so the end pointer is compared
          // too: "80x" is refused. A sign is refused as well, because the type is unsigned.
          const auto r = std::from_chars(value.data(), value.data() + value.size(), width);
          if (r.ec != std::errc() || r.ptr != value.data() + value.size())
            return bad("--width takes a number of characters (0: no limit), not '" + value + "'");
          c.options.display.width = width;
          c.width_given = true;
        } else {
          // Only --digits is left of the options that take a value. The upper limit comes from the
          // display code, while the message and the usage text repeat it as 17.
          int digits = 0;
          const auto r = std::from_chars(value.data(), value.data() + value.size(), digits);
          if (r.ec != std::errc() || r.ptr != value.data() + value.size() || digits < 1 ||
              digits > display::max_digits)
            return bad("--digits takes a number from 1 to 17, not '" + value + "'");
          c.options.display.digits = digits;
        }
      } else {
        return bad("unknown option " + a);
      }
    } else if (!options_done && (a == "describe" || a == "example") && c.command.empty() &&
               !c.have_file && c.texts.empty()) {
      // These words are commands only before any file or -e text, and not after "--": "zolhost --
      // example" reads a file named example.
      c.command = a;
    } else if (!c.have_file && c.command.empty()) {
      c.file = a;
      c.have_file = true;
    } else {
      return bad("unexpected argument " + a);
    }
  }
  // Catches -e after a command, which the loop accepts because it handles options in any position.
  // A file name after a command is already refused in the loop.
  if (!c.command.empty() && (c.have_file || !c.texts.empty())) {
    report(err, c.command + " takes no statements");
    return 2;
  }
  if (c.have_file && !c.texts.empty()) {
    report(err, "give statements with -e or in a file, not both");
    return 2;
  }
  return 0;
}

} // namespace

// Reads the command line and any script before loading the module, so bad usage or an unreadable
// file is reported without one. Then it describes the module, runs the example, runs a whole text,
// or reads statements one at a time. The caller keeps ownership of terminal, which may be null.
int run_cli(const std::vector<std::string> &argv, std::istream &in, bool interactive,
            std::ostream &out, std::ostream &err, line_reader *terminal) {
  try {
    command_line c;
    bool finished = false;
    if (const int status = read_command_line(argv, c, out, err, finished); status != 0 || finished)
      return status;

    // values written to the terminal fit it; to any other stream, 80 wide
    if (!c.width_given && &out == &std::cout)
      if (const std::size_t width = terminal_width(); width != 0)
        c.options.display.width = width;

    std::string text;
    // "-" is not opened here; its statements come from `in` through repl, in the same way as when
    // no file is named.
    const bool from_file = c.have_file && c.file != "-";
    if (from_file) {
      std::string why;
      if (!read_file(c.file, text, why)) {
        report(err, "cannot read " + c.file + ": " + why);
        return 2;
      }
      skip_byte_order_mark(text);
    }
    // The added newline ends each text's last statement, so two -e options do not run together,
    // and each text begins a new line in the numbering of error messages.
    for (const std::string &t : c.texts)
      text += t + "\n";

    // The host is declared before the module because the module is loaded with its toolkit record.
    // Destruction runs in reverse, so the session goes first, then the module, and the host last.
    ourhost::lean_host h;
    // A pointer, so that the module can be created inside the try block and still be used after
    // it.
    std::unique_ptr<ourhost::loaded_module> m;
    try {
      m = std::make_unique<ourhost::loaded_module>(
          h.toolkit_record(), c.module_path.empty() ? module_for_zolhost() : c.module_path);
    } catch (const ourhost::load_error &e) {
      // Caught apart from evaluation errors because a module that cannot be loaded gives 2, not 1.
      report(err, e.what());
      return 2;
    }
    if (c.command == "describe") {
      describe(*m, out);
      return flush_output(out, err) ? 0 : 1;
    }
    if (c.command == "example") {
      // Must be set before the session is made, as the options are handed over in its constructor.
      c.options.echo = true;
      session s(*m, h, c.options, out, err);
      return run_whole(s, example_text, c.keep_going);
    }
    session s(*m, h, c.options, out, err);
    if (from_file || !c.texts.empty())
      return run_whole(s, text, c.keep_going);
    // Owns the reader made here when the caller's is not used, and keeps it alive until repl
    // returns.
    std::unique_ptr<line_reader> plain;
    // Naming "-" explicitly turns off the terminal's behaviour even at a terminal, so the first
    // error ends the run unless keep_going is set.
    const bool at_terminal = interactive && !c.have_file;
    if (!at_terminal || terminal == nullptr)
      terminal = (plain = plain_lines(in)).get();
    return repl(s, *m, *terminal, at_terminal, c.keep_going, err);
  } catch (const std::bad_alloc &) {
    // Values already written go out before the message, so the two appear in the order in which
    // they arose.
    out.flush();
    report(err, "out of memory");
    return 1;
  }
}

} // namespace zolhost
