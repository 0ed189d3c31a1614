#include "hosts/zolhost/repl.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/zolhost/messages.hpp"
#include "hosts/zolhost/options.hpp"
#include "hosts/zolhost/script_file.hpp"
#include "hosts/zolhost/syntax.hpp"

#include <cstdint>
#include <string>

namespace hosts::zolhost {

namespace {

// Whether the statement gathered in `chunk` may be complete, now that
// `line` is its last line. A statement left open closes only on a line with
// a bracket that closes: before one, the text is not read again (a deep
// statement over many lines is read once, not once a line). An error on
// such a line shows when the statement ends.
bool may_be_complete(const std::string &chunk, const std::string &line) {
  const bool may_close =
      chunk.size() == line.size() + 1 || line.find_first_of(")}]") != std::string::npos;
  return may_close && !syntax::ends_open(chunk);
}

} // namespace

std::string banner(const layer::loaded_module &m) {
  return std::string(version_text()) + ", module " + m.module_name() +
         m.field(layer::abi::image_release, 6) + " (help shows what to type; quit leaves)\n";
}

int run_whole(session &s, std::string_view text, bool keep_going) {
  const session::run_result e = s.run(text, 1, keep_going);
  return e == session::run_result::output_failed || s.failures() > 0 ? 1 : 0;
}

int read_eval_print(session &s, const layer::loaded_module &m, line_reader &lines, bool at_terminal,
                    bool keep_going, std::ostream &err) {
  if (at_terminal)
    lines.tell(banner(m));
  s.evaluation().interrupts([&lines] { return lines.interrupt_came(); });
  std::string chunk, line;
  std::int64_t lines_before = 0; // the lines of the statements before this one
  bool first = true;
  int status = 0;
  for (;;) {
    const layer::outcome<line_reader::input_kind> next =
        lines.read(chunk.empty() ? "zol> " : "...> ", line);
    if (!next) {
      flush_output(err, err);
      print_message(err, next.reason());
      return 1;
    }
    const line_reader::input_kind g = *next;
    const std::int64_t first_line = lines_before + 1;
    if (g == line_reader::input_kind::interrupted) {
      lines_before += syntax::line_ends(chunk);
      chunk.clear();
      continue;
    }
    if (g == line_reader::input_kind::end && chunk.empty())
      break;
    if (g == line_reader::input_kind::line) {
      if (first)
        skip_byte_order_mark(line);
      first = false;
      chunk += line;
      chunk += '\n';
      if (chunk.size() > max_statement_bytes) {
        print_message(err, layer::line_column(first_line) + ": a statement longer than " +
                               std::to_string(max_statement_bytes) + " bytes: zolhost stops here");
        return 1;
      }
      if (!may_be_complete(chunk, line))
        continue;
      lines.remember(chunk.substr(0, chunk.size() - 1));
    }
    lines.running(true);
    const session::run_result e = s.run(chunk, first_line, keep_going);
    lines.running(false);
    lines_before += syntax::line_ends(chunk);
    chunk.clear();
    if (e == session::run_result::output_failed)
      return 1;
    if (at_terminal)
      status = e == session::run_result::failed ? 1 : 0;
    else if (e == session::run_result::failed && !keep_going)
      return 1;
    if (e == session::run_result::quit || g == line_reader::input_kind::end)
      break;
  }
  if (at_terminal) {
    lines.tell("\n");
    return status;
  }
  return s.failures() > 0 ? 1 : 0;
}

} // namespace hosts::zolhost
