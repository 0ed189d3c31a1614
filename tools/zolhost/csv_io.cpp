/*
 * Reads CSV text into numeric or character matrices through libcsv and writes a matrix back as
 * CSV. A walk reads the file in chunks and gives the parser a line at a time; the callbacks pass
 * each field, then the finished record, to a handler, which collects values and reports trouble
 * through the walk's fail. One handler keeps a single named column, the other the whole file, and
 * both let a shape check the field counts. Handler and walk refer to each other, so the handler's
 * w must be set before run. Numbers travel as the raw 64 bits of a double.
 */
#include "tools/zolhost/csv_io.hpp"
#include "ourhost/common.hpp"
#include "tools/zolhost/syntax.hpp"

#include <csv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace zolhost::csv {

namespace {

// The size of the read buffer and, in write, the amount of text gathered before it goes to the
// file.
constexpr std::size_t chunk_size = 1 << 20;
namespace bits = ourhost::double_bits;
constexpr std::size_t most_rows = ourhost::most_per_dimension;
// The NaN that number_bits gives, to which it may add a sign: all exponent bits and the quiet bit.
constexpr std::uint64_t quiet_nan = bits::exponent | bits::quiet;

std::string in_quotes(std::string_view s) {
  std::string q(1, '\'');
  q.append(s);
  q.push_back('\'');
  return q;
}

// The fields of a file, record by record, through a handler:
//   bool field(std::string_view bytes, std::size_t column, std::int64_t line)
//   bool record(std::size_t fields, std::int64_t line)
// A handler that returns false has set the error; reading stops there. The
// file is fed to the parser a line at a time, so that every field knows the
// line it ends on (a quoted field may span lines).
template <class handler> class walk {
public:
  // Path and handler are held by reference and must outlive the walk. The counters are never
  // reset, so a walk serves one run.
  walk(const std::string &path, handler &h) : path_(path), h_(h) {}

  // False means the reading stopped, with the reason in why. That reason is empty when a handler
  // returned false without calling fail, as column_reader does on a value that is not a number.
  bool run(std::string &why) {
    std::FILE *f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) {
      why = path_ + ": cannot read it: " + std::strerror(errno);
      return false;
    }
    std::error_code ec;
    // On Linux fopen opens a directory for reading and only the later read fails, so the case is
    // told apart here.
    if (std::filesystem::is_directory(path_, ec)) {
      std::fclose(f);
      why = path_ + ": cannot read it: it is a directory";
      return false;
    }
    csv_parser p;
    csv_init(&p, CSV_STRICT | CSV_STRICT_FINI);
    // By default libcsv strips blanks around unquoted fields. Here they stay, so a header field "
    // age" does not match the name "age"; number_bits does its own trimming.
    csv_set_space_func(&p, [](unsigned char) { return 0; }); // bytes as in the file
    std::unique_ptr<char[]> buf(new char[chunk_size]);
    bool first = true, ok = true;
    std::size_t n;
    while (ok && (n = std::fread(buf.get(), 1, chunk_size, f)) > 0) {
      std::string_view chunk(buf.get(), n);
      // Left in place, the mark would become part of the first field and spoil a header name or a
      // number there.
      if (first && chunk.substr(0, 3) == "\xEF\xBB\xBF")
        chunk.remove_prefix(3);
      first = false;
      while (ok && !chunk.empty()) {
        const std::size_t nl = chunk.find('\n');
        const std::size_t len = nl == std::string_view::npos ? chunk.size() : nl + 1;
        // The counters move only after the piece is parsed, so a field closed by this new line
        // still sees the line it ends on. A line cut by the end of a chunk is fed in pieces, and
        // column_ carries on between them.
        ok = feed(p, chunk.substr(0, len), why);
        offset_ += len;
        if (nl != std::string_view::npos) {
          ++line_;
          column_ = 1;
        } else {
          column_ += len;
        }
        chunk.remove_prefix(len);
      }
    }
    if (ok && std::ferror(f) != 0) {
      why = path_ + ": cannot read it: " + std::strerror(errno);
      ok = false;
    }
    std::fclose(f);
    // csv_fini delivers the last record when the file has no final new line. The handler may
    // therefore still fail here, which is why failed_ is looked at once more below.
    if (ok && csv_fini(&p, on_field, on_record, this) != 0) {
      why = path_ + ": the file ends inside a quoted field";
      ok = false;
    }
    if (ok && failed_) {
      why = error_;
      ok = false;
    }
    csv_free(&p);
    return ok;
  }

