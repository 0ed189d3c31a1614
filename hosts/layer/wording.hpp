// The words every host of ours composes its messages of, each written once
// (every bad argument worded one way): a count with its noun, a shape, a
// place in a text, an argument count, what an option or an argument takes,
// a file that cannot be read or written, outside text shown escaped, and a
// program's one-line message. Callers pass only what differs. Here, not in
// the catalog, because the loader words an argument count too and sees
// nothing above this folder; zolhost, the catalog and the Python and R
// packages take them from here.
#pragma once

#include "hosts/layer/matrix.hpp"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace hosts::layer {

// ------------------------------------------------------------ counts, shapes, places

// "1 argument", "3 arguments".
std::string counted(std::int64_t n, std::string_view one, std::string_view many);

// "2 x 3": a matrix's rows and columns.
std::string shape(std::int64_t rows, std::int64_t cols);
// "2 x 3", "1 x 2 character": with the kind of its values, as zolhost shows
// a value.
std::string shape(std::int64_t rows, std::int64_t cols, unsigned char type_code);
std::string shape(const matrix &m);

// "line 2, column 5", or "line 2" without a column (0): where in a text
// something is, lines and columns from 1.
std::string line_column(std::int64_t line, std::int64_t column = 0);

// ------------------------------------------------------------ what a call takes

// "WHO takes WHAT", and ", not GIVEN" when something else was given:
// "--digits takes a number from 1 to 17, not '18'", "'skip' takes a number
// of lines, a whole number from 0".
std::string takes(std::string_view who, std::string_view what, std::string_view given = {});

// "1 argument", "2 or 3 arguments", "1 to 15 arguments".
std::string argument_counts(std::int64_t least, std::int64_t most);

// "BLOCK takes 1 to 15 arguments, not 0": a call with a count outside its
// function's range.
std::string takes_arguments(std::string_view function, std::int64_t least, std::int64_t most,
                            std::int64_t given);

// "BLOCK takes at most 15 arguments; this is argument 16": the first
// argument too many, where it is read.
std::string one_argument_too_many(std::string_view function, std::int64_t most);

// ------------------------------------------------------------ files

// "cannot read x.zol: No such file or directory", "cannot load module
// m.so: ...": WHAT as it is shown (a file's name through file_name()).
std::string cannot(std::string_view verb, std::string_view what, std::string_view why);

// A file's name in a message: as it is unless it holds bytes that quoted()
// escapes (other than '"' and '\\', a name's own on Windows), else quoted.
std::string file_name(std::string_view name);

// ------------------------------------------------------------ outside text

// Outside text (a script's, a file's, an argument's) as a message shows it:
// valid UTF-8 as text, '"' and '\\' escaped, control bytes, C1 controls,
// invalid UTF-8 and the characters that show nothing (zero-width ones,
// marks and overrides of writing direction, a byte-order mark) as \xHH. No
// byte of it reaches the terminal raw, and none hides.
std::string escaped(std::string_view text);

// A character value as our hosts show it: in double quotes, escaped as
// escaped() escapes; with `ascii`, every byte past 0x7E as \xHH too
// (zolhost's --exact form). `columns`, when given, is set to what it takes
// on a terminal, a column a character.
std::string quoted(std::string_view bytes, bool ascii = false, std::size_t *columns = nullptr);

// The bytes of the character that starts at text[at]: a valid UTF-8
// sequence's, else 1.
std::size_t character_bytes(std::string_view text, std::size_t at);

// A script's text in a message: escaped(), cut after its first `most`
// characters with "..." after it.
std::string escaped_excerpt(std::string_view text, std::size_t most = 40);

// A file's bytes in a message: quoted(), cut after `most` bytes (at a
// character's start) with "... (N bytes)" after it.
std::string quoted_excerpt(std::string_view bytes, std::size_t most = 40);

// ------------------------------------------------------------ a program's message

// A program's message to its user, one line headed by the program's name:
// "zolhost: cannot read x.zol: No such file or directory".
void print_message(std::ostream &to, std::string_view program, std::string_view text);

} // namespace hosts::layer
