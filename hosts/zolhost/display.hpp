// Printing values: a label line, then the elements in aligned columns. The
// numbers of one matrix share one format, with enough significant digits to
// tell its values apart; past a threshold only the first and last rows and
// columns are shown. Rows wider than the terminal are shown in chunks of
// columns, each headed with its column range. --exact prints literals that
// read back bit for bit.
#pragma once

#include "hosts/layer/matrix.hpp"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace hosts::zolhost::display {

inline constexpr std::size_t default_width = 80;

struct options {
  bool exact = false; // literals that read back bit for bit, every element
  bool full = false;  // every element, also past the threshold
  int digits = 0;     // significant digits; 0: seven, more where values would look alike
  std::size_t width = default_width; // a line's most characters; 0: no limit. Wider
                                     // rows are shown in chunks of columns
};

inline constexpr std::size_t summary_threshold = 1000; // more elements: summarised
inline constexpr std::size_t edge_items = 3;           // rows and columns kept at each end
inline constexpr int default_digits = 7;
inline constexpr int max_digits = 17; // enough to tell any two doubles apart

// "ans: 2 x 3" and the rows; with --exact, "{...} # ans: 2 x 3", and for a
// name "x = {...} # x: 2 x 3", which read back gives the same value.
void print(std::ostream &out, std::string_view label, const layer::matrix &m, const options &o);

// The text of one number that reads back to exactly these bits: the shortest
// round-trip form, "inf", "nan", or "nan(0x...)" for other NaN payloads.
std::string exact_number(std::uint64_t bits);

} // namespace hosts::zolhost::display
