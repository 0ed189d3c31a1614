// Reading CSV files: a scanner that turns bytes into records, and the
// readers that turn records into a matrix.
//
// The scanner reads the file in chunks into one buffer and goes through it
// a line at a time. A line without a quote is split at its separators (a
// byte, or runs of blanks and tabs) where it lies: that is all RFC 4180 asks
// of such a line, and it is most lines of most files. A line that holds a
// quote, and every line after it until its record ends, goes to libcsv, a
// line at a time, so that each field knows the line it begins on; the
// fields libcsv gives are copied out until the record is whole. Separated
// by blanks, such a line is split here, its quoted fields closed on it.
// Either way a reader sees whole records: their fields' bytes, valid until
// the next record, and the line each field begins on.
// The whole file's reader also takes a quote-free line's fields one at a
// time, as they are found, its values read at once, and gives them back
// when the line turns out to hold a quote or to go on past the buffer.
//
// Lines end at LF, CRLF or a lone CR, inside quotes as well, and are counted
// from 1 over the whole file, skipped and blank lines too. A line with no
// bytes before its end is blank and skipped; a UTF-8 byte-order mark at the
// file's start is dropped.
//
// No field may hold more bytes than a character value holds (65535): the
// scanner stops at the first that does, also while the field still goes on,
// so that a file that never ends a field (/dev/zero) fails at once instead
// of filling the memory. At the end the source says whether it changed
// while it was read (a file cut short or written meanwhile): its values
// would not be the file's.
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/zolhost/csv_io.hpp"
#include "hosts/zolhost/display.hpp"
#include "hosts/zolhost/syntax.hpp"

#include <csv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <sys/stat.h>

namespace hosts::zolhost::csv {

namespace {

using line_number = std::uint64_t;

constexpr std::size_t first_unsized = std::size_t(64) << 10; // a pipe's buffer
constexpr std::uint64_t most_rows = layer::most_per_dimension;
constexpr std::size_t names_listed = 10; // of the columns, in an unknown column's message
constexpr std::size_t most_field_bytes = syntax::max_char_width;

// ------------------------------------------------------------ records

struct record {
  std::span<const std::string_view> fields;
  line_number line;                         // where it begins
  std::span<const line_number> field_lines; // where each field begins; empty: all on `line`
  std::string_view text = {};               // the line's bytes, where it is one line as it lies
  line_number line_of(std::size_t k) const { return field_lines.empty() ? line : field_lines[k]; }
};

// How far a scanner has read, for sizing what is read from it, and how it
// separates fields.
struct progress {
  std::uint64_t done = 0; // bytes before the buffer being scanned
  std::uint64_t size = 0; // of the whole source, 0 when not known
  char separator = ',';   // once the first line has been read
};

// The head of a message about a line of the file, or about a byte or a
// field of it: "f.csv: line 3: ", "f.csv: line 3, column 2: ".
std::string head(std::string_view name, line_number line, std::uint64_t column = 0) {
  return std::string(name) + ": " + layer::line_column(std::int64_t(line), std::int64_t(column)) +
         ": ";
}

// "more than 2147483647 lines": more than a matrix holds.
std::string past_the_limit(std::string_view things) {
  return "more than " + std::to_string(layer::most_per_dimension) + " " + std::string(things);
}

// ------------------------------------------------------------ finding bytes

inline bool ends_line(char c) { return c == '\n' || c == '\r'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// How a scanner separates fields: at one byte (',', ';', a tab), or at runs
// of blanks and tabs.
template <bool runs> struct separation {
  char byte;
  bool separates(char c) const {
    if constexpr (runs)
      return is_blank(c);
    else
      return c == byte;
  }
  bool special(char c) const { return separates(c) || c == '"' || ends_line(c); }
};

// The first line end in [q, e), or e when there is none.
[[gnu::always_inline]] inline const char *next_line_end(const char *q, const char *e) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  while (e - q >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
    if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(hit)); m != 0)
      return q + std::countr_zero(m);
    q += 16;
  }
#endif
  while (q < e && !ends_line(*q))
    ++q;
  return q;
}

// The separators, quotes and line ends of a stretch of bytes, in order:
// found 64 bytes at a time, a bit for each.
template <bool runs> class specials {
public:
  specials(const char *q, const char *e, separation<runs> s)
      : block_(q), end_(e), sep_(s), mask_(bits(q)) {}

  // The next one after those given, or the stretch's end.
  [[gnu::always_inline]] const char *next() {
    while (mask_ == 0) {
      if (end_ - block_ <= 64)
        return end_;
      block_ += 64;
      mask_ = bits(block_);
    }
    const char *p = block_ + std::countr_zero(mask_);
    mask_ &= mask_ - 1;
    return p;
  }

private:
  std::uint64_t bits(const char *q) const {
    std::uint64_t m = 0;
#if defined(__SSE2__)
    if (end_ - q >= 64) {
      const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i sep = _mm_set1_epi8(runs ? ' ' : sep_.byte), tab = _mm_set1_epi8('\t');
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16 * k));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, sep), _mm_cmpeq_epi8(v, quote)));
        if constexpr (runs)
          hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, tab));
        m |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
      }
      return m;
    }
#endif
    const std::ptrdiff_t n = std::min<std::ptrdiff_t>(end_ - q, 64);
    for (std::ptrdiff_t i = 0; i < n; ++i)
      if (sep_.special(q[i]))
        m |= std::uint64_t(1) << i;
    return m;
  }

  const char *block_, *end_;
  separation<runs> sep_;
  std::uint64_t mask_; // of the bytes from block_ not given yet
};

// ------------------------------------------------------------ libcsv's field buffer

// libcsv grows a field's buffer by a fixed step, so that a field of
// megabytes would be copied once a step. Its blocks come from here instead:
// each at least twice the last, with its room written before it, so that
// most steps find the room already there.
constexpr std::size_t block_head = alignof(std::max_align_t);

void *grow_block(void *p, std::size_t n) {
  std::size_t room = 0;
  char *base = nullptr;
  if (p != nullptr) {
    base = static_cast<char *>(p) - block_head;
    std::memcpy(&room, base, sizeof room);
    if (n <= room)
      return p;
  }
  if (n > std::size_t(-1) / 4)
    return nullptr;
  room = std::max(n, 2 * room);
  auto *grown = static_cast<char *>(std::realloc(base, room + block_head));
  if (grown == nullptr)
    return nullptr; // the old block stays as it was
  std::memcpy(grown, &room, sizeof room);
  return grown + block_head;
}

