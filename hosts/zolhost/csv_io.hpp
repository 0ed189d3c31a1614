// CSV files in and out: one column by its header's name or its number, the
// whole file as a numeric matrix, a matrix written back.
//
//   read("d.csv", {.column = column_pick{"age"}})    n x 1, numeric or character
//   read("d.csv", {.column = column_pick{"", 2}})    the second column
//   read("d.csv", {.skip = 1})                       numeric; the first line skipped,
//                                                    then a header unless all numbers
//   read("d.csv", {.separator = blanks})             runs of blanks and tabs
//   write("out.csv", m, {})                          one line a row, no header
//
// Quoting is RFC 4180's (quoted fields, doubled quotes, separators and
// line ends inside quotes), through libcsv; fields separated by blanks are
// split here, their quotes closed on their line. CRLF, LF and CR line ends
// and a UTF-8 byte-order mark are read (a UTF-16 or UTF-32 one is refused);
// blank lines are skipped. Lines are counted from 1, every line of the file
// (skipped and blank ones too), in 64 bits.
//
// Each fails with one line naming the file, and the line and column where
// reading failed, the file's own bytes escaped as the display escapes
// character values. A file that cannot be written whole is left as it was
// (see file_output.hpp).
#pragma once

#include "hosts/layer/matrix.hpp"
#include "hosts/layer/outcome.hpp"
#include "hosts/layer/wording.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::zolhost::csv {

// The bytes read, and written, at a time.
inline constexpr std::size_t chunk_size = std::size_t(1) << 20;

// A column by its header's name, or by its number from 1 (when `number` is
// not 0).
struct column_pick {
  std::string name;
  std::uint64_t number = 0;
};

enum class header_line {
  guess, // the first line is a header unless all its fields are numbers
  none,  // 'header', 0: every line is data
  first, // 'header', 1: the first line names the columns
};

// The fields that read as NaN in a numeric column, compared without the
// blanks around them. The words inf and nan, in any case and with a sign,
// are numbers whatever the set.
struct missing_values {
  std::vector<std::string> words = {"NA", "N/A", "NaN", "nan", "null", "NULL", "-", ""};
  // Some word reads as a number ('-999'): the set is looked at before a
  // field is read as one.
  bool before_numbers = false;
  bool has(std::string_view trimmed) const;
};

// A separator's byte; blanks: a run of blanks and tabs, as R's read.table
// takes them (blanks before the first field and after the last are none).
inline constexpr char blanks = ' ';

struct read_options {
  std::optional<column_pick> column; // none: the whole file, as numbers
  std::uint64_t skip = 0;            // lines passed over before the header or the data
  header_line header = header_line::guess;
  // ',', ';', '\t' or blanks; 0: from the first line read, a tab or ';'
  // where it holds no comma but those, else ','
  char separator = 0;
  missing_values missing;
  bool text = false; // the column as character values, its bytes as in the file
  // Every record through libcsv, also those without a quote (which are
  // otherwise split at their commas here): the tests and the fuzzer hold
  // the two ways to the same results.
  bool every_record_through_libcsv = false;
};

// The names of read_csv's options, each given once at most; read_csv
// takes FILE, COLUMN and a name-value pair of each at the most.
inline constexpr const char *option_names[] = {"skip", "header", "separator", "missing", "text"};
inline constexpr std::int32_t most_read_arguments = 2 + 2 * std::int32_t(std::size(option_names));

// read_csv's arguments after FILE, as the statement gave them: [COLUMN]
// then name-value pairs ('skip', K; 'header', 0 or 1; 'separator', S;
// 'missing', {...}; 'text', 0 or 1; names in any case); or why they are not
// such.
layer::outcome<read_options> parse_options(std::span<const layer::matrix *const> args);

// Where a read's bytes come from.
class source {
public:
  virtual ~source() = default;
  // Up to `most` bytes into `to`; 0 at the end. On a failure, returns 0
  // with `error` set to an errno value.
  virtual std::size_t read(char *to, std::size_t most, int &error) = 0;
  // The bytes it holds in all, where that is known (for sizing the values
  // read), else 0.
  virtual std::uint64_t size() const { return 0; }
  // Asked once the read has ended, `bytes_read` in all: whether what was
  // read is what the source held, else why not (it changed meanwhile). A
  // source of a known size has changed when it gave another number of
  // bytes; a file when it has another size or was written since it was
  // opened.
  virtual layer::outcome<void> check_unchanged(std::uint64_t bytes_read) const {
    if (size() == 0 || bytes_read == size())
      return {};
    return layer::failure{"it changed while it was read: it had " +
                          layer::counted(std::int64_t(size()), "byte", "bytes") + ", " +
                          std::to_string(bytes_read) + " were read"};
  }
};

layer::outcome<layer::matrix> read(const std::string &path, const read_options &o);
// `name` stands for the file in messages.
layer::outcome<layer::matrix> read(source &from, std::string_view name, const read_options &o);

// A header line of the columns' names first, when `header` holds any (as
// many as the columns); a name is quoted where it holds a comma, a quote or
// a line end.
layer::outcome<void> write(const std::string &path, const layer::matrix &m,
                           std::span<const std::string> header);

// A field read as a number: blanks around it ignored; a word of `missing`
// is NaN, and so are nan and NaN in any case; inf and -inf; a number beyond
// a double is inf or a zero of its sign; none when it is not a number, or
// when it is a whole number that a double cannot hold exactly
// (9007199254740993).
std::optional<std::uint64_t> number_bits(std::string_view field,
                                         const missing_values &missing = {});

// Whether a field (a sign, then digits) is a whole number that a double
// cannot hold exactly: read as a number it would merge with another.
bool inexact_whole_number(std::string_view field);

// A separator as a statement writes it: ',', ';', "\t" or ' '.
std::string separator_text(char separator);

} // namespace hosts::zolhost::csv
