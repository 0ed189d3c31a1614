// The terminal standard output goes to, when it goes to one: its size, and
// a pager for text longer than it.
#pragma once

#include <cstddef>
#include <string_view>

namespace hosts::zolhost::screen {

// Whether a standard descriptor (0, 1, 2) is a terminal.
bool is_terminal(int fd);

// Columns: COLUMNS, else what the terminal says, else 0 (none known).
std::size_t width();

// Lines: LINES, else what the terminal says, else 0 (none known).
std::size_t height();

// Shows `text` through the pager ($PAGER, else less -FRX) when standard
// output is a terminal and the text is longer than it; true when it did.
// Otherwise, or when no pager runs, the text is the caller's to write; a
// pager that fails (ends with a status other than 0) is said so on
// standard error first.
bool page(std::string_view text);

} // namespace hosts::zolhost::screen
