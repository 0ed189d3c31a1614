// zolhost's command line: the options read, the module loaded, and the
// statements run from where the command line says they come from.
#include "hosts/zolhost/cli.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/zolhost/describe.hpp"
#include "hosts/zolhost/example.hpp"
#include "hosts/zolhost/messages.hpp"
#include "hosts/zolhost/options.hpp"
#include "hosts/zolhost/repl.hpp"
#include "hosts/zolhost/screen.hpp"
#include "hosts/zolhost/script_file.hpp"
#include "hosts/zolhost/session.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace hosts::zolhost {

namespace {

// The module beside zolhost, or where an installation puts it.
std::string module_for_zolhost() {
  // When neither place has the module, the path beside zolhost is returned all the same, and it is
  // load_module that fails on it.
  const std::filesystem::path beside = layer::default_module_path();
  if (std::filesystem::exists(beside))
    return beside.string();
#if defined(ZOLHOST_INSTALLED_MODULE_DIR)
  // An absolute ZOLHOST_INSTALLED_MODULE_DIR replaces parent_path() here, as operator/ does with
  // absolute paths; a relative one is taken from zolhost's own folder.
  const std::filesystem::path installed =
      beside.parent_path() / ZOLHOST_INSTALLED_MODULE_DIR / beside.filename();
  if (std::filesystem::exists(installed))
    return installed.lexically_normal().string();
#endif
  return beside.string();
}

// Shows long text through the pager when the output is the terminal's.
void page_at_the_terminal(const std::ostream &out, command_line &c) {
  // Comparing addresses keeps the pager away from a caller's own stream, even while descriptor 1
  // is a terminal.
  if (&out == &std::cout && screen::is_terminal(1))
    c.options.pager = screen::page;
}

// What -e and FILE give, in one text, or why the file cannot be read.
layer::outcome<std::string> statements_given(const command_line &c) {
  std::string text;
  if (c.from_file()) {
    layer::outcome<std::string> script = read_script(c.file);
    if (!script)
      return layer::failure{layer::cannot("read", layer::file_name(c.file), script.reason())};
    text = std::move(*script);
  }
  // The line end keeps one text's last statement apart from the next text's first: "a" and "b"
  // become two lines.
  for (const std::string &t : c.texts)
    text += t + "\n";
  return text;
}

} // namespace

int run_cli(const std::vector<std::string> &argv, std::istream &in, bool interactive,
            std::ostream &out, std::ostream &err, line_reader *terminal) {
  try {
    layer::outcome<command_line> read = read_command_line(argv);
    if (!read) {
      print_message(err, read.reason());
      err << help_text();
      return 2;
    }
    command_line &c = *read;
    // Answered before check_together, so help and version are given even beside options that do
    // not go together.
    if (c.reply != command_line::reply_kind::none) {
      page_at_the_terminal(out, c);
      const std::string text = c.reply == command_line::reply_kind::help
                                   ? help_text()
                                   : std::string(version_text()) + "\n";
      // The text is written plainly when there is no pager or the pager returns false.
      if (!c.options.pager || !c.options.pager(text))
        out << text;
      return flush_output(out, err) ? 0 : 1;
    }
    if (const layer::outcome<void> together = check_together(c); !together) {
      print_message(err, together.reason());
      return 2;
    }

    // values written to the terminal fit it; to any other stream, 80 wide
    if (!c.width_given && &out == &std::cout)
      if (const std::size_t width = screen::width(); width != 0)
        c.options.display.width = width;
    page_at_the_terminal(out, c);

    // Read before the module is loaded, so an unreadable script ends the run without that work.
    const layer::outcome<std::string> text = statements_given(c);
    if (!text) {
      print_message(err, text.reason());
      return 2;
    }

    // Declared before `loaded`, and so destroyed after it: the module is given h's toolkit record
    // and must not outlive it.
    layer::lean_host h;
    layer::outcome<std::unique_ptr<layer::loaded_module>> loaded = layer::load_module(
        h.toolkit_record(), c.module_path.empty() ? module_for_zolhost() : c.module_path);
    if (!loaded) {
      print_message(err, loaded.reason());
      return 2;
    }
    layer::loaded_module *const m = loaded->get();
    if (c.command == "describe") {
      describe(*m, out);
      return flush_output(out, err) ? 0 : 1;
    }
    if (c.command == "example") {
      c.options.echo = true;
      session s(*m, h, c.options, out, err);
      return run_whole(s, example_script, c.keep_going);
    }
    session s(*m, h, c.options, out, err);
    if (c.from_file()) // its data files may lie beside it
      s.evaluation().read_beside(std::filesystem::path(c.file).parent_path().string());
    // A script file is run whole even when its text is empty; it does not fall through to reading
    // statements from `in`.
    if (c.from_file() || !c.texts.empty())
      return run_whole(s, *text, c.keep_going);
    // Owns the reader that `terminal` may be pointed at below, so it has to live until
    // read_eval_print returns.
    std::unique_ptr<line_reader> plain;
    // have_file can still be set here though from_file() is false; statements then come from `in`
    // as plain lines, also at a terminal.
    const bool at_terminal = interactive && !c.have_file;
    if (!at_terminal || terminal == nullptr)
      terminal = (plain = plain_lines(in)).get();
    return read_eval_print(s, *m, *terminal, at_terminal, c.keep_going, err);
  } catch (const std::bad_alloc &) {
    // Flushed first so that results already produced come out ahead of the message.
    out.flush();
    print_message(err, "out of memory");
    return 1;
  }
}

} // namespace hosts::zolhost
