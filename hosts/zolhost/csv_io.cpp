// read_csv's options, numbers in and out, messages, and write_csv. The
// reader itself is in csv_read.cpp, the safe file writes in file_output.cpp.
#include "hosts/zolhost/csv_io.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/zolhost/file_output.hpp"
#include "hosts/zolhost/syntax.hpp"
#include "hosts/zolhost/values.hpp"

#include <csv.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace hosts::zolhost::csv {

namespace {

// The shortest text that reads back to these bits, NaN as NaN, at `to`,
// which has room for 32 bytes; gives the end.
char *put_number(char *to, std::uint64_t bits) {
  // Tested on the bits, so a NaN of any sign or payload is written as NaN. An infinity has a zero
  // mantissa and goes on to to_chars, which writes inf or -inf.
  if ((bits & layer::double_bits::exponent) == layer::double_bits::exponent &&
      (bits & layer::double_bits::mantissa) != 0) [[unlikely]] {
    std::memcpy(to, "NaN", 3);
    return to + 3;
  }
  // The result's error code needs no look: the shortest form of a double takes at most 24
  // characters, as -1.7976931348623157e+308 does.
  return std::to_chars(to, to + 32, std::bit_cast<double>(bits)).ptr;
}

constexpr const char *options_named =
    "; the options are 'skip', K; 'header', 0 or 1; 'separator', S; 'missing', {...} and "
    "'text', 1";

// 0 or 1, for 'header' and 'text'.
std::optional<bool> flag(const layer::matrix &m) {
  // An empty result covers both a value that is no whole number and one above 1; parse_options
  // words the message for its option.
  const auto v = values::whole_number_of(m, 0);
  if (!v || *v > 1)
    return std::nullopt;
  return *v == 1;
}

} // namespace

// An exact comparison, case included, so the caller trims the field first.
bool missing_values::has(std::string_view trimmed) const {
  for (const std::string &w : words)
    if (w == trimmed)
      return true;
  return false;
}

std::string separator_text(char separator) {
  switch (separator) {
  case '\t':
    return "\"\\t\"";
  case blanks:
    return "' '";
  default:
    return std::string("'") + separator + "'";
  }
}

