/*
 * Runs a piece of text as statements and reports on two streams: values, echoes and help go to
 * out_, errors and timings to err_. session::run parses the whole text first, so a syntax error
 * anywhere means none of its statements run. It then hands them to the evaluator in order and
 * prints the values to be shown. Output is flushed before an error or timing is written, which
 * keeps the two streams in order when they share a terminal.
 */
#include "tools/zolhost/session.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zolhost {

namespace {

// "12.345 ms"
std::string milliseconds(std::int64_t nanoseconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f ms", double(nanoseconds) / 1e6);
  return buf;
}

// Gives the whole line holding offset, without its newline: offset 2 in "a\nbc" gives "bc". A
// statement spread over several lines thus echoes only its first. Offset 0 is handled apart
// because offset - 1 would wrap around.
std::string_view line_of(std::string_view text, std::size_t offset) {
  const std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t from = start == std::string_view::npos || offset == 0 ? 0 : start + 1;
  const std::size_t end = text.find('\n', offset);
  return text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

// One line for each function the module offers.
const char *function_summary(const std::string &name) {
  if (name == "HDIR")
    return "HDIR(A, B)         row i is the Kronecker product of row i of A and of B";
  if (name == "DESIGN")
    return "DESIGN(v)          one indicator column per distinct value of the column v";
  if (name == "DESIGNF")
    return "DESIGNF(v)         DESIGN without the largest value's column; its rows are -1";
  if (name == "BLOCK")
    return "BLOCK(M1, ..., Mk) the block-diagonal matrix of numeric matrices";
  return nullptr;
}

} // namespace

void session::help() {
  out_ << "Statements, separated by ';' or new lines ('#' starts a comment):\n"
          "  x = {3, 1, 3, 2, 1}       a numeric column: rows split by commas, elements by "
          "blanks\n"
          "  c = {\"b\", \"a\", \"b\"}       a character column, blank-padded\n"
          "  DESIGN(x)                 a call; its value is shown and kept as ans\n"
          "  d = DESIGN(x);            a trailing ';' hides the value\n"
          "  x                         a name shows its value\n"
          "Numbers: 1.5, -2e-3, inf, nan, nan(0x1); a statement goes on over lines while a\n"
          "bracket is open. help, quit and exit are commands.\n"
          "Functions of this module:\n";
  // A function without a summary is still listed, by its bare name.
  for (const ourhost::function_info &f : module_.functions()) {
    const char *summary = function_summary(f.name);
    out_ << "  " << (summary != nullptr ? summary : f.name.c_str()) << "\n";
  }
}

bool flush_output(std::ostream &out, std::ostream &err) {
  // Cleared so that an old error is not taken for the reason of this one. If errno is still 0
  // after a failure, the message gives no reason.
  errno = 0;
  out.flush();
  if (out)
    return true;
  // Saved at once, since writing to err may change errno.
  const int why = errno;
  err << "zolhost: cannot write the output" << (why != 0 ? ": " : "")
      << (why != 0 ? std::strerror(why) : "") << "\n";
  err.flush();
  return false;
}

bool session::written() { return flush_output(out_, err_); }

session::ending session::run(std::string_view text, int first_line, bool keep_going) {
  syntax::parsed p = syntax::parse(text, {first_line, 1});
  if (!p.error.empty()) {
    if (!written())
      return ending::output_failed;
    err_ << "zolhost: " << p.error << "\n";
    ++failures_;
    return ending::failed;
  }
  bool failed = false;
  for (syntax::statement &st : p.statements) {
    const auto started = std::chrono::steady_clock::now();
    // Tested before the echo, so quit is never echoed. It returns quit even after earlier
    // failures, which remain counted in failures_.
    if (st.order == syntax::command::quit)
      return ending::quit;
    if (options_.echo)
      out_ << "> " << line_of(text, st.begin) << "\n";
    if (st.order == syntax::command::help) {
      help();
      if (!written())
        return ending::output_failed;
      continue;
    }
    const evaluator::outcome o = evaluator_.run(st);
    if (!o.error.empty()) {
      if (!written())
        return ending::output_failed;
      err_ << "zolhost: " << o.error << "\n";
      ++failures_;
      // With keep_going the later statements still run, but the ending is failed; without it the
      // first error stops the text.
      if (!keep_going)
        return ending::failed;
      failed = true;
      continue;
    }
    if (st.shown)
      display::print(out_, o.label, *o.value, options_.display);
    if (!written())
      return ending::output_failed;
    if (options_.time) {
      // Parsing happened before started was taken, so the statement's own reading time is added.
      // The total also covers printing and flushing its value.
      const std::int64_t total =
          st.read_nanoseconds + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count();
      err_ << "time, line " << st.where.line << ": module " << milliseconds(o.module_nanoseconds)
           << ", total " << milliseconds(total) << "\n";
    }
  }
  return failed ? ending::failed : ending::done;
}

} // namespace zolhost
