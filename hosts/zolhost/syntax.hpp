// Reading statements of zolhost's language (docs/zolhost.md describes it)
// into statements whose expressions are flat lists of nodes in evaluation
// order (the arguments before the call that takes them): BLOCK(DESIGN(x),
// {5}) is x, DESIGN with one operand, {5}, BLOCK with two. x' and a:b are
// calls of zolhost's own transpose and colon; [a, b; c] is a join of three
// operands in rows of two and one. Neither reading nor evaluating recurses,
// so calls and joins nest as deep as memory allows.
#pragma once

#include "hosts/layer/matrix.hpp"
#include "hosts/layer/outcome.hpp"
#include "hosts/zolhost/values.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::zolhost::syntax {

struct position {
  std::int64_t line = 1;
  std::int64_t column = 1;
};

// "line L, column C: what"
std::string at(position p, std::string_view what);
// The same, as the failure of what stands there.
inline layer::failure failure_at(position p, std::string_view what) { return {at(p, what)}; }

// Whether `word` is one of the words a number may be: inf, infinity or
// nan, in any case. Bare, such a word is the value of a name that holds
// one, else the number; in brackets and braces, and as nan(0x...), it is
// always the number.
bool is_number_word(std::string_view word);

// Whether the text of a decimal number beyond a double's range (digits, a
// point, an exponent; no sign) is too large for one, rather than too small:
// whether its first significant digit stands for 1 or more. The exponent
// may have any number of digits.
bool too_large(std::string_view digits);

// The lines that end in a text: at each new line, and at each carriage
// return that no new line follows (old Mac line ends).
std::int64_t line_ends(std::string_view text);

// A call whose name holds a value indexes it: x(2, :). `whole` is a ':'
// alone as an argument (every row, or column); `end` the last subscript of
// the value indexed.
enum class node_kind { literal, name, call, join, whole, end };

// A call that an `end` stands in: NAME(..., end, ...) with `end` in its
// argument `position` (from 0) of `count`.
struct subscript_place {
  std::string name;
  std::int32_t position = 0;
  std::int32_t count = 0;
};

struct node {
  node_kind kind = node_kind::literal;
  position where;
  std::string name;                      // a name, or the function called
  std::int32_t args = 0;                 // a call or a join: how many operands it takes
  layer::matrix value = values::empty(); // a literal, read straight into its storage
  std::vector<std::int32_t> row_lengths; // a join: the operands of each of its rows
  // `end`: the calls it stands in, innermost first, up to the first whose
  // name is no function's (64 at most); the first whose name holds a value
  // is indexed.
  std::vector<subscript_place> places;
};

enum class command_kind { none, help, quit };

struct statement {
  position where;
  std::string target; // the name assigned, empty when none
  bool shown = true;  // false when a ';' follows
  command_kind command = command_kind::none;
  std::string topic;                 // help NAME: the name
  std::vector<node> body;            // operands before the call that takes them
  std::size_t begin = 0;             // offset of its first byte in the text read
  std::int64_t read_nanoseconds = 0; // time spent reading it
};

// The most arguments a call of `name` takes, or -1 when that is not known.
using argument_limit = std::int32_t (*)(const void *context, std::string_view name);

// Reads a whole text whose first byte sits at `start` into its statements,
// or fails with "line L, column C: what" and nothing of the text. With
// `limit`, a call that is given more arguments than it takes fails at the
// first one too many.
layer::outcome<std::vector<statement>> parse(std::string_view text, position start = {},
                                             argument_limit limit = nullptr,
                                             const void *context = nullptr);

// Whether the reader stops at the end of a text inside a bracket, a call or
// a literal that more lines may close (an error before the end is no such
// stop): the text is incomplete.
bool ends_open(std::string_view text);

// The longest character element a literal may hold, in bytes.
inline constexpr std::size_t max_char_width = 65535;

} // namespace hosts::zolhost::syntax