void free_block(void *p) {
  if (p != nullptr)
    std::free(static_cast<char *>(p) - block_head);
}

// The encoding that a byte-order mark at a file's start names, where it is
// one that zolhost does not read; else null.
const char *wide_encoding(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("\xFF\xFE\0\0"sv) || head.starts_with("\0\0\xFE\xFF"sv))
    return "UTF-32";
  if (head.starts_with("\xFF\xFE"sv) || head.starts_with("\xFE\xFF"sv))
    return "UTF-16";
  return nullptr;
}

// ------------------------------------------------------------ the scanner

// A reader that also takes the fields of a line without quotes one at a
// time, as they are found, once streaming() says so: begin_line(), field()
// for each, then end_line() with the line's bytes (false: it has failed),
// or drop() when the line is not to be taken after all.
template <class h>
concept streams = requires(h &r, std::string_view f, std::uint64_t line) {
  { r.streaming() } -> std::same_as<bool>;
  r.begin_line();
  r.field(f);
  r.drop();
  { r.end_line(line, f) } -> std::same_as<bool>;
};

// Hands each record of `from` to `h.take(record)`, which returns false when
// it has failed, its message in `h.why`. run() fails with that message, or
// with the scanner's own (a read error, a stray quote, a quoted field the
// file ends inside): each step of the scanner returns false once it has
// failed, its message kept in why_, as the statement reader keeps its own.
template <class handler, bool runs> class scanner {
public:
  scanner(source &from, std::string_view name, const read_options &o, handler &h, progress &p)
      : from_(from), name_(name), o_(o), h_(h), progress_(p),
        to_skip_(o.skip), sep_{o.separator == 0 ? ',' : o.separator}, sep_known_(o.separator != 0) {
    progress_.separator = sep_.byte;
    const std::uint64_t size = from.size();
    // a file's size and no more; from a pipe, what a pipe holds, more as it
    // fills the buffer
    cap_ = std::size_t(
        std::clamp<std::uint64_t>(size == 0 ? first_unsized : size + 1, 256, chunk_size));
    buf_.reset(new char[cap_]);
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);              // fails only without a parser
    csv_set_space_func(&parser_, [](unsigned char) { return 0; }); // bytes as in the file
    csv_set_realloc_func(&parser_, grow_block);
    csv_set_free_func(&parser_, free_block);
    csv_set_delim(&parser_, static_cast<unsigned char>(sep_.byte));
  }
  scanner(const scanner &) = delete;
  scanner &operator=(const scanner &) = delete;
  ~scanner() { csv_free(&parser_); }

  layer::outcome<void> run() {
    for (;;) {
      if (!fill() || !scan())
        return failure();
      if (eof_)
        break;
    }
    if (const layer::outcome<void> same = from_.check_unchanged(read_); !same)
      return layer::failure{layer::cannot("read", name_, same.reason())};
    if (!in_record_)
      return {};
    if (csv_fini(&parser_, on_field, on_record, this) != 0) {
      if (csv_error(&parser_) == CSV_ENOMEM)
        throw std::bad_alloc();
      why_ = head(name_, next_field_line_) +
             "a quoted field begins on this line and the file ends inside it";
      return failure();
    }
    if (long_field_ != 0) {
      field_too_long(long_field_line_, long_field_);
      return failure();
    }
    if (failed_)
      return failure();
    return {};
  }

  // The line being read: a message's place when memory runs out.
  line_number line() const { return line_; }

