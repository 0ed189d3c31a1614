// CSV files in and out: a column by its header name, the whole file as a
// numeric matrix, a matrix written back. The quoting rules (RFC 4180:
// quoted fields, doubled quotes, commas and new lines inside quotes) are
// libcsv's; CRLF line ends and a UTF-8 byte-order mark are read too.
//
//   read_column("d.csv", "age", m, why)   n x 1, numeric or character
//   read_all("d.csv", m, why)             numeric; a first line that is not
//                                         all numbers is a header, skipped
//   write("out.csv", m, why)              one line a row, no header
//
// Each returns false with one line in `why` naming the file, and the line
// and column where reading failed; `m` is set only on success. A file that
// cannot be written whole is left as it was.
#pragma once

#include "ourhost/matrix.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolhost::csv {

bool read_column(const std::string &path, std::string_view column, ourhost::matrix &m,
                 std::string &why);
bool read_all(const std::string &path, ourhost::matrix &m, std::string &why);
bool write(const std::string &path, const ourhost::matrix &m, std::string &why);

// A field read as a number: blanks around it ignored; empty, NA and NaN (any
// case) are NaN; inf and -inf; none when it is not a number.
std::optional<std::uint64_t> number_bits(std::string_view field);

} // namespace zolhost::csv