  // Bytes of the file read so far, and all of them.
  std::uintmax_t offset() const { return offset_; }
  std::uintmax_t size() const {
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(path_, ec);
    return ec ? 0 : n;
  }

  // Columns count from 1. Handlers pass a field's index plus 1, feed passes a byte's position in
  // the line.
  std::string at(std::int64_t line, std::size_t column, const std::string &what) const {
    return path_ + ": " + ourhost::line_column(line, std::int64_t(column)) + ": " + what;
  }
  std::string at(std::int64_t line, const std::string &what) const {
    return path_ + ": line " + std::to_string(line) + ": " + what;
  }
  // The first error is kept; later ones do not replace it.
  void fail(std::string why) {
    if (!failed_)
      error_ = std::move(why);
    failed_ = true;
  }

private:
  bool feed(csv_parser &p, std::string_view s, std::string &why) {
    const std::size_t done = csv_parse(&p, s.data(), s.size(), on_field, on_record, this);
    // A callback cannot stop csv_parse, so it may run to the end of the piece after a failure. The
    // handler's error is therefore tested before the byte count.
    if (failed_) {
      why = error_;
      return false;
    }
    if (done == s.size())
      return true;
    // The parser stops at the offending byte: in a line a,b"c fed whole, done is 3 and the message
    // says column 4.
    if (csv_error(&p) == CSV_EPARSE)
      why = at(line_, column_ + done,
               "a quote inside a field that does not begin with one, or a quoted field not "
               "followed by ',' or the line's end (a quote inside quotes is doubled: \"\")");
    else
      why = path_ + ": " + csv_strerror(csv_error(&p));
    return false;
  }

  static void on_field(void *s, std::size_t len, void *self) {
    auto &w = *static_cast<walk *>(self);
    // After a failure the handler gets no more fields, though the parser may still deliver some.
    if (!w.failed_ && !w.h_.field(std::string_view(static_cast<const char *>(s), s ? len : 0),
                                  w.fields_, w.line_))
      w.failed_ = true;
    ++w.fields_;
  }
  static void on_record(int, void *self) {
    auto &w = *static_cast<walk *>(self);
    if (!w.failed_ && !w.h_.record(w.fields_, w.line_))
      w.failed_ = true;
    w.fields_ = 0;
  }

  const std::string &path_;
  handler &h_;
  std::int64_t line_ = 1;
  std::uintmax_t offset_ = 0;
  std::size_t column_ = 1; // of the first byte fed next
  std::size_t fields_ = 0; // in the record being read
  bool failed_ = false;
  std::string error_;
};

// The rows of a file checked against the first: every line has as many
// fields as the first.
struct shape {
  std::size_t columns = 0;
  std::size_t records = 0;
  // Empty when the line fits, else what is wrong with it.
  std::string check(std::size_t fields) {
    // The first record sets the width, and records counts it too, header or not. After a first
    // line of 3 fields, a line of 2 gives "2 fields, the first line has 3".
    if (records++ == 0)
      columns = fields;
    else if (fields != columns)
      return std::to_string(fields) + (fields == 1 ? " field" : " fields") +
             ", the first line has " + std::to_string(columns);
    if (records > most_rows)
      return "more than " + std::to_string(ourhost::most_per_dimension) + " lines";
    return {};
  }
};

ourhost::matrix numeric(std::vector<std::uint64_t> values, std::size_t rows, std::size_t cols) {
  // Gives back spare room above a quarter: 1000 values are reallocated when the capacity is over
  // 1250.
  if (values.capacity() > values.size() + values.size() / 4)
    values.shrink_to_fit();
  auto storage = std::make_shared<std::vector<std::uint64_t>>(std::move(values));
  return ourhost::matrix::over(ourhost::numeric_code, std::int32_t(rows), std::int32_t(cols), 8,
                               storage, storage->data());
}

std::string column_list(const std::vector<std::string> &names) {
  std::string all;
  for (const std::string &n : names)
    all += (all.empty() ? "" : ", ") + in_quotes(n);
  return all;
}

// One column by its header's name, as numbers (or, when `character`, as
// the bytes of each value).
struct column_reader {
  walk<column_reader> *w = nullptr;
  std::string_view name;
  bool character = false;
  shape rows;
  std::vector<std::string> header;
  std::size_t wanted = 0;
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> texts;
  std::string why;
  bool not_numeric = false; // found a value that is not a number