private:
  // The scanner's own message, else the handler's.
  layer::failure failure() { return {why_.empty() ? std::move(h_.why) : std::move(why_)}; }

  // A field past most_field_bytes, which may not have ended yet: false,
  // its message kept.
  bool field_too_long(line_number line, std::uint64_t column) {
    why_ = head(name_, line, column) + "a field of more than " +
           layer::counted(most_field_bytes, "byte", "bytes") + ", the most a value holds";
    return false;
  }

  // Keeps the bytes not yet scanned, at the buffer's start, and reads more
  // after them.
  bool fill() {
    progress_.done += pos_;
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    std::size_t looked = 0;     // of a line left whole, the bytes known to hold no line end
    std::size_t field_from = 0; // where its last field begins, as far as it is known
    line_past_bound_ = false;
    do {
      if (end_ == cap_ || (filled_ && cap_ < chunk_size)) { // a longer line, or a fast source
        std::unique_ptr<char[]> wider(new char[2 * cap_]);
        std::memcpy(wider.get(), buf_.get(), end_);
        buf_ = std::move(wider);
        cap_ *= 2;
      }
      int error = 0;
      const std::size_t n = from_.read(buf_.get() + end_, cap_ - end_, error);
      read_ += n;
      filled_ = n == cap_ - end_;
      if (n == 0 && error != 0) {
        why_ = layer::cannot("read", name_, std::strerror(error));
        return false;
      }
      eof_ = n == 0;
      end_ += n;
      if (!whole_line_wanted_ || eof_)
        break;
      const char *const b = buf_.get(), *const e = b + end_;
      const char *q = next_line_end(b + looked, e);
      if (q != e && (*q == '\n' || q + 1 != e))
        break;
      for (const char *c = q; c > b + looked;)
        if (may_separate(*--c)) {
          field_from = std::size_t(c + 1 - b);
          break;
        }
      if (std::size_t(q - b) - field_from > most_field_bytes) {
        line_past_bound_ = true; // its last field is too long already: the line says so
        break;
      }
      looked = std::size_t(q - b); // a CR at the end is looked at again
    } while (true);
    whole_line_wanted_ = false;
    return true;
  }

  // Scans the whole lines in the buffer (every line at the end); false when
  // reading has failed.
  bool scan() {
    const char *const b = buf_.get(), *const e = b + end_;
    if (!bom_checked_) {
      if (end_ - pos_ < 4 && !eof_)
        return true;
      const std::string_view head(b + pos_, std::min<std::size_t>(4, end_ - pos_));
      if (head.starts_with("\xEF\xBB\xBF"))
        pos_ += 3;
      else if (const char *wide = wide_encoding(head)) {
        why_ = std::string(name_) + " is " + wide + ": save it as UTF-8";
        return false;
      }
      bom_checked_ = true;
    }
    while (to_skip_ > 0 && pos_ < end_) {
      const char *q = next_line_end(b + pos_, e);
      const std::size_t ending = line_end(q, e);
      if (ending == 0 && !eof_) {
        pos_ = std::size_t(q - b); // what is left of the line: nothing to keep
        return true;
      }
      pos_ = std::size_t(q - b) + ending;
      ++line_;
      --to_skip_;
    }
    while (pos_ < end_) {
      if (in_record_) {
        if (!through_libcsv())
          return false;
        if (in_record_) // the buffer is spent inside the record
          return true;
        continue;
      }
      const char *const ls = b + pos_;
      if (ends_line(*ls)) { // a blank line
        const std::size_t ending = line_end(ls, e);
        if (ending == 0)
          return true;
        pos_ += ending;
        ++line_;
        continue;
      }
      if (!sep_known_ && !guess_separator())
        return true; // the first line is not whole yet
      if (o_.every_record_through_libcsv) {
        if constexpr (runs) {
          if (!quoted_blank_line())
            return false;
          if (whole_line_wanted_)
            return true;
        } else {
          begin_record();
        }
        continue;
      }
      if (!split())
        return false;
      if (!in_record_ && (whole_line_wanted_ || pos_ >= end_))
        return true; // the buffer is spent
    }
    return true;
  }

  // Whether a byte may separate fields: the separator's, or while it is
  // not known one of those it may be.
  bool may_separate(char c) const {
    if (!sep_known_)
      return c == ',' || c == '\t' || c == ';';
    return sep_.separates(c);
  }

  // The separator of a file that names none, from its first line read:
  // ',' where it holds one, else a tab or ';', the more often found; false
  // when the line's end is not in the buffer yet (but for a line already
  // past the bound on a field, told by what there is of it).
  bool guess_separator() {
    const char *const b = buf_.get(), *const e = b + end_;
    const char *const q = next_line_end(b + pos_, e);
    if (q == e && !eof_ && !line_past_bound_) {
      whole_line_wanted_ = true;
      return false;
    }
    const std::string_view line(b + pos_, std::size_t(q - (b + pos_)));
    const auto tabs = std::count(line.begin(), line.end(), '\t');
    const auto semicolons = std::count(line.begin(), line.end(), ';');
    if (line.find(',') == std::string_view::npos && (tabs > 0 || semicolons > 0))
      sep_.byte = tabs >= semicolons ? '\t' : ';';
    sep_known_ = true;
    progress_.separator = sep_.byte;
    csv_set_delim(&parser_, static_cast<unsigned char>(sep_.byte));
    return true;
  }

  // Splits the lines from pos_ at their commas, where they lie, and hands
  // them on, up to the first line that holds a quote (its record begun in
  // libcsv then) or the buffer's end.
  bool split() {
    if constexpr (streams<handler>)
      if (h_.streaming())
        return stream();
    const char *const b = buf_.get(), *const e = b + end_;
    const char *ls = b + pos_, *fs = ls; // the line's start and the field's
    specials<runs> at(ls, e, sep_);
    fields_.clear();
    for (;;) {
      const char *q = at.next();
      if (std::size_t(q - fs) > most_field_bytes) [[unlikely]] // also one that goes on
        return field_too_long(line_, fields_.size() + 1);
      if (q != e && sep_.separates(*q)) {
        if (!runs || q != fs) // a run of blanks is one separator, and none at the line's start
          fields_.emplace_back(fs, std::size_t(q - fs));
        fs = q + 1;
        continue;
      }
      if (q != e && *q == '"') {
        pos_ = std::size_t(ls - b);
        if constexpr (runs) {
          if (!quoted_blank_line())
            return false;
          if (whole_line_wanted_ || pos_ >= end_)
            return true;
          ls = fs = b + pos_;
          at = specials<runs>(ls, e, sep_);
          fields_.clear();
          continue;
        }
        begin_record();
        return true;
      }
      const std::size_t ending = line_end(q, e);
      if (ending == 0 && !eof_) {
        pos_ = std::size_t(ls - b); // the line goes on in the next chunk: scanned again then,
        whole_line_wanted_ = true;  // once it is all there
        return true;
      }
      if (!runs || q != fs) // blanks at the line's end end no field
        fields_.emplace_back(fs, std::size_t(q - fs));
      if (q != ls && !fields_.empty()) { // else blank
        // blanks' runs: the fields joined stand for the line, as the other
        // splitter's records do
        const std::string_view text = runs ? std::string_view() : std::string_view(ls, q - ls);
        if (!h_.take(record{fields_, line_, {}, text}))
          return false;
      }
      ++line_;
      if (ending == 2)
        at.next(); // the LF of a CRLF
      ls = fs = q + ending;
      pos_ = std::size_t(ls - b);
      if (ls == e)
        return true;
      fields_.clear();
    }
  }

  // As split(), but each field handed on as it is found; a line that turns
  // out to hold a quote, or to go on in the next chunk, is dropped.
  bool stream() {
    const char *const b = buf_.get(), *const e = b + end_;
    const char *ls = b + pos_, *fs = ls;
    specials<runs> at(ls, e, sep_);
    std::size_t given = 0; // fields of the line
    h_.begin_line();
    for (;;) {
      const char *q = at.next();
      if (std::size_t(q - fs) > most_field_bytes) [[unlikely]] {
        h_.drop();
        return field_too_long(line_, given + 1);
      }
      if (q != e && sep_.separates(*q)) {
        if (!runs || q != fs) {
          h_.field(std::string_view(fs, std::size_t(q - fs)));
          ++given;
        }
        fs = q + 1;
        continue;
      }
      if (q != e && *q == '"') {
        h_.drop();
        pos_ = std::size_t(ls - b);
        if constexpr (runs) {
          if (!quoted_blank_line())
            return false;
          return true; // on with the next line, or the next fill
        }
        begin_record();
        return true;
      }
      const std::size_t ending = line_end(q, e);
      if (ending == 0 && !eof_) {
        h_.drop();
        pos_ = std::size_t(ls - b);
        whole_line_wanted_ = true;
        return true;
      }
      if (!runs || q != fs) {
        h_.field(std::string_view(fs, std::size_t(q - fs)));
        ++given;
      }
      if (q != ls && given != 0) {
        if (!h_.end_line(line_, std::string_view(ls, std::size_t(q - ls))))
          return false;
      } else {
        h_.drop();
      }
      ++line_;
      if (ending == 2)
        at.next();
      ls = fs = q + ending;
      pos_ = std::size_t(ls - b);
      if (ls == e)
        return true;
      given = 0;
      h_.begin_line();
    }
  }

  // A line of a file separated by blanks that holds a quote, from pos_,
  // split here: a quoted field runs to the next quote that no quote follows
  // ("" inside is one), on its line. Leaves the line, and asks for the rest
  // of it, when its end is not in the buffer yet; a line already past the
  // bound on a field is split as far as it is there, to find the field.
  bool quoted_blank_line() {
    const char *const b = buf_.get(), *const e = b + end_;
    const char *const ls = b + pos_;
    const char *const q = next_line_end(ls, e);
    const std::size_t ending = line_end(q, e);
    const bool whole = ending != 0 || eof_;
    const auto rest_wanted = [this] {
      whole_line_wanted_ = true;
      return true;
    };
    if (!whole && !line_past_bound_)
      return rest_wanted();
    const auto column = [&](const char *c) { return std::uint64_t(c - ls + 1); };
    arena_.clear();
    ends_.clear();
    for (const char *c = ls;;) {
      while (c < q && is_blank(*c))
        ++c;
      if (c == q)
        break;
      const std::size_t field_from = arena_.size();
      const auto too_long = [&] { return arena_.size() - field_from > most_field_bytes; };
      if (*c == '"') {
        const char *const open = c++;
        for (;;) {
          if (too_long())
            return field_too_long(line_, ends_.size() + 1);
          if (c == q && !whole)
            return rest_wanted();
          if (c == q) {
            why_ = head(name_, line_, column(open)) +
                   "a quoted field that its line does not close (in a file separated by blanks, "
                   "a field's quotes close on its line)";
            return false;
          }
          if (*c == '"' && c + 1 < q && c[1] == '"') {
            arena_ += '"';
            c += 2;
          } else if (*c == '"') {
            ++c;
            break;
          } else {
            arena_ += *c++;
          }
        }
        if (c < q && !is_blank(*c)) {
          why_ = head(name_, line_, column(c)) +
                 "a quoted field not followed by a blank or the line's end";
          return false;
        }
      } else {
        for (; c < q && !is_blank(*c); ++c) {
          if (*c == '"') {
            why_ = head(name_, line_, column(c)) +
                   "a quote inside a field that does not begin with one (a quote inside quotes "
                   "is doubled: \"\")";
            return false;
          }
          arena_ += *c;
          if (too_long())
            return field_too_long(line_, ends_.size() + 1);
        }
      }
      if (c == q && !whole)
        return rest_wanted(); // the field goes on
      ends_.push_back(arena_.size());
    }
    if (!whole)
      return rest_wanted();
    pos_ = std::size_t(q - b) + ending;
    const line_number line = line_++;
    if (ends_.empty())
      return true; // blanks only: a blank line
    fields_.clear();
    std::size_t from = 0;
    for (const std::size_t to : ends_) {
      fields_.emplace_back(arena_.data() + from, to - from);
      from = to;
    }
    ends_.clear();
    return h_.take(record{fields_, line, {}});
  }

  // The bytes of the line end at q (LF, CR or CRLF), or 0 when there is
  // none yet: q at the end, or a CR at the end that an LF may follow.
  std::size_t line_end(const char *q, const char *e) const {
    if (q == e)
      return 0;
    if (*q == '\n')
      return 1;
    if (q + 1 == e)
      return eof_ ? 1 : 0;
    return q[1] == '\n' ? 2 : 1;
  }

  void begin_record() {
    in_record_ = true;
    record_line_ = next_field_line_ = line_;
    column_ = 1;
  }

  // Feeds libcsv the record's lines from pos_, a line at a time, until the
  // record ends or the buffer does.
  bool through_libcsv() {
    const char *const b = buf_.get(), *const e = b + end_;
    while (in_record_ && pos_ < end_) {
      const char *const s = b + pos_;
      const char *q = next_line_end(s, e);
      const std::size_t ending = line_end(q, e);
      const std::size_t len = std::size_t(q - s) + ending;
      if (len == 0)
        return true; // a CR at the end: its line end is known with the next byte
      const std::size_t done = csv_parse(&parser_, s, len, on_field, on_record, this);
      if (long_field_ != 0)
        return field_too_long(long_field_line_, long_field_);
      if (failed_)
        return false;
      if (parser_.entry_pos > most_field_bytes) // a field that has not ended yet
        return field_too_long(next_field_line_, ends_.size() + 1);
      if (done != len) {
        if (csv_error(&parser_) == CSV_ENOMEM)
          throw std::bad_alloc();
        why_ = head(name_, line_, column_ + done) +
               "a quote inside a field that does not begin with one, or a quoted field not "
               "followed by ',' or the line's end (a quote inside quotes is doubled: \"\")";
        return false;
      }
      pos_ += len;
      if (ending != 0) {
        ++line_;
        column_ = 1;
      } else {
        column_ += len;
      }
    }
    return true;
  }

  static void on_field(void *s, std::size_t len, void *self) {
    auto &me = *static_cast<scanner *>(self);
    if (len > most_field_bytes && me.long_field_ == 0) {
      me.long_field_ = me.ends_.size() + 1;
      me.long_field_line_ = me.next_field_line_;
      me.failed_ = true;
    }
    if (s != nullptr)
      me.arena_.append(static_cast<const char *>(s), len);
    me.ends_.push_back(me.arena_.size());
    me.field_lines_.push_back(me.next_field_line_);
    me.next_field_line_ = me.line_; // the next field begins after this one's comma
  }
  static void on_record(int, void *self) {
    auto &me = *static_cast<scanner *>(self);
    me.fields_.clear();
    std::size_t from = 0;
    for (const std::size_t to : me.ends_) {
      me.fields_.emplace_back(me.arena_.data() + from, to - from);
      from = to;
    }
    if (!me.failed_ && !me.h_.take(record{me.fields_, me.record_line_, me.field_lines_}))
      me.failed_ = true;
    me.arena_.clear();
    me.ends_.clear();
    me.field_lines_.clear();
    me.in_record_ = false;
  }

  source &from_;
  std::string_view name_;
  const read_options &o_;
  handler &h_;
  progress &progress_;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0, pos_ = 0, end_ = 0; // the buffer; scanned up to pos_
  bool eof_ = false, bom_checked_ = false;
  bool whole_line_wanted_ = false; // the next fill reads on to the end of the line it keeps
  bool line_past_bound_ = false;   // the line kept has a field too long already: no more read
  bool filled_ = false;            // the last read filled the buffer
  std::uint64_t to_skip_;
  separation<runs> sep_;
  bool sep_known_; // given, or guessed from the first line
  line_number line_ = 1;
  std::vector<std::string_view> fields_; // of the record handed on

  csv_parser parser_;
  bool in_record_ = false; // libcsv holds a record that has not ended
  bool failed_ = false;    // a handler failed inside libcsv's callbacks, or a field was too long
  std::size_t long_field_ = 0; // the number in its record of a field too long, from 1
  line_number long_field_line_ = 0;
  std::uint64_t read_ = 0; // bytes read from the source
  std::string why_;        // the scanner's own message, once it has failed
  line_number record_line_ = 1, next_field_line_ = 1;
  std::size_t column_ = 1; // of the first byte fed to libcsv next
  std::string arena_;      // the record's fields from libcsv, back to back
  std::vector<std::size_t> ends_;
  std::vector<line_number> field_lines_;
};

