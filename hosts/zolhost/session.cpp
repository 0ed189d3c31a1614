/*
 * Runs a text of statements against one evaluator: the whole text is parsed first, then each
 * statement is echoed if asked, run, shown and flushed in turn. Output is flushed before a message
 * goes to the error stream, so the two keep their order on a terminal, and a failed flush ends the
 * run at once. Failures are also counted in failures_, which outlasts a single run and from which
 * callers take an exit status.
 */
#include "hosts/zolhost/session.hpp"
#include "hosts/catalog/functions.hpp"
#include "hosts/zolhost/manual.hpp"
#include "hosts/zolhost/messages.hpp"

#include <chrono>
#include <cstdio>

namespace hosts::zolhost {

namespace {

// "12.345 ms"
std::string milliseconds(std::int64_t nanoseconds) {
  // Room enough for any 64-bit count: at most 13 digits stand before the point. 12345000 gives
  // "12.345 ms".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f ms", double(nanoseconds) / 1e6);
  return buf;
}

// The line holding the character at `offset`, without its newline. The backward search starts one
// before `offset`, so a newline standing at `offset` ends the line and does not begin it. In
// "a\nb" with offset 2, the newline found is at 1, the line starts at 2 and the result is "b".
std::string_view line_of(std::string_view text, std::size_t offset) {
  const std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t from = start == std::string_view::npos || offset == 0 ? 0 : start + 1;
  const std::size_t end = text.find('\n', offset);
  return text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

// The most arguments a call of `name` takes, for the reader.
std::int32_t most_arguments(const void *context, std::string_view name) {
  // The parser hands back the pointer run() gave it, &module_, so the cast must name that type.
  const auto &m = *static_cast<const layer::loaded_module *>(context);
  if (const layer::function_info *f = m.find(std::string(name)))
    return f->max_args;
  if (const own_function *f = find_own(name))
    return f->max_args;
  // Neither the module nor zolhost has the name.
  return -1;
}

} // namespace

// help lists the statements and the functions; help NAME shows a
// function's page (zolhost's own: its section of zolhost's page).
layer::outcome<void> session::help(const std::string &topic) {
  std::string text;
  if (topic.empty()) {
    // a row of the list: the call, padded to `column` characters, and its summary
    const auto list = [&text](std::string_view call, std::string_view summary, std::size_t column) {
      // A call as long as the column or longer still gets one space; the test also keeps the
      // unsigned subtraction from wrapping. With column 25, "rows(X)" has 7 characters and gets 18
      // spaces.
      text += "  " + std::string(call) +
              std::string(call.size() < column ? column - call.size() : 1, ' ') +
              std::string(summary) + "\n";
    };
    text = std::string(manual::summary()) + "\nFunctions of this module:\n";
    for (const catalog::function_entry &e : catalog::functions())
      list(e.call, e.summary, 19);
    text += "zolhost's own:\n";
    for (const own_function &f : own_functions())
      list(f.call, f.summary, 25);
  } else if (const catalog::function_entry *e = catalog::find_function(topic)) {
    text = e->page(catalog::host::zolhost);
  } else if (const own_function *own = find_own(topic)) {
    text = manual::section(own->name, 3);
  } else if (layer::same_name(topic, "zolhost")) {
    text = manual::page();
  } else if (const layer::function_info *f = module_.find(topic)) {
    // Reached when the module has a function that the catalog, searched earlier, does not list.
    text = f->name + ": this module's function has no manual page here\n";
  } else {
    return layer::failure{"help: there is no function " + topic + "; help lists them"};
  }
  if (!text.empty() && text.back() != '\n')
    text += '\n';
  // A pager that gives false has left the text to be written here.
  if (!options_.pager || !options_.pager(text))
    out_ << text;
  return {};
}

bool session::written() { return flush_output(out_, err_); }

// Gives `done` when all statements succeeded, and `failed` when one did not, at once or, with
// keep_going, after the rest have run. `quit` and `output_failed` end the run whatever keep_going
// says.
session::run_result session::run(std::string_view text, std::int64_t first_line, bool keep_going) {
  // A syntax error anywhere in the text means none of its statements run. Positions count from
  // `first_line`, so a statement typed later at the prompt reports its line in the whole input.
  layer::outcome<std::vector<syntax::statement>> statements =
      syntax::parse(text, {first_line, 1}, most_arguments, &module_);
  if (!statements) {
    if (!written())
      return run_result::output_failed;
    print_message(err_, statements.reason());
    ++failures_;
    return run_result::failed;
  }
  bool failed = false;
  for (syntax::statement &st : *statements) {
    const auto started = std::chrono::steady_clock::now();
    // Earlier failures under keep_going do not show in this result, only in failures_.
    if (st.command == syntax::command_kind::quit)
      return run_result::quit;
    if (options_.echo)
      out_ << "> " << line_of(text, st.begin) << "\n";
    if (st.command == syntax::command_kind::help) {
      const layer::outcome<void> helped = help(st.topic);
      if (!written())
        return run_result::output_failed;
      if (!helped) {
        print_message(err_, syntax::at(st.where, helped.reason()));
        ++failures_;
        if (!keep_going)
          return run_result::failed;
        failed = true;
      }
      continue;
    }
    const layer::outcome<evaluator::statement_result> o = evaluator_.run(st);
    // An interruption comes as a successful outcome with a flag, so it is tested before the
    // failure below. It drops the remaining statements even with keep_going.
    if (o && o->interrupted) {
      if (!written())
        return run_result::output_failed;
      print_message(
          err_, "interrupted: " +
                    (o->file_note.empty() ? std::string("the value was dropped") : o->file_note) +
                    ", every name is as it was");
      ++failures_;
      return run_result::failed;
    }
    if (!o) {
      if (!written())
        return run_result::output_failed;
      print_message(err_, o.reason());
      ++failures_;
      if (!keep_going)
        return run_result::failed;
      failed = true;
      continue;
    }
    // A statement may succeed without a value, as a call of write_csv does.
    if (st.shown && o->value != nullptr)
      display::print(out_, o->label, *o->value, options_.display);
    if (!written())
      return run_result::output_failed;
    // Parsing ended before `started` was taken, so the statement's own reading time is added. The
    // total also covers echoing, printing and flushing.
    if (options_.time) {
      const std::int64_t total =
          st.read_nanoseconds + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count();
      // one write, as a message is: pieces on an unbuffered stream would
      // be several, and a terminal's echo could fall between them
      err_ << "time, line " + std::to_string(st.where.line) + ": module " +
                  milliseconds(o->module_nanoseconds) + ", total " + milliseconds(total) + "\n";
    }
  }
  return failed ? run_result::failed : run_result::done;
}

} // namespace hosts::zolhost