layer::outcome<read_options> parse_options(std::span<const layer::matrix *const> args) {
  read_options o;
  std::size_t next = 0;
  // An odd count means a COLUMN comes first: ('age', 'skip', 1) is a column and one pair. A lone
  // 'skip' is therefore taken as a column's name, not as an option.
  if (args.size() % 2 == 1) { // FILE, COLUMN, then pairs
    const layer::matrix &c = *args[0];
    if (std::optional<std::string> name = values::text_of(c)) {
      // Number 0 marks a pick by name; numbers given by the user start at 1.
      o.column = column_pick{std::move(*name), 0};
    } else if (const auto n = values::whole_number_of(c, 1)) {
      o.column = column_pick{{}, *n};
    } else
      return layer::failure{"COLUMN is a name, such as 'age', or a column's number from 1"};
    next = 1;
  }
  std::vector<std::string> given;
  for (; next < args.size(); next += 2) { // an even number of them left
    const layer::matrix &name = *args[next], &value = *args[next + 1];
    const std::optional<std::string> option = values::text_of(name);
    std::string known;
    // `known` takes the table's spelling rather than the user's, so 'Skip' and 'skip' are found to
    // be the same option in the check for duplicates.
    for (const char *each : option_names)
      if (option && layer::same_name(*option, each))
        known = each;
    if (known.empty())
      return layer::failure{(option ? "no option " + layer::quoted_excerpt(*option)
                                    : std::string("an option's name is text")) +
                            options_named};
    if (std::find(given.begin(), given.end(), known) != given.end())
      return layer::failure{"'" + known + "' is given twice"};
    given.push_back(known);
    if (known == "skip") {
      const auto k = values::whole_number_of(value, 0);
      if (!k)
        return layer::failure{layer::takes("'skip'", "a number of lines, a whole number from 0")};
      o.skip = *k;
    } else if (known == "header") {
      const auto h = flag(value);
      if (!h)
        return layer::failure{
            layer::takes("'header'", "0 (no header line) or 1 (the first line names the columns)")};
      o.header = *h ? header_line::first : header_line::none;
    } else if (known == "separator") {
      // A value of blanks gives empty text here, just as '' does, so the width is what tells a
      // blank separator from no text at all.
      const std::optional<std::string> s = values::text_of(value);
      // a blank is the one whose padding is itself
      const bool blank = value.type_code() == layer::character_code && value.rows() == 1 &&
                         value.cols() == 1 && value.width() >= 1 && s && s->empty();
      if (blank)
        o.separator = blanks;
      else if (s && (*s == "," || *s == ";" || *s == "\t"))
        o.separator = (*s)[0];
      else if (s && *s == "\\t") // '\t' in single quotes, as other languages write a tab
        o.separator = '\t';
      else
        return layer::failure{layer::takes("'separator'", "',', ';', \"\\t\" (a tab) or ' ' "
                                                          "(blanks and tabs, a run of them one "
                                                          "separator)")};
    } else if (known == "missing") {
      std::optional<std::vector<std::string>> words = values::texts_of(value);
      if (!words)
        return layer::failure{layer::takes(
            "'missing'", "character values, the fields read as NaN, as {'NA', '-999', ''}")};
      // The words given replace the default set, they do not add to it: after {'-999'} a field NA
      // is no longer missing.
      o.missing.words = std::move(*words);
      o.missing.before_numbers = false;
      // Each word is tried as a number against an empty set, so that it cannot match itself as
      // missing. '-999' reads as a number and turns before_numbers on; 'NA' does not.
      for (const std::string &w : o.missing.words)
        if (!w.empty() && number_bits(w, missing_values{{}, false}))
          o.missing.before_numbers = true;
    } else {
      const auto t = flag(value);
      if (!t)
        return layer::failure{
            layer::takes("'text'", "1 (the column as character values, exact) or 0")};
      o.text = *t;
    }
  }
  // Checked after the loop because 'text' can stand anywhere among the pairs.
  if (o.text && !o.column)
    return layer::failure{
        "'text', 1 reads one column as character values: read_csv(FILE, COLUMN, 'text', 1)"};
  return o;
}

bool inexact_whole_number(std::string_view s) {
  if (!s.empty() && (s.front() == '-' || s.front() == '+'))
    s.remove_prefix(1);
  // Leading zeros would spoil both the digit count and the comparison with to_chars's text; one
  // digit is kept so that 000 becomes 0.
  while (s.size() > 1 && s.front() == '0')
    s.remove_prefix(1);
  if (s.size() < 16) // below 2^53: every whole number is a double
    return false;
  // A point or an exponent makes the field something other than plain digits, and rounding is
  // accepted there.
  for (const char c : s)
    if (c < '0' || c > '9')
      return false;
  double d = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc())
    return true; // beyond a double
  // The double is written out in full and compared with the digits: 9007199254740993 reads as
  // 9007199254740992 and differs, while 9007199254740994 comes back unchanged. The largest double
  // has 309 digits, so 320 bytes hold any.
  char exact[320];
  const auto w = std::to_chars(exact, exact + sizeof exact, d, std::chars_format::fixed, 0);
  return w.ec != std::errc() || std::string_view(exact, std::size_t(w.ptr - exact)) != s;
}