// ------------------------------------------------------------ values

// The bytes a number may begin with as from_chars reads it: a digit or '-'.
constexpr auto number_starts = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c)
    t[std::size_t(c)] = true;
  t['-'] = true;
  return t;
}();

[[gnu::always_inline]] inline bool number(std::string_view f, std::uint64_t &bits,
                                          const missing_values &missing) {
  if (missing.before_numbers) [[unlikely]]
    if (missing.has(layer::trimmed(f))) {
      bits = layer::double_bits::quiet_nan;
      return true;
    }
  // one branch, nearly always taken (a test for '-' of its own is taken at random)
  if (!f.empty() && number_starts[static_cast<unsigned char>(f[0])]) {
    double d = 0;
    const auto r = std::from_chars(f.data(), f.data() + f.size(), d);
    if (r.ptr == f.data() + f.size() && r.ec == std::errc()) {
      // a whole number a double cannot hold is no number; below 2^53 every
      // whole number is one
      if (std::fabs(d) >= 0x1p53) [[unlikely]]
        if (inexact_whole_number(f))
          return false;
      bits = std::bit_cast<std::uint64_t>(d);
      if ((bits & layer::double_bits::exponent) == layer::double_bits::exponent &&
          (bits & layer::double_bits::mantissa))
        bits = layer::double_bits::quiet_nan | (bits & layer::double_bits::sign);
      return true;
    }
  }
  const auto b = number_bits(f, missing);
  if (!b)
    return false;
  bits = *b;
  return true;
}

