// zolhost's command line: options, the commands and where statements come
// from. zolhost is a command-line host for the zolides module: it loads the module
// file through its only export, as the host interpreter does, and evaluates
// calls of the functions in the module's table.
#include "tools/zolhost/cli.hpp"
#include "hostlayer/abi.hpp"
#include "hostlayer/lean_host.hpp"
#include "hostlayer/loader.hpp"
#include "tools/zolhost/script.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace zolhost {

namespace {

constexpr const char *version_text = "zolhost 1.0";

constexpr const char *usage_text =
    R"(usage: zolhost [--module PATH] [--exact] [-e TEXT]... [FILE | -]
       zolhost [--module PATH] describe
       zolhost [--module PATH] [--exact] example

Loads the zolides module and evaluates statements that call its functions:
  x = {3, 1, 3, 2, 1};          assign a numeric column (rows split by commas)
  DESIGN(x)                      print a value
  BLOCK(DESIGN(x), {5})          calls nest; function names ignore case
  HDIR({1 2, 3 4}, {10 20, 30 40})
  DESIGN({"b", "a", "b"})        character values, blank-padded
Statements come from -e, from FILE, or from standard input (with a prompt on
a terminal); they are separated by ';' or new lines, '#' starts a comment.

  describe      print the module's identification block and function table
  example       run a short example of all four functions
  --module PATH the module file (default: the one next to zolhost)
  --exact       print values as literals that read back bit for bit
  --help, --version
Exit status: 0 success, 1 evaluation error, 2 bad usage.
)";

constexpr const char *example_text =
    R"(# The design matrix of a column vector, and its full-rank form
v = {3, 1, 3, 2, 1}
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

void describe(const hostlayer::loaded_module &m, std::ostream &out) {
  namespace abi = hostlayer::abi;
  out << "image block\n"
      << "  marker       " << m.field(abi::image_marker, 24) << "\n"
      << "  release      " << m.field(abi::image_release, 6) << "\n"
      << "  build        " << m.field(abi::image_build_id, 20) << "\n"
      << "  build date   " << m.field(abi::image_build_date, 12) << "\n"
      << "  legal notice" << m.legal_notice() << "\n"
      << "module         " << m.module_name() << "\n"
      << "functions\n"
      << "  name       min  max  code_1  code_2  code_3\n";
  for (const hostlayer::function_info &f : m.functions()) {
    std::ostringstream line;
    line << "  " << std::left << std::setw(10) << f.name << std::right << std::setw(4) << f.min_args
         << std::setw(5) << f.max_args << "    0x" << std::hex << std::setw(2) << std::setfill('0')
         << f.code_1 << "    0x" << std::setw(2) << f.code_2 << "    0x" << std::setw(2)
         << f.code_3;
    out << line.str() << (f.entry ? "" : "   (not available)") << "\n";
  }
}

int run_text(hostlayer::loaded_module &m, hostlayer::lean_host &h, const std::string &text,
             zolhost::script::options o, std::ostream &out, std::ostream &err) {
  try {
    const auto program = zolhost::script::parse(text);
    zolhost::script::evaluator ev(m, h, o);
    ev.run(program, text, out);
    out.flush();
    return 0;
  } catch (const std::exception &e) {
    out.flush();
    err << "zolhost: " << e.what() << "\n";
    return 1;
  }
}

// Interactive: one line at a time, errors reported and the session goes on.
int repl(hostlayer::loaded_module &m, hostlayer::lean_host &h, zolhost::script::options o,
         std::istream &in, std::ostream &out, std::ostream &err) {
  zolhost::script::evaluator ev(m, h, o);
  std::string line;
  int status = 0;
  for (;;) {
    out << "zol> " << std::flush;
    if (!std::getline(in, line))
      break;
    try {
      ev.run(zolhost::script::parse(line), line, out);
    } catch (const std::exception &e) {
      out.flush();
      err << "zolhost: " << e.what() << "\n";
      status = 1;
    }
  }
  out << "\n";
  return status;
}

// The module beside zolhost, or where an installation puts it.
std::string module_for_zolhost() {
  const std::filesystem::path beside = hostlayer::default_module_path();
  if (std::filesystem::exists(beside))
    return beside.string();
#if defined(ZOLHOST_INSTALLED_MODULE_DIR)
  const std::filesystem::path installed =
      beside.parent_path() / ZOLHOST_INSTALLED_MODULE_DIR / beside.filename();
  if (std::filesystem::exists(installed))
    return installed.lexically_normal().string();
#endif
  return beside.string();
}

} // namespace

int run_cli(const std::vector<std::string> &argv, std::istream &in, bool interactive,
            std::ostream &out, std::ostream &err) {
  const int argc = int(argv.size());
  std::string module_path;
  std::vector<std::string> texts;
  std::string file;
  std::string command;
  zolhost::script::options o;
  bool have_file = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[std::size_t(i)];
    if (a == "--help" || a == "-h") {
      out << usage_text;
      return 0;
    }
    if (a == "--version") {
      out << version_text << "\n";
      return 0;
    }
    if (a == "--exact") {
      o.exact = true;
    } else if (a == "--module" || a == "-e") {
      if (i + 1 >= argc) {
        err << "zolhost: " << a << " needs a value\n" << usage_text;
        return 2;
      }
      const std::string &value = argv[std::size_t(++i)];
      if (a == "-e")
        texts.push_back(value);
      else
        module_path = value;
    } else if (a.rfind("--module=", 0) == 0) {
      module_path = a.substr(9);
    } else if ((a == "describe" || a == "example") && command.empty() && !have_file &&
               texts.empty()) {
      command = a;
    } else if (a.size() > 1 && a[0] == '-') {
      err << "zolhost: unknown option " << a << "\n" << usage_text;
      return 2;
    } else if (!have_file && command.empty()) {
      file = a;
      have_file = true;
    } else {
      err << "zolhost: unexpected argument " << a << "\n" << usage_text;
      return 2;
    }
  }
  if (!command.empty() && (have_file || !texts.empty())) {
    err << "zolhost: " << command << " takes no statements\n";
    return 2;
  }
  if (have_file && !texts.empty()) {
    err << "zolhost: give statements with -e or in a file, not both\n";
    return 2;
  }
  std::string text;
  if (have_file && file != "-") {
    std::ifstream file_in(file, std::ios::binary);
    if (!file_in) {
      err << "zolhost: cannot read " << file << "\n";
      return 2;
    }
    std::ostringstream s;
    s << file_in.rdbuf();
    text = s.str();
  }
  for (const std::string &t : texts)
    text += t + "\n";

  try {
    hostlayer::lean_host h;
    hostlayer::loaded_module m(h.toolkit_record(),
                               module_path.empty() ? module_for_zolhost() : module_path);
    if (command == "describe") {
      describe(m, out);
      return 0;
    }
    if (command == "example") {
      o.echo = true;
      return run_text(m, h, example_text, o, out, err);
    }
    if (!have_file && texts.empty() && interactive)
      return repl(m, h, o, in, out, err);
    if (!have_file && texts.empty()) {
      std::ostringstream s;
      s << in.rdbuf();
      text = s.str();
    } else if (have_file && file == "-") {
      std::ostringstream s;
      s << in.rdbuf();
      text = s.str();
    }
    return run_text(m, h, text, o, out, err);
  } catch (const hostlayer::load_error &e) {
    err << "zolhost: " << e.what() << "\n";
    return 1;
  }
}

} // namespace zolhost