std::optional<std::uint64_t> number_bits(std::string_view s, const missing_values &missing) {
  s = layer::trimmed(s);
  // Looked at before anything else, so a word such as '-' or the empty field is missing instead of
  // a failed number.
  if (missing.has(s))
    return layer::double_bits::quiet_nan;
  std::uint64_t sign = 0;
  std::string_view digits = s;
  if (digits.empty())
    return std::nullopt;
  // from_chars takes no '+', so the sign is removed here and put back as a bit at the end. A
  // second sign, as in +-5, is refused below because from_chars would accept the '-'.
  if (digits.front() == '+' || digits.front() == '-') {
    sign = digits.front() == '-' ? layer::double_bits::sign : 0;
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() == '+' || digits.front() == '-')
    return std::nullopt;
  double d = 0;
  const auto r =
      std::from_chars(digits.data(), digits.data() + digits.size(), d, std::chars_format::general);
  // The number has to use up the field: 12abc stops after 12 and is none.
  if (r.ptr != digits.data() + digits.size())
    return std::nullopt;
  // Comes before the range check, so a run of digits too long for a double is refused, whereas
  // 1e999 goes on to become inf.
  if (inexact_whole_number(digits))
    return std::nullopt;
  // from_chars reports too large and too small with one code and leaves d as it was, so too_large
  // looks at the digits: 1e999 gives inf, 1e-999 gives 0.
  if (r.ec == std::errc::result_out_of_range) // beyond a double: inf, or a zero
    d = syntax::too_large(digits) ? HUGE_VAL : 0.0;
  else if (r.ec != std::errc())
    return std::nullopt;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  if ((bits & layer::double_bits::exponent) == layer::double_bits::exponent &&
      (bits & layer::double_bits::mantissa))
    return layer::double_bits::quiet_nan | sign;
  // Setting the bit, not negating, also makes -0 a negative zero.
  return bits | sign;
}

layer::outcome<void> write(const std::string &path, const layer::matrix &m,
                           std::span<const std::string> header) {
  // The outcome is commit()'s on every path after open(), also when a write has failed.
  file_output file;
  if (const layer::outcome<void> opened = file.open(path); !opened)
    return opened;
  if (!header.empty()) {
    std::string line;
    for (std::size_t k = 0; k < header.size(); ++k) {
      const std::string &name = header[k];
      line += k == 0 ? "" : ",";
      if (name.find_first_of(",\"\r\n") == std::string::npos) {
        line += name;
      } else {
        // Sized for the worst case, every byte a doubled quote plus the two around them: a"b takes
        // 6 of its 8 bytes.
        std::vector<char> quoted(2 * name.size() + 2);
        line.append(quoted.data(),
                    csv_write(quoted.data(), quoted.size(), name.data(), name.size()));
      }
    }
    line += '\n';
    if (!file.write(line.data(), line.size()))
      return file.commit();
  }
  const std::size_t rows = std::size_t(m.rows()), cols = std::size_t(m.cols());
  const std::size_t width = std::size_t(m.width());
  const bool character = m.type_code() == layer::character_code;
  // The text of a chunk of rows, written out when past chunk_size; a value
  // takes at most `most` bytes and its comma or line end one more.
  const std::size_t most = character ? 2 * width + 2 : 32;
  // A value is begun only while `to` is before `full`, so the extra most + 1 bytes hold it and its
  // separator without a check inside the value.
  std::vector<char> out(chunk_size + most + 1);
  char *const start = out.data(), *const full = start + chunk_size;
  char *to = start;
  bool ok = true;
  // Moves on by one element at a time through the whole loop, so the elements must lie row after
  // row.
  const unsigned char *at = m.data();
  for (std::size_t i = 0; ok && i < rows; ++i) {
    if (cols == 0) { // a row of nothing: a line of nothing
      *to++ = '\n';
      if (to >= full) {
        ok = file.write(start, std::size_t(to - start));
        to = start;
      }
    }
    for (std::size_t j = 0; j < cols; ++j) {
      if (character) {
        const std::string_view v =
            layer::unpadded(std::string_view(reinterpret_cast<const char *>(at), width));
        // csv_write puts quotes around every value, also one that needs none; the padding is taken
        // off first and is not in the file.
        to += csv_write(to, most, v.data(), v.size());
        at += width;
      } else {
        std::uint64_t bits;
        // Copied because the bytes at `at` need not be aligned for a 64-bit read.
        std::memcpy(&bits, at, sizeof bits);
        to = put_number(to, bits);
        at += 8;
      }
      *to++ = j + 1 == cols ? '\n' : ',';
      if (to >= full) {
        ok = file.write(start, std::size_t(to - start));
        to = start;
      }
    }
  }
  // Writes the last part of a chunk, left out once an earlier write has failed.
  if (ok)
    file.write(start, std::size_t(to - start));
  return file.commit();
}

} // namespace hosts::zolhost::csv