// Numbers as they are read, in storage that is handed to the matrix at
// the end. Large blocks are 2 MiB aligned and, on Linux, advised as huge
// pages: a fresh 4 KiB page costs more to fault in than its values take to
// read.
class value_store {
public:
  value_store() = default;
  value_store(const value_store &) = delete;
  value_store &operator=(const value_store &) = delete;
  ~value_store() { release(data_, cap_); }

  void push(std::uint64_t v) {
    room(1);
    data_[size_++] = v;
  }
  // Room for n more values, then push_unchecked() up to n times.
  void room(std::size_t n) {
    if (cap_ - size_ < n)
      grow(std::max<std::size_t>(size_ + n + 256, cap_ + cap_ / 2));
  }
  void push_unchecked(std::uint64_t v) { data_[size_++] = v; }
  std::size_t size() const { return size_; }
  void truncate(std::size_t n) { size_ = n; }

  // Room for the whole source's values, guessed from the share read so
  // far, so that the values are not copied as they grow.
  void estimate(const progress &p) {
    if (estimated_ || p.done == 0) [[likely]]
      return;
    guess(p);
  }

private:
  [[gnu::noinline]] void guess(const progress &p) {
    estimated_ = true;
    if (p.size == 0)
      return;
    const double per_byte = double(size_) / double(p.done);
    const double want = per_byte * double(p.size) * 1.02 + 1024;
    if (want > double(cap_) && want < double(std::size_t(-1) / 16))
      grow(std::size_t(want));
  }

public:
  layer::matrix take(std::size_t rows, std::size_t cols) {
    if (cap_ > size_ + size_ / 4 + 1024)
      grow(size_); // far more room than values: give it back
    std::uint64_t *const data = data_;
    const std::size_t cap = cap_;
    data_ = nullptr; // the block's owner frees it, also when it cannot be made
    cap_ = size_ = 0;
    const auto block =
        std::shared_ptr<std::uint64_t>(data, [cap](std::uint64_t *p) { release(p, cap); });
    return layer::matrix::over(layer::numeric_code, std::int32_t(rows), std::int32_t(cols), 8,
                               block, block.get());
  }

private:
  static constexpr std::size_t huge = std::size_t(2) << 20;
  static bool is_huge(std::size_t cap) { return cap * 8 >= 2 * huge; }

  void grow(std::size_t cap) {
    std::uint64_t *p = nullptr;
    if (is_huge(cap)) {
      const std::size_t bytes = (cap * 8 + huge - 1) / huge * huge;
      cap = bytes / 8;
      p = static_cast<std::uint64_t *>(::operator new(bytes, std::align_val_t(huge)));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    } else {
      p = static_cast<std::uint64_t *>(::operator new(cap * 8));
    }
    if (size_ != 0)
      std::memcpy(p, data_, size_ * 8);
    release(data_, cap_);
    data_ = p;
    cap_ = cap;
  }
  static void release(std::uint64_t *p, std::size_t cap) {
    if (p == nullptr)
      return;
    if (is_huge(cap))
      ::operator delete(p, std::align_val_t(huge));
    else
      ::operator delete(p);
  }

  std::uint64_t *data_ = nullptr;
  std::size_t size_ = 0, cap_ = 0;
  bool estimated_ = false;
};

std::string fields_text(std::size_t n) {
  return layer::counted(std::int64_t(n), "field", "fields");
}

