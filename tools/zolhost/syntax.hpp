// Reading statements: zolhost's little language, read into statements whose
// expressions are flat lists of nodes in evaluation order (the arguments
// before the call that takes them). Neither reading nor evaluating recurses,
// so calls nest as deep as memory allows.
//
//   x = {3, 1, 3, 2, 1};         assigned; a trailing ';' hides the value
//   DESIGN(x)                    shown as ans
//   BLOCK(DESIGN(x), {5})        calls nest; function names ignore case
//   {"b" "a" "b"}                character literal: width of the longest
//   # a comment to the end of the line
#pragma once

#include "ourhost/matrix.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolhost::syntax {

struct position {
  int line = 1;
  int column = 1;
};

// "line L, column C: what"
std::string at(position p, std::string_view what);

// The fields of a double's bits, as number literals spell them
// (`-nan(0x...)`) and the display writes them back.
inline constexpr std::uint64_t sign_bit = 0x8000000000000000ull;
inline constexpr std::uint64_t exponent_bits = 0x7FF0000000000000ull;
inline constexpr std::uint64_t mantissa_bits = 0x000FFFFFFFFFFFFFull;
inline constexpr std::uint64_t quiet_payload = 0x0008000000000000ull;

// Whether `word` is one of the words a number literal may be: inf, infinity
// or nan, in any case.
bool is_number_word(std::string_view word);

// A 0 x 0 numeric matrix without storage.
ourhost::matrix empty_matrix();

struct node {
  enum class kind { literal, name, call };
  kind what = kind::literal;
  position where;
  std::string name;                         // a name, or the function called
  std::int32_t args = 0;                    // a call: how many operands it takes
  ourhost::matrix value = empty_matrix(); // a literal, read straight into its storage
};

enum class command { none, help, quit };

struct statement {
  position where;
  std::string target; // the name assigned, empty when none
  bool shown = true;  // false when a ';' follows
  command order = command::none;
  std::vector<node> body;            // operands before the call that takes them
  std::size_t begin = 0;             // offset of its first byte in the text read
  std::int64_t read_nanoseconds = 0; // time spent reading it
};

struct parsed {
  std::vector<statement> statements;
  std::string error; // "line L, column C: what"; empty when the whole text was read
};

// Reads a whole text whose first byte sits at `start`. On an error nothing
// of the text is returned but the error.
parsed parse(std::string_view text, position start = {});

// The longest character element a literal may hold, in bytes.
inline constexpr std::size_t max_char_width = 65535;

// Follows a text line by line and tells whether a bracket is still open at
// the end of the last line, so that the statement goes on on the next one.
// Strings and comments end with their line, as they do when the text is
// read; a string left open ends the statement, whose error then shows.
class continuation {
public:
  void feed(std::string_view line);
  bool open() const { return depth_ > 0; }
  void reset() { depth_ = 0; }

private:
  std::int64_t depth_ = 0;
};

} // namespace zolhost::syntax