  bool field(std::string_view bytes, std::size_t column, std::int64_t line) {
    // record() counts a line only after its fields have come, so records is still 0 throughout the
    // first line.
    if (rows.records == 0) {
      header.emplace_back(bytes);
      return true;
    }
    if (column != wanted)
      return true;
    if (character) {
      if (bytes.size() > syntax::max_char_width) {
        w->fail(w->at(line, column + 1,
                      "a value of " + std::to_string(bytes.size()) + " bytes, more than " +
                          std::to_string(syntax::max_char_width)));
        return false;
      }
      texts.emplace_back(bytes);
      return true;
    }
    const auto bits = number_bits(bytes);
    if (!bits) {
      not_numeric = true; // read again as character values
      return false;
    }
    numbers.push_back(*bits);
    return true;
  }
  bool record(std::size_t fields, std::int64_t line) {
    if (const std::string wrong = rows.check(fields); !wrong.empty()) {
      w->fail(w->at(line, wrong));
      return false;
    }
    // The header line is now complete, so the name can be turned into an index before any data
    // field arrives. With duplicate names the first one wins.
    if (rows.records == 1) {
      const auto it = std::find(header.begin(), header.end(), name);
      if (it == header.end()) {
        w->fail(w->at(line,
                      "no column " + in_quotes(name) + "; the columns are " + column_list(header)));
        return false;
      }
      wanted = std::size_t(it - header.begin());
    }
    return true;
  }
};

struct all_reader {
  walk<all_reader> *w = nullptr;
  shape rows;
  bool header = false;
  std::vector<std::uint64_t> numbers;
  std::size_t first_number = 0; // where the first line's values begin

  bool field(std::string_view bytes, std::size_t column, std::int64_t line) {
    const auto bits = number_bits(bytes);
    // Whether the first line is a header is known only at its end. Until then its values are
    // stored, with 0 standing in for a field that is no number, and record() drops them all if one
    // such field was found. Empty fields count as numbers, being NaN.
    if (rows.records == 0) {
      header = header || !bits;
      numbers.push_back(bits.value_or(0));
      return true;
    }
    if (!bits) {
      w->fail(w->at(line, column + 1, in_quotes(bytes) + " is not a number"));
      return false;
    }
    // Each later field adds one value, so this equality holds at most once.
    if (numbers.size() == estimate_after)
      reserve_for_the_file();
    numbers.push_back(*bits);
    return true;
  }
  // Room for the whole file's values, guessed from its first lines, so that
  // the values take about their own size and are not copied as they grow.
  static constexpr std::size_t estimate_after = 1 << 14;
  void reserve_for_the_file() {
    // With 16384 values in the first 100000 bytes of a 1000000-byte file, room is made for 168140.
    // If the size is unknown, size() is 0 and the 1024 asked for is less than what is already
    // held, so nothing happens.
    const double per_byte =
        double(numbers.size()) / double(std::max<std::uintmax_t>(w->offset(), 1));
    numbers.reserve(std::size_t(per_byte * double(w->size()) * 1.02) + 1024);
  }
  bool record(std::size_t fields, std::int64_t line) {
    if (const std::string wrong = rows.check(fields); !wrong.empty()) {
      w->fail(w->at(line, wrong));
      return false;
    }
    if (rows.records == 1 && header)
      numbers.clear();
    return true;
  }
};

// The shortest text that reads back to these bits; NaN as NaN.
void append_number(std::string &out, std::uint64_t value) {
  if ((value & bits::exponent) == bits::exponent && (value & bits::mantissa) != 0) {
    out += "NaN";
    return;
  }
  // The longest shortest form of a double, such as -1.7976931348623157e+308, has 24 characters, so
  // to_chars cannot run out of room.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::bit_cast<double>(value));
  out.append(buf, r.ptr);
}

} // namespace