// How fields are separated, in words: "','", "tabs", "blanks".
std::string separator_words(char separator) {
  return separator == '\t'     ? std::string("tabs")
         : separator == blanks ? std::string("blanks")
                               : separator_text(separator);
}

// A line's fields split at `separator` (blanks: at runs of them), quotes
// not looked at: what another separator would make of it.
std::vector<std::string_view> split_at(std::string_view line, char separator) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  if (separator != blanks) {
    for (std::size_t k = 0; k <= line.size(); ++k)
      if (k == line.size() || line[k] == separator) {
        out.push_back(line.substr(from, k - from));
        from = k + 1;
      }
    return out;
  }
  for (std::size_t k = 0; k <= line.size(); ++k)
    if (k == line.size() || is_blank(line[k])) {
      if (k > from)
        out.push_back(line.substr(from, k - from));
      from = k + 1;
    }
  return out;
}

constexpr char separators[] = {',', ';', '\t', blanks};

// Whether `other` is a separator to suggest beside `used`: blanks take in
// tabs.
bool another(char other, char used) { return other != used && !(used == blanks && other == '\t'); }

// The text of a record, as one line: its bytes where it lies so, else its
// fields joined.
std::string text_of(const record &r, char separator) {
  if (!r.text.empty() || r.fields.empty())
    return std::string(r.text);
  std::string t;
  for (std::size_t k = 0; k < r.fields.size(); ++k)
    (t += k == 0 ? "" : std::string(1, separator)) += r.fields[k];
  return t;
}

// What every reader checks of a record: every line as long as the first,
// and no more rows than a matrix holds. A line of another count says how
// its fields are separated and, where another separator gives it and the
// first line one count, that one.
struct shape {
  std::size_t columns = 0;
  std::uint64_t records = 0;
  line_number first_line = 0;
  std::string first_text; // the first line's bytes, for the message of a line that differs
  const progress *read = nullptr;

  // Counts a record of n fields, `text` its line's bytes (or its fields
  // joined), or says what is wrong with it.
  layer::outcome<void> check(std::size_t n, line_number line, bool header, std::string_view text) {
    if (records++ == 0) {
      columns = n;
      first_line = line;
      first_text = text.substr(0, std::min<std::size_t>(text.size(), 1 << 16));
      return {};
    }
    if (n != columns)
      return layer::failure{fields_text(n) + ", " +
                            (first_line == 1 ? std::string("the first line")
                                             : layer::line_column(std::int64_t(first_line))) +
                            " has " + std::to_string(columns) + " (fields separated by " +
                            separator_words(read->separator) + ")" + other_separator(text)};
    if (records - (header ? 1 : 0) > most_rows)
      return layer::failure{past_the_limit("lines")};
    return {};
  }

  // A record: its text is looked at only where it is the first, or differs.
  layer::outcome<void> check(const record &r, bool header) {
    if (records != 0 && r.fields.size() == columns) [[likely]] {
      if (++records - (header ? 1 : 0) > most_rows)
        return layer::failure{past_the_limit("lines")};
      return {};
    }
    return check(r.fields.size(), r.line, header, text_of(r, read->separator));
  }

  // "; with 'separator', ';' both have 4": another separator that gives
  // the first line and this one one count of fields, more than one.
  std::string other_separator(std::string_view text) const {
    for (const char c : separators) {
      if (!another(c, read->separator))
        continue;
      const std::size_t a = split_at(first_text, c).size();
      if (a > 1 && a == split_at(text, c).size())
        return "; with 'separator', " + separator_text(c) + " both have " + std::to_string(a);
    }
    return {};
  }
};

bool all_numbers(const record &r, const missing_values &missing) {
  std::uint64_t bits = 0;
  for (const std::string_view f : r.fields)
    if (!number(f, bits, missing))
      return false;
  return true;
}

// Why a field of a numeric read is not a number: it is none, or a whole
// number that a double cannot hold (the way out: its column as text), or
// numbers apart at another separator.
std::string no_number(std::string_view field, std::size_t column, char separator,
                      const missing_values &missing) {
  const std::string_view t = layer::trimmed(field);
  if (inexact_whole_number(t)) {
    double d = 0;
    std::from_chars(t.data() + (t.front() == '+'), t.data() + t.size(), d);
    return layer::quoted_excerpt(field) +
           " is a whole number that a double cannot hold exactly (it would read " + "as " +
           display::exact_number(std::bit_cast<std::uint64_t>(d)) +
           " and merge with other values); read its column as text, exact: read_csv(FILE, " +
           std::to_string(column) + ", 'text', 1)";
  }
  std::string why = layer::quoted_excerpt(field) + " is not a number";
  for (const char c : separators) {
    if (!another(c, separator))
      continue;
    const std::vector<std::string_view> parts = split_at(field, c);
    std::uint64_t bits = 0;
    bool numbers = parts.size() > 1;
    for (const std::string_view part : parts)
      numbers = numbers && number(part, bits, missing);
    if (numbers)
      return why + "; separated by " + separator_words(c) + " it is " +
             std::to_string(parts.size()) + " numbers: say 'separator', " + separator_text(c);
  }
  return why;
}

// read_csv(FILE): every field a number; the first line is a header as the
// options say.
struct all_reader {
  all_reader(std::string_view n, const read_options &o, const progress &p)
      : name(n), mode(o.header), missing(o.missing), at(p) {
    rows.read = &p;
  }

  std::string_view name;
  header_line mode;
  const missing_values &missing;
  const progress &at;
  shape rows;
  bool header = false;
  value_store values;
  std::string why;

  bool fail(line_number line, const std::string &what) {
    why = head(name, line) + what;
    return false;
  }

