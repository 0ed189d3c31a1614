// Where interactive statements come from, a line at a time: a line editor on
// a terminal, or plain lines from a stream. Prompts go to the terminal (or
// nowhere), never to the output that values go to.
#pragma once

#include "hosts/layer/outcome.hpp"

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

namespace hosts::zolhost {

class line_reader {
public:
  virtual ~line_reader() = default;

  enum class input_kind {
    line,        // a line in `line`, without its new line
    end,         // the end of the input (Ctrl-D, or Ctrl-Z then Enter on Windows)
    interrupted, // Ctrl-C: the line, and the statement it continues, dropped
  };
  // What comes next; fails when it is not text, or too long ("line L,
  // column C: ..."), and nothing more is read.
  virtual layer::outcome<input_kind> read(const std::string &prompt, std::string &line) = 0;
  // A statement worth recalling, once it is complete: kept at once.
  virtual void remember(const std::string &) {}
  // Text for the person at the terminal (a greeting, the last new line).
  virtual void tell(const std::string &) {}
  // While a statement runs (running(true) until running(false)), Ctrl-C
  // cannot stop the module's call: it is noted, and the statement's value
  // dropped when it is done. A second Ctrl-C may end zolhost.
  virtual void running(bool) {}
  virtual bool interrupt_came() { return false; }
};

// The longest line, and statement, zolhost reads.
inline constexpr std::size_t max_statement_bytes = std::size_t(1) << 30;

// Lines from `in`, with no prompt: nobody at a terminal to see one. A NUL
// byte, or a line longer than `limit`, is refused where it stands.
std::unique_ptr<line_reader> plain_lines(std::istream &in, std::size_t limit = max_statement_bytes);

// The terminal's line editor where the platform has one (with line editing,
// history and Ctrl-C), plain lines from `in` otherwise. Defined in
// terminal.cpp, which is built into zolhost itself: the tests drive their
// own readers.
std::unique_ptr<line_reader> terminal_lines(std::istream &in);

} // namespace hosts::zolhost