std::optional<std::uint64_t> number_bits(std::string_view s) {
  s = ourhost::trimmed(s);
  if (s.empty() || s == "NA")
    return quiet_nan;
  std::uint64_t sign = 0;
  std::string_view digits = s;
  // from_chars takes no leading plus, so the sign is removed here and put back as a bit at the
  // end, which also keeps -0. A second sign is refused below, since from_chars would accept the
  // minus in "+-5".
  if (digits.front() == '+' || digits.front() == '-') {
    sign = digits.front() == '-' ? bits::sign : 0;
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() == '+' || digits.front() == '-')
    return std::nullopt;
  double d = 0;
  const auto r =
      std::from_chars(digits.data(), digits.data() + digits.size(), d, std::chars_format::general);
  // The whole text must be used: "0x10" stops after the 0 and is no number.
  if (r.ptr != digits.data() + digits.size())
    return std::nullopt;
  // from_chars leaves d alone when out of range, so strtod decides: 1e999 becomes inf, 1e-999
  // becomes 0.
  if (r.ec == std::errc::result_out_of_range) {
    const std::string copy(digits); // beyond a double: inf, or a zero
    d = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  const auto value = std::bit_cast<std::uint64_t>(d);
  if ((value & bits::exponent) == bits::exponent && (value & bits::mantissa))
    return quiet_nan | sign;
  return value | sign;
}

bool read_column(const std::string &path, std::string_view column, ourhost::matrix &m,
                 std::string &why) {
  // The first pass reads numbers. If it meets a value that is none, the file is read again from
  // the start with a fresh handler that keeps bytes; other errors end the call at once.
  for (bool character : {false, true}) {
    column_reader c;
    c.name = column;
    c.character = character;
    walk<column_reader> w(path, c);
    c.w = &w;
    if (!w.run(why)) {
      if (c.not_numeric && !character)
        continue;
      return false;
    }
    if (c.rows.records == 0) {
      why = path + ": the file is empty: no line names the columns";
      return false;
    }
    // The header is not a row. A file with nothing else gives a 0 x 1 numeric matrix.
    const std::size_t rows = c.rows.records - 1;
    if (!character) {
      m = numeric(std::move(c.numbers), rows, 1);
      return true;
    }
    // Values are padded to the longest, and to at least 1 byte even if all are empty: "a" and
    // "bcd" are stored as "a  bcd" with width 3.
    std::size_t width = 1;
    for (const std::string &t : c.texts)
      width = std::max(width, t.size());
    auto storage = std::make_shared<std::string>();
    storage->reserve(width * rows);
    for (const std::string &t : c.texts) {
      storage->append(t);
      storage->append(width - t.size(), ' ');
    }
    m = ourhost::matrix::over(ourhost::character_code, std::int32_t(rows), 1, std::int32_t(width),
                              storage, storage->data());
    return true;
  }
  return false;
}

bool read_all(const std::string &path, ourhost::matrix &m, std::string &why) {
  all_reader a;
  walk<all_reader> w(path, a);
  a.w = &w;
  if (!w.run(why))
    return false;
  // An empty file or a lone header gives a 0 x 0 matrix, not an error.
  const std::size_t rows = a.rows.records - (a.header ? 1 : 0);
  const std::size_t cols = rows == 0 ? 0 : a.rows.columns;
  if (cols > most_rows) {
    why = path + ": more than " + std::to_string(ourhost::most_per_dimension) + " columns";
    return false;
  }
  m = numeric(std::move(a.numbers), rows, cols);
  return true;
}

bool write(const std::string &path, const ourhost::matrix &m, std::string &why) {
  // The text goes to a neighbour of the target and is renamed over it only after a successful
  // close, so a failed write leaves the old file untouched.
  const std::string temporary = path + ".zolhost-partial";
  std::FILE *f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) {
    why = path + ": cannot write it: " + std::strerror(errno);
    return false;
  }
  std::string out;
  out.reserve(chunk_size + 4096);
  bool ok = true;
  const auto flush = [&] {
    // After one failed write nothing more is written, but the text is still cleared.
    ok = ok && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    out.clear();
  };
  const std::size_t rows = std::size_t(m.rows()), cols = std::size_t(m.cols());
  const std::size_t width = std::size_t(m.width());
  const unsigned char *data = m.data();
  std::vector<char> quoted_value;
  for (std::size_t i = 0; ok && i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      if (j != 0)
        out += ',';
      if (m.type_code() == ourhost::character_code) {
        const std::string_view v = ourhost::unpadded(
            std::string_view(reinterpret_cast<const char *>(data) + (i * cols + j) * width, width));
        // Room for the worst case, each byte a doubled quote plus the two outer ones: a"b needs 6
        // bytes and gets 8.
        quoted_value.resize(2 * v.size() + 2);
        const std::size_t n =
            csv_write(quoted_value.data(), quoted_value.size(), v.data(), v.size());
        out.append(quoted_value.data(), n);
      } else {
        std::uint64_t bits;
        std::memcpy(&bits, data + 8 * (i * cols + j), sizeof bits);
        append_number(out, bits);
      }
    }
    out += '\n';
    if (out.size() >= chunk_size)
      flush();
  }
  flush();
  // Saved before fclose, which may change errno.
  const int write_error = errno;
  // fclose stands first so that it runs even after a failure; its own result counts because
  // buffered bytes may fail to reach the file only then.
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok)
    std::filesystem::rename(temporary, path, ec);
  if (!ok || ec) {
    why = path + ": cannot write it: " +
          (ec ? ec.message() : std::string(std::strerror(write_error ? write_error : errno)));
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

} // namespace zolhost::csv