  bool take(const record &r) {
    if (rows.records == 0 || r.fields.size() != rows.columns || rows.records >= most_rows)
      return first_or_wrong(r);
    ++rows.records;
    const std::size_t n = r.fields.size();
    values.room(n);
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (!number(r.fields[k], bits, missing)) [[unlikely]]
        return not_a_number(r, k);
      values.push_unchecked(bits);
    }
    values.estimate(at);
    return true;
  }

  [[gnu::noinline]] bool first_or_wrong(const record &r) {
    if (const layer::outcome<void> fits = rows.check(r, header); !fits)
      return fail(r.line, fits.reason());
    if (mode != header_line::none) {
      header = mode == header_line::first || !all_numbers(r, missing);
      if (header)
        return true;
    }
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < r.fields.size(); ++k) {
      if (!number(r.fields[k], bits, missing))
        return not_a_number(r, k);
      values.push(bits);
    }
    return true;
  }

  [[gnu::noinline]] bool not_a_number(const record &r, std::size_t k) {
    return not_a_number(r.line_of(k), k, r.fields[k]);
  }
  bool not_a_number(line_number line, std::size_t k, std::string_view field) {
    why = head(name, line, k + 1) + no_number(field, k + 1, at.separator, missing);
    return false;
  }

  // A line's fields one at a time, its values pushed as they come and taken
  // back when the line is not taken.
  std::size_t mark = 0, count = 0, bad = 0; // bad: the first field not a number, from 1
  std::string_view bad_field;

  bool streaming() const { return rows.records != 0; }
  void begin_line() {
    mark = values.size();
    count = bad = 0;
  }
  void field(std::string_view f) {
    std::uint64_t bits = 0;
    if (number(f, bits, missing)) [[likely]] {
      values.push(bits);
    } else if (bad == 0) {
      bad = count + 1;
      bad_field = f;
    }
    ++count;
  }
  void drop() { values.truncate(mark); }
  bool end_line(line_number line, std::string_view text) {
    if (count != rows.columns || bad != 0 || rows.records >= most_rows) [[unlikely]]
      return wrong_line(line, text);
    ++rows.records;
    values.estimate(at);
    return true;
  }
  [[gnu::noinline]] bool wrong_line(line_number line, std::string_view text) {
    values.truncate(mark);
    if (const layer::outcome<void> fits = rows.check(count, line, header, text); !fits)
      return fail(line, fits.reason());
    if (bad != 0)
      return not_a_number(line, bad - 1, bad_field);
    return true;
  }
};

// read_csv(FILE, COLUMN): the column's bytes kept as they are read, then
// numbers when every one is a number, else character values.
struct column_reader {
  column_reader(std::string_view n, const read_options &o, const progress &p)
      : name(n), mode(o.header), pick(*o.column), skip(o.skip), missing(o.missing), text(o.text),
        at(p) {
    rows.read = &p;
  }

  std::string_view name;
  header_line mode;
  const column_pick &pick;
  std::uint64_t skip;
  const missing_values &missing;
  bool text; // character values, whatever they hold
  const progress &at;
  shape rows;
  bool header = false;
  std::size_t wanted = 0;
  std::string bytes;             // the column's values, back to back
  std::vector<std::size_t> ends; // where each ends in `bytes`
  line_number inexact_line = 0;  // the first whole number a double cannot hold
  std::string inexact_value;
  std::string why;

  bool fail(line_number line, const std::string &what) {
    why = head(name, line) + what;
    return false;
  }

  bool take(const record &r) {
    if (const layer::outcome<void> fits = rows.check(r, header); !fits)
      return fail(r.line, fits.reason());
    if (rows.records == 1) {
      header =
          mode == header_line::first || (mode == header_line::guess && !all_numbers(r, missing));
      if (!choose(r))
        return false;
      if (header)
        return true;
    }
    const std::string_view v = r.fields[wanted]; // of most_field_bytes at most: a character value
    if (v.size() >= 16 && inexact_line == 0 && !text && inexact_whole_number(layer::trimmed(v)))
        [[unlikely]] {
      inexact_line = r.line_of(wanted);
      inexact_value = v;
    }
    bytes.append(v);
    ends.push_back(bytes.size());
    return true;
  }

  // The column asked for, from the first record.
  bool choose(const record &r) {
    const std::size_t columns = r.fields.size();
    if (pick.number != 0) {
      if (pick.number > columns)
        return fail(r.line, "no column " + std::to_string(pick.number) + ": the line has " +
                                fields_text(columns) + " (separated by " +
                                separator_words(at.separator) + ")" +
                                separated_otherwise(r, pick.number, {}));
      wanted = std::size_t(pick.number - 1);
      return true;
    }
    if (!header)
      return fail(r.line,
                  std::string("no header line") +
                      (mode == header_line::none
                           ? " ('header', 0)"
                           : ": its fields are all numbers, so it is read as data") +
                      "; pick the column by its number, as read_csv(FILE, 1) for the first" +
                      (mode == header_line::none ? "" : ", or say 'header', 1 if it names them"));
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < columns; ++k)
      if (r.fields[k] == pick.name)
        found.push_back(k);
    if (found.size() == 1) {
      wanted = found[0];
      return true;
    }
    if (found.size() > 1) {
      std::string where;
      for (std::size_t i = 0; i < found.size(); ++i)
        where += (i == 0                  ? ""
                  : i + 1 == found.size() ? " and "
                                          : ", ") +
                 std::to_string(found[i] + 1);
      return fail(r.line, layer::quoted_excerpt(pick.name) + " heads columns " + where +
                              "; pick one by its number, as read_csv(FILE, " +
                              std::to_string(found[0] + 1) + ")");
    }
    std::string all;
    for (std::size_t k = 0; k < std::min(columns, names_listed); ++k)
      all += (k == 0 ? "" : ", ") + layer::quoted_excerpt(r.fields[k]);
    if (columns > names_listed)
      all += " and " + std::to_string(columns - names_listed) + " more";
    std::string hint;
    for (const char *option : {"skip", "header"})
      if (layer::same_name(pick.name, option))
        hint = "; an option takes a value after its name, as read_csv(FILE, '" +
               std::string(option) + "', 1)";
    if (hint.empty())
      hint = separated_otherwise(r, 0, pick.name);
    return fail(r.line, "no column " + layer::quoted_excerpt(pick.name) + "; the columns are " +
                            all + hint);
  }

  // Another separator that gives the first line a column `number`, or a
  // field `named`: "; separated by ';' it has 4 fields: say 'separator', ';'".
  std::string separated_otherwise(const record &r, std::uint64_t number,
                                  std::string_view named) const {
    const std::string line = text_of(r, at.separator);
    for (const char c : separators) {
      if (!another(c, at.separator))
        continue;
      const std::vector<std::string_view> fields = split_at(line, c);
      const bool fits = number != 0
                            ? fields.size() >= number && fields.size() > 1
                            : std::find(fields.begin(), fields.end(), named) != fields.end();
      if (fits && fields.size() > 1)
        return "; separated by " + separator_words(c) + " it has " + fields_text(fields.size()) +
               ": say 'separator', " + separator_text(c);
    }
    return {};
  }

  // The column read, once the file is.
  layer::outcome<layer::matrix> finish() {
    if (rows.records == 0) {
      const std::string what = pick.number != 0 ? "it has no column " + std::to_string(pick.number)
                                                : std::string("no line names the columns");
      return layer::failure{std::string(name) + ": " +
                            (skip == 0 ? std::string("the file is empty")
                                       : "nothing is left after " +
                                             layer::counted(std::int64_t(skip), "line", "lines") +
                                             " skipped") +
                            ": " + what};
    }
    const std::size_t n = ends.size();
    value_store numbers;
    std::uint64_t bits = 0;
    std::size_t from = 0, width = 1;
    bool numeric = !text, inexact = false;
    for (std::size_t i = 0; i < n && numeric; ++i) {
      const std::string_view v = std::string_view(bytes).substr(from, ends[i] - from);
      if (number(v, bits, missing))
        numbers.push(bits);
      else if (inexact_line != 0 && inexact_whole_number(layer::trimmed(v)))
        inexact = true; // numbers but for such: the column merges values, unless text
      else
        numeric = false;
      from = ends[i];
    }
    if (numeric && inexact)
      return layer::failure{head(name, inexact_line, wanted + 1) +
                            no_number(inexact_value, wanted + 1, at.separator, missing)};
    if (numeric)
      return numbers.take(n, 1);
    from = 0;
    for (const std::size_t to : ends) {
      width = std::max(width, to - from);
      from = to;
    }
    auto storage = std::make_shared<std::string>();
    storage->reserve(width * n);
    from = 0;
    for (const std::size_t to : ends) {
      storage->append(bytes, from, to - from);
      storage->append(width - (to - from), ' ');
      from = to;
    }
    return layer::matrix::over(layer::character_code, std::int32_t(n), 1, std::int32_t(width),
                               storage, storage->data());
  }
};

