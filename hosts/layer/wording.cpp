#include "hosts/layer/wording.hpp"
#include "hosts/layer/common.hpp"

#include <algorithm>

namespace hosts::layer {

std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string shape(std::int64_t rows, std::int64_t cols) {
  return std::to_string(rows) + " x " + std::to_string(cols);
}

std::string shape(std::int64_t rows, std::int64_t cols, unsigned char type_code) {
  return shape(rows, cols) + (type_code == character_code ? " character" : "");
}

std::string shape(const matrix &m) { return shape(m.rows(), m.cols(), m.type_code()); }

std::string line_column(std::int64_t line, std::int64_t column) {
  std::string at = "line " + std::to_string(line);
  if (column != 0)
    at += ", column " + std::to_string(column);
  return at;
}

std::string takes(std::string_view who, std::string_view what, std::string_view given) {
  std::string words = std::string(who) + " takes " + std::string(what);
  if (!given.empty())
    words += ", not " + std::string(given);
  return words;
}

std::string argument_counts(std::int64_t least, std::int64_t most) {
  if (least == most)
    return counted(least, "argument", "arguments");
  return std::to_string(least) + (most == least + 1 ? " or " : " to ") + std::to_string(most) +
         " arguments";
}

std::string takes_arguments(std::string_view function, std::int64_t least, std::int64_t most,
                            std::int64_t given) {
  return takes(function, argument_counts(least, most), std::to_string(given));
}

std::string one_argument_too_many(std::string_view function, std::int64_t most) {
  return takes(function, "at most " + counted(most, "argument", "arguments")) +
         "; this is argument " + std::to_string(most + 1);
}

std::string cannot(std::string_view verb, std::string_view what, std::string_view why) {
  return "cannot " + std::string(verb) + " " + std::string(what) + ": " + std::string(why);
}

namespace {

// Bytes of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u;
  };
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return byte(k) >= lo && byte(k) <= hi;
  };
  const unsigned c = byte(i);
  if (c >= 0xC2 && c <= 0xDF)
    return cont(i + 1) ? 2 : 0;
  if (c == 0xE0)
    return cont(i + 1, 0xA0) && cont(i + 2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
    return cont(i + 1) && cont(i + 2) ? 3 : 0;
  if (c == 0xED) // no surrogates
    return cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;
  if (c == 0xF0)
    return cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3)
    return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c == 0xF4)
    return cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  return 0;
}

void escape_byte(std::string &out, unsigned char u) {
  static const char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[u >> 4];
  out += hex[u & 15];
}

// Whether the valid UTF-8 sequence of n bytes at s[i] is a character that
// shows nothing and would hide in a message: a C1 control, a zero-width
// character, a mark or override of writing direction, the word joiner and
// invisible operators, or the byte-order mark (U+FEFF, which a file may
// begin with twice).
bool invisible(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (n == 2)
    return b(0) == 0xC2 && b(1) < 0xA0; // U+0080 to U+009F
  if (n != 3)
    return false;
  const unsigned c = (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The bytes of a text as they are shown between quotes: '"' and '\\'
// escaped, unprintable bytes and invisible characters as \xHH; valid UTF-8
// is shown as text, unless `ascii`. `columns` grows by what it takes on a
// terminal, one column per character.
void escape(std::string &out, std::string_view s, bool ascii, std::size_t &columns) {
  for (std::size_t i = 0; i < s.size();) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u == '"' || u == '\\') {
      out += '\\';
      out += char(u);
      columns += 2;
      ++i;
    } else if (u >= 0x20 && u < 0x7F) {
      out += char(u);
      ++columns;
      ++i;
    } else if (const std::size_t n = ascii ? 0 : utf8_sequence(s, i);
               n > 0 && !invisible(s, i, n)) {
      out.append(s.substr(i, n));
      ++columns;
      i += n;
    } else if (n > 0) { // each of its bytes
      for (std::size_t k = 0; k < n; ++k)
        escape_byte(out, static_cast<unsigned char>(s[i + k]));
      columns += 4 * n;
      i += n;
    } else {
      escape_byte(out, u);
      columns += 4;
      ++i;
    }
  }
}

} // namespace

std::string escaped(std::string_view text) {
  std::string out;
  std::size_t columns = 0;
  escape(out, text, false, columns);
  return out;
}

std::string quoted(std::string_view bytes, bool ascii, std::size_t *columns) {
  std::size_t width = 2;
  std::string out(1, '"');
  escape(out, bytes, ascii, width);
  out += '"';
  if (columns != nullptr)
    *columns = width;
  return out;
}

std::size_t character_bytes(std::string_view text, std::size_t at) {
  const std::size_t n = utf8_sequence(text, at);
  return n > 0 ? n : 1;
}

std::string escaped_excerpt(std::string_view text, std::size_t most) {
  if (text.size() <= most)
    return escaped(text);
  std::size_t cut = 0;
  while (cut < most)
    cut += character_bytes(text, cut);
  return escaped(text.substr(0, cut)) + "...";
}

std::string quoted_excerpt(std::string_view bytes, std::size_t most) {
  if (bytes.size() <= most)
    return quoted(bytes);
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80 && most - cut < 3)
    --cut; // not inside a character's bytes
  return quoted(bytes.substr(0, cut)) + "... (" + std::to_string(bytes.size()) + " bytes)";
}

std::string file_name(std::string_view name) {
  std::string plain(name); // '\\' and '"' are a name's own (Windows folders)
  std::replace_if(
      plain.begin(), plain.end(), [](char c) { return c == '\\' || c == '"'; }, '_');
  return quoted(plain).size() == plain.size() + 2 ? std::string(name) : quoted(name);
}

void print_message(std::ostream &to, std::string_view program, std::string_view text) {
  // one write: on an unbuffered stream the pieces would be several, and a
  // terminal's echo or another thread's output could fall between them
  std::string line;
  line.reserve(program.size() + text.size() + 3);
  line.append(program).append(": ").append(text).append("\n");
  to << line;
}

} // namespace hosts::layer
