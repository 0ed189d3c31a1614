// Where interactive statements come from, a line at a time: a line editor on
// a terminal, or plain lines from a stream. Prompts go to the terminal (or
// nowhere), never to the output that values go to.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace zolhost {

class line_reader {
public:
  virtual ~line_reader() = default;

  enum class got {
    line,        // a line, without its new line
    end,         // the end of the input (Ctrl-D)
    interrupted, // Ctrl-C: the line, and the statement it continues, dropped
  };
  virtual got read(const std::string &prompt, std::string &line) = 0;
  // A line worth recalling.
  virtual void remember(const std::string &) {}
  // Text for the person at the terminal (a greeting, the last new line).
  virtual void tell(const std::string &) {}
};

// Lines from `in`, with no prompt: nobody at a terminal to see one.
std::unique_ptr<line_reader> plain_lines(std::istream &in);

// The terminal's line editor where the platform has one (with line editing,
// history and Ctrl-C), plain lines from `in` otherwise. Defined with main.
std::unique_ptr<line_reader> terminal_lines(std::istream &in);

} // namespace zolhost