// A file, read as it is; what fstat says of it when it is opened, and
// again at the end, tells whether it changed meanwhile.
class file_source final : public source {
public:
  explicit file_source(std::FILE *f) : f_(f) {
    std::setvbuf(f_, nullptr, _IONBF, 0); // read straight into the scanner's buffer
    opened_ = look();
  }
  file_source(const file_source &) = delete;
  file_source &operator=(const file_source &) = delete;
  ~file_source() override { std::fclose(f_); }
  std::size_t read(char *to, std::size_t most, int &error) override {
    errno = 0;
    const std::size_t n = std::fread(to, 1, most, f_);
    if (n == 0 && std::ferror(f_) != 0)
      error = errno != 0 ? errno : EIO;
    return n;
  }
  // Its size when it was opened, if it is a regular file.
  std::uint64_t size() const override { return opened_.regular ? opened_.size : 0; }
  layer::outcome<void> check_unchanged(std::uint64_t) const override {
    const state now = look();
    if (!opened_.regular || !now.regular)
      return {};
    if (now.size != opened_.size)
      return layer::failure{"it changed while it was read: it had " +
                            layer::counted(std::int64_t(opened_.size), "byte", "bytes") +
                            ", and has " + std::to_string(now.size) + " now"};
    if (now.modified != opened_.modified)
      return layer::failure{"it changed while it was read: it was written meanwhile"};
    return {};
  }
  bool is_folder() const { return opened_.folder; }

private:
  struct state {
    bool regular = false, folder = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // in nanoseconds where the system says so
  };
  state look() const {
    state s;
#if defined(_WIN32)
    struct _stat64 st;
    if (_fstat64(_fileno(f_), &st) != 0)
      return s;
    s.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    s.folder = (st.st_mode & _S_IFMT) == _S_IFDIR;
    s.modified = std::int64_t(st.st_mtime);
#else
    struct stat st;
    if (::fstat(fileno(f_), &st) != 0)
      return s;
    s.regular = S_ISREG(st.st_mode);
    s.folder = S_ISDIR(st.st_mode);
    s.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    s.size = std::uint64_t(st.st_size);
    return s;
  }

  std::FILE *f_;
  state opened_;
};

template <class reader, bool runs>
layer::outcome<void> scan_as(source &from, std::string_view name, const read_options &o, reader &r,
                             progress &p) {
  scanner<reader, runs> s(from, name, o, r, p);
  try {
    return s.run();
  } catch (const std::bad_alloc &) {
    return layer::failure{head(name, s.line()) + "no memory for the values read so far"};
  }
}

// The scanner of fields at one byte, or at runs of blanks.
template <class reader>
layer::outcome<void> scan_with(source &from, std::string_view name, const read_options &o,
                               reader &r, progress &p) {
  if (o.separator == blanks)
    return scan_as<reader, true>(from, name, o, r, p);
  return scan_as<reader, false>(from, name, o, r, p);
}

} // namespace

layer::outcome<layer::matrix> read(source &from, std::string_view name, const read_options &o) {
  try {
    progress p;
    p.size = from.size();
    if (!o.column) {
      all_reader a(name, o, p);
      if (layer::outcome<void> scanned = scan_with(from, name, o, a, p); !scanned)
        return layer::failure{scanned.reason()};
      // a header alone is 0 x k: the columns it names, none of them with a row
      const std::uint64_t rows = a.rows.records - (a.header ? 1 : 0);
      const std::size_t cols = a.rows.columns;
      if (cols > most_rows)
        return layer::failure{std::string(name) + ": " + past_the_limit("columns")};
      return a.values.take(std::size_t(rows), cols);
    }
    column_reader c(name, o, p);
    if (layer::outcome<void> scanned = scan_with(from, name, o, c, p); !scanned)
      return layer::failure{scanned.reason()};
    return c.finish();
  } catch (const std::bad_alloc &) {
    return layer::failure{std::string(name) + ": no memory for the values read"};
  }
}

layer::outcome<layer::matrix> read(const std::string &path, const read_options &o) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return layer::failure{layer::cannot("read", layer::file_name(path), std::strerror(errno))};
  file_source from(f);
  if (from.is_folder())
    return layer::failure{layer::cannot("read", layer::file_name(path), "it is a directory")};
  return read(from, layer::file_name(path), o);
}

} // namespace hosts::zolhost::csv
