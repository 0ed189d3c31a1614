/*
 * Turns the text of a script into statements, evaluates them in order and writes values as text.
 * The parser reads the whole text before it returns, so a syntax error gives no statements at all.
 * The evaluator then walks each expression, keeps assigned values by name for later statements,
 * and hands calls to the module through the host. Numbers travel as 64-bit patterns rather than
 * doubles, so the sign of a zero and the payload of a NaN survive from literal to printed result.
 * Failures are thrown as error, which ends the work at that point.
 */
#include "tools/zolhost/script.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace zolhost::script {

namespace {

// These masks split an IEEE 754 double into its sign, exponent and mantissa. All exponent bits set
// means infinity when the mantissa is zero and NaN otherwise, so minus infinity is sign_bit |
// exponent_bits, 0xFFF0000000000000.
constexpr std::uint64_t sign_bit = 0x8000000000000000ull;
constexpr std::uint64_t exponent_bits = 0x7FF0000000000000ull;
constexpr std::uint64_t mantissa_bits = 0x000FFFFFFFFFFFFFull;
constexpr std::uint64_t quiet_payload = 0x0008000000000000ull;

std::uint64_t to_bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// A recursive descent parser over one text, with one character of lookahead. Each method starts at
// the current character and leaves the position just after what it took; errors are thrown, so no
// method returns a partial result.
class parser {
public:
  explicit parser(const std::string &text) : s_(text) {}

  // Blank lines, comments and stray semicolons between statements are passed over. After a
  // statement only blanks and a comment are skipped, not the line end, so that the check below can
  // see it: two statements on one line need a ';'.
  std::vector<statement> program() {
    std::vector<statement> out;
    for (;;) {
      skip_space(true);
      if (at_end())
        return out;
      if (peek() == ';') {
        advance();
        continue;
      }
      out.push_back(one_statement());
      skip_space(false);
      if (!at_end() && peek() != ';' && peek() != '\n')
        fail("expected ';' or a new line");
    }
  }

private:
  // A leading name may be an assignment's target or the start of an expression, and only the '='
  // after it tells. Without one, the name is read again as an expression, and the index and the
  // line and column must go back together or later errors would point to the wrong place.
  statement one_statement() {
    statement st;
    st.where = here();
    const std::size_t save = i_;
    const position save_pos = pos_;
    if (is_name_start(peek())) {
      std::string name = identifier();
      skip_space(false);
      if (peek() == '=') {
        advance();
        st.target = name;
        skip_space(false);
        st.body = expression();
        return st;
      }
      i_ = save;
      pos_ = save_pos;
    }
    st.body = expression();
    return st;
  }

  // Reads a literal, a name or a call; calls nest through recursion. The '(' must stand on the
  // same line as the function's name, since a new line there ends the statement. Inside the
  // parentheses line ends count as blanks.
  expr expression() {
    skip_space(false);
    expr e;
    e.where = here();
    if (at_end() || peek() == '\n')
      fail("expected an expression");
    if (peek() == '{') {
      e.what = expr::kind::literal;
      e.literal = literal();
      return e;
    }
    if (!is_name_start(peek()))
      fail(std::string("unexpected '") + printable(peek()) + "'");
    e.name = identifier();
    skip_space(false);
    if (peek() != '(') {
      e.what = expr::kind::name;
      return e;
    }
    e.what = expr::kind::call;
    advance();
    skip_space(true);
    if (peek() == ')') {
      advance();
      return e;
    }
    // A comma must be followed by another argument: in f(a,) the next expression() meets ')' and
    // fails. At the end of the text peek() gives '\0', which is neither mark, so an unclosed call
    // fails here too.
    for (;;) {
      e.args.push_back(expression());
      skip_space(true);
      if (peek() == ',') {
        advance();
        skip_space(true);
        continue;
      }
      if (peek() == ')') {
        advance();
        return e;
      }
      fail("expected ',' or ')' in the arguments of " + e.name);
    }
  }

  // Blanks and line ends separate elements and commas separate rows: {1 2, 3 4} is 2 x 2. Elements
  // are gathered first and checked afterwards, because shape, kind and character width are known
  // only at the closing brace.
  value literal() {
    const position open = here();
    advance(); // '{'
    struct element {
      bool text;
      std::uint64_t bits;
      std::string str;
    };
    // One empty row is there from the start, so a comma only has to add the next. A trailing comma
    // therefore leaves an empty last row, which the length check refuses.
    std::vector<std::vector<element>> rows(1);
    for (;;) {
      skip_space(true);
      if (at_end())
        fail_at(open, "unclosed '{'");
      const char c = peek();
      if (c == '}') {
        advance();
        break;
      }
      if (c == ',') {
        advance();
        rows.emplace_back();
        continue;
      }
      if (c == '"')
        rows.back().push_back({true, 0, string_literal()});
      else
        rows.back().push_back({false, number(), {}});
      // Without this check {1"a"} or {1-2} would quietly read as two elements.
      if (!at_end() && !std::isspace(static_cast<unsigned char>(peek())) && peek() != ',' &&
          peek() != '}' && peek() != '#')
        fail("expected a blank, ',' or '}' after an element");
    }
    value v;
    if (rows.size() == 1 && rows[0].empty())
      return v; // {}: no rows, no columns
    const std::size_t cols = rows[0].size();
    bool any_text = false, any_number = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].size() != cols)
        fail_at(open, "row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                          " elements, row 1 has " + std::to_string(cols));
      for (const element &e : rows[r])
        (e.text ? any_text : any_number) = true;
    }
    if (cols == 0)
      fail_at(open, "a row without elements");
    if (any_text && any_number)
      fail_at(open, "a literal mixes numbers and character values");
    // Guards the casts to 32-bit signed counts below.
    if (rows.size() > 2147483647u || cols > 2147483647u)
      fail_at(open, "literal too large");
    v.rows = std::int32_t(rows.size());
    v.cols = std::int32_t(cols);
    v.character = any_text;
    if (any_text) {
      std::size_t width = 0;
      for (const auto &row : rows)
        for (const element &e : row)
          width = std::max(width, e.str.size());
      if (width > 65535)
        fail_at(open, "character value too long");
      v.width = std::int32_t(width);
      // Every element is padded with blanks to the widest one, so element i starts at byte i *
      // width. {"ab" "c"} has width 2 and the bytes "abc ".
      for (const auto &row : rows)
        for (const element &e : row)
          v.bytes += e.str + std::string(width - e.str.size(), ' ');
    } else {
      v.width = 8;
      for (const auto &row : rows)
        for (const element &e : row)
          v.bits.push_back(e.bits);
    }
    return v;
  }

  // Returns the bytes between the quotes with escapes resolved. A string may not run over a line
  // end, so a forgotten quote is reported where the string opened.
  std::string string_literal() {
    const position open = here();
    advance(); // '"'
    std::string out;
    for (;;) {
      if (at_end() || peek() == '\n')
        fail_at(open, "unclosed string");
      char c = peek();
      advance();
      if (c == '"')
        return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end())
        fail_at(open, "unclosed string");
      c = peek();
      advance();
      switch (c) {
      case '"':
      case '\\':
        out += c;
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'x': {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
          if (at_end() || !std::isxdigit(static_cast<unsigned char>(peek())))
            fail("\\x takes two hexadecimal digits");
          const char h = char(std::tolower(static_cast<unsigned char>(peek())));
          // Digits sort before letters in ASCII, so one comparison tells them apart. \x4a gives 4,
          // then 4 * 16 + 10 = 74, the letter J.
          v = v * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
          advance();
        }
        out += char(v);
        break;
      }
      default:
        fail(std::string("unknown escape '\\") + printable(c) + "'");
      }
    }
  }

  // A number: sign, digits with a point and exponent, inf, nan or
  // nan(0xPAYLOAD); the result as bits, never through a double return.
  std::uint64_t number() {
    const position start = here();
    std::uint64_t sign = 0;
    if (peek() == '+' || peek() == '-') {
      sign = peek() == '-' ? sign_bit : 0;
      advance();
    }
    // Finds the end of the word before deciding what it is. A sign belongs to the word only right
    // after an e, so 1e-5 is one word while 1-5 stops after the 1. The test j > i_ keeps s_[j - 1]
    // inside the word.
    std::size_t j = i_;
    while (j < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '.' ||
            ((s_[j] == '+' || s_[j] == '-') && j > i_ && (s_[j - 1] == 'e' || s_[j - 1] == 'E'))))
      ++j;
    std::string word = s_.substr(i_, j - i_);
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    if (lower == "inf" || lower == "infinity") {
      skip(j);
      return sign | exponent_bits;
    }
    if (lower == "nan") {
      skip(j);
      // A plain nan gets the quiet bit; with no mantissa bit set the pattern would be infinity.
      if (peek() != '(')
        return sign | exponent_bits | quiet_payload;
      advance();
      std::size_t k = i_;
      while (k < s_.size() && s_[k] != ')' && s_[k] != '\n')
        ++k;
      const std::string inside = s_.substr(i_, k - i_);
      std::uint64_t payload = 0;
      const bool hex =
          inside.size() > 2 && inside[0] == '0' && (inside[1] == 'x' || inside[1] == 'X');
      const char *first = inside.data() + (hex ? 2 : 0);
      const auto r = std::from_chars(first, inside.data() + inside.size(), payload, 16);
      // A payload of zero would turn the NaN into an infinity, and one above mantissa_bits would
      // spill into the exponent. The pointer test refuses anything left over after the digits.
      if (k >= s_.size() || s_[k] != ')' || !hex || r.ptr != inside.data() + inside.size() ||
          r.ec != std::errc() || payload == 0 || payload > mantissa_bits)
        fail_at(start, "a NaN payload is nan(0x1) to nan(0xfffffffffffff)");
      skip(k + 1);
      return sign | exponent_bits | payload;
    }
    double d = 0;
    const auto r =
        std::from_chars(word.data(), word.data() + word.size(), d, std::chars_format::general);
    if (word.empty() || r.ptr != word.data() + word.size() ||
        !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.'))
      fail_at(start,
              word.empty() ? std::string("expected a number") : "not a number: '" + word + "'");
    // This comes after the syntax check: for 1e999 from_chars still consumes the whole word, so it
    // is reported as out of range and not as malformed.
    if (r.ec == std::errc::result_out_of_range)
      fail_at(start, "number out of range: '" + word + "'");
    skip(j);
    // The sign was taken off before conversion and is put back as a bit, which keeps -0 distinct
    // from 0.
    return sign | to_bits(d);
  }

  std::string identifier() {
    std::string out;
    while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) {
      out += peek();
      advance();
    }
    return out;
  }

  // A comment is skipped up to its line end but not past it, so with `newlines` false the caller
  // still sees where the statement ends.
  void skip_space(bool newlines) {
    while (!at_end()) {
      const char c = peek();
      if (c == '#') {
        while (!at_end() && peek() != '\n')
          advance();
      } else if (c == ' ' || c == '\t' || c == '\r' || (newlines && c == '\n')) {
        advance();
      } else {
        return;
      }
    }
  }

  static bool is_name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
  }
  static std::string printable(char c) {
    if (c == '\n')
      return "new line";
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      std::ostringstream o;
      o << "\\x" << std::hex << std::setw(2) << std::setfill('0')
        << int(static_cast<unsigned char>(c));
      return o.str();
    }
    return std::string(1, c);
  }

  bool at_end() const { return i_ >= s_.size(); }
  // Gives '\0' at the end of the text so callers can compare without testing first. A zero byte in
  // the text looks the same; only at_end() tells them apart.
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  // Moves the index and the reported position together. Columns count bytes, so a character of
  // several bytes counts more than once. Must not be called at the end of the text.
  void advance() {
    if (s_[i_] == '\n') {
      ++pos_.line;
      pos_.column = 1;
    } else {
      ++pos_.column;
    }
    ++i_;
  }
  void skip(std::size_t to) {
    while (i_ < to)
      advance();
  }
  position here() const { return pos_; }
  [[noreturn]] void fail(const std::string &what) const { fail_at(pos_, what); }
  [[noreturn]] static void fail_at(position p, const std::string &what) {
    throw error("line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ": " +
                what);
  }

  // Only a reference: the text must outlive the parser.
  const std::string &s_;
  std::size_t i_ = 0;
  position pos_;
};

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

// With `exact`, to_chars gives the shortest digits that read back to the same double; otherwise
// six significant digits. Infinities and NaNs are spelled as number() reads them.
std::string format_number(std::uint64_t b, bool exact) {
  if ((b & exponent_bits) == exponent_bits) {
    const std::string sign = (b & sign_bit) ? "-" : "";
    const std::uint64_t payload = b & mantissa_bits;
    if (payload == 0)
      return sign + "inf";
    // The payload that a plain nan gets needs no spelling out, even when exact.
    if (payload == quiet_payload || !exact)
      return sign + "nan";
    std::ostringstream o;
    o << sign << "nan(0x" << std::hex << payload << ")";
    return o.str();
  }
  double d;
  std::memcpy(&d, &b, sizeof d);
  char buf[64];
  const auto r = exact ? std::to_chars(buf, buf + sizeof buf, d)
                       : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

// Quotes, backslashes and bytes outside printable ASCII are escaped in forms string_literal()
// reads, so a line end becomes \x0a and the result stays on one line.
std::string quote_text(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      std::ostringstream o;
      o << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(u);
      out += o.str();
    } else {
      out += c;
    }
  }
  return out + "\"";
}

} // namespace

std::vector<statement> parse(const std::string &text) { return parser(text).program(); }

std::string exact_number(std::uint64_t bits) { return format_number(bits, true); }

// Cells are made into text first, in row order, so cell (i, j) is at i * cols + j in both layouts.
void print(std::ostream &out, const std::string &label, const value &v, bool exact) {
  const std::size_t rows = std::size_t(v.rows), cols = std::size_t(v.cols);
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < rows * cols; ++i) {
    if (v.character) {
      std::string s = v.bytes.substr(i * std::size_t(v.width), std::size_t(v.width));
      // Drops the padding for reading; the exact form keeps it, since it carries the width. For an
      // all-blank cell find_last_not_of gives npos, and npos + 1 is 0, so everything is erased.
      if (!exact)
        s.erase(s.find_last_not_of(' ') + 1);
      cells.push_back(quote_text(s));
    } else {
      cells.push_back(format_number(v.bits[i], exact));
    }
  }
  std::ostringstream o;
  const std::string kind = v.character ? " character" : "";
  if (exact) {
    // An expression that reads back to the same value, bit for bit.
    o << "{";
    // A matrix of 3 x 0 has no cells and prints as {}; its shape shows in the comment after the
    // brace.
    for (std::size_t i = 0; i < (cells.empty() ? 0 : rows); ++i) {
      for (std::size_t j = 0; j < cols; ++j)
        o << (j ? " " : "") << cells[i * cols + j];
      if (i + 1 < rows)
        o << ",\n ";
    }
    o << "} # " << label << ": " << rows << " x " << cols << kind << "\n";
  } else {
    o << label << ": " << rows << " x " << cols << kind << "\n";
    // Each column is as wide as its longest cell, and cells are aligned to the right. With no
    // columns the loop does not run, so i % cols never divides by zero.
    std::vector<std::size_t> widths(cols, 0);
    for (std::size_t i = 0; i < rows * cols; ++i)
      widths[i % cols] = std::max(widths[i % cols], cells[i].size());
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < cols; ++j) {
        const std::string &c = cells[i * cols + j];
        o << "  " << std::string(widths[j] - c.size(), ' ') << c;
      }
      o << "\n";
    }
  }
  out << o.str();
}

// `function` must be in upper case, as call() passes it, because the reason for a nonconforming
// argument depends on comparing it with HDIR. A status without a case keeps the general reason set
// first.
std::string status_message(const std::string &function, std::int32_t status) {
  namespace abi = hostlayer::abi;
  std::string why = "the module returned a status it does not document";
  switch (status) {
  case abi::RC_NO_MEMORY:
    why = "the host has no storage for the result or for scratch";
    break;
  case abi::RC_NONCONFORM:
    why = function == "HDIR" ? "the arguments have different numbers of rows"
                             : "the argument is not a column vector (exactly one column)";
    break;
  case abi::RC_WRONG_TYPE:
    why = "an argument is not numeric";
    break;
  case abi::RC_REFUSED:
    why = "the host refused a numeric argument";
    break;
  case abi::RC_TOO_LARGE:
    why = "a result dimension would exceed 2147483647";
    break;
  default:
    break;
  }
  const char *name = abi::status_name(status);
  return function + ": status " + std::to_string(status) + " (" +
         (name != nullptr ? name : "unknown status") + "): " + why;
}

// `text` must be the one the program was parsed from, since the echo finds lines in it by number.
// A statement that throws ends the run; names assigned before it stay set.
void evaluator::run(const std::vector<statement> &program, const std::string &text,
                    std::ostream &out) {
  for (const statement &st : program) {
    // Evaluated before the echo, so a failing statement is not echoed.
    value v = evaluate(st.body);
    if (options_.echo) {
      // the statement's own line of text
      std::size_t start = 0;
      for (int line = 1; line < st.where.line; ++line)
        start = text.find('\n', start) + 1;
      std::string line_text = text.substr(start, text.find('\n', start) - start);
      out << "> " << line_text << "\n";
    }
    if (st.target.empty())
      print(out, "ans", v, options_.exact);
    else
      names_[st.target] = std::move(v);
  }
}

// Returns a copy for literals and names, so whatever a call does with its arguments leaves the
// stored values alone.
value evaluator::evaluate(const expr &e) {
  switch (e.what) {
  case expr::kind::literal:
    return e.literal;
  case expr::kind::name: {
    auto it = names_.find(e.name);
    if (it == names_.end())
      throw error("line " + std::to_string(e.where.line) + ", column " +
                  std::to_string(e.where.column) + ": unknown name " + e.name);
    return it->second;
  }
  case expr::kind::call:
    return call(e);
  }
  return {};
}

// The function and its argument count are checked before any argument is evaluated, so a
// misspelled outer call fails without running the inner ones.
value evaluator::call(const expr &e) {
  const hostlayer::function_info *f = module_.find(e.name);
  const std::string where =
      "line " + std::to_string(e.where.line) + ", column " + std::to_string(e.where.column) + ": ";
  if (f == nullptr)
    throw error(where + "unknown function " + e.name);
  if (f->entry == nullptr)
    throw error(where + f->name + " is not available in this build of the module");
  const auto n = std::int64_t(e.args.size());
  if (n < f->min_args || n > f->max_args) {
    const std::string range = f->min_args == f->max_args ? std::to_string(f->min_args)
                                                         : std::to_string(f->min_args) + " to " +
                                                               std::to_string(f->max_args);
    throw error(where + f->name + " takes " + range + " argument" + (f->max_args == 1 ? "" : "s") +
                ", not " + std::to_string(n));
  }
  // `values` owns the elements that the records and pointers below refer to. It must be complete
  // before the records are made and stay unchanged until the host's call returns, because growing
  // it could move the data.
  std::vector<value> values;
  for (const expr &a : e.args)
    values.push_back(evaluate(a));
  // The records point at the values' own elements: the module only reads them.
  std::vector<hostlayer::matrix> matrices;
  matrices.reserve(values.size());
  for (const value &v : values)
    matrices.push_back(
        v.character ? hostlayer::matrix::over('c', v.rows, v.cols, v.width, nullptr, v.bytes.data())
                    : hostlayer::matrix::over('n', v.rows, v.cols, 8, nullptr, v.bits.data()));
  std::vector<hostlayer::matrix *> args;
  for (hostlayer::matrix &m : matrices)
    args.push_back(&m);
  const hostlayer::lean_result r = host_.call(*f, args);
  if (r.status != 0)
    throw error(status_message(upper(f->name), r.status));
  // The result is copied into storage of its own. A function without a result gives a default
  // value.
  value out;
  if (r.has_result) {
    out.rows = r.rows;
    out.cols = r.cols;
    out.width = 8;
    // Multiplied as size_t: 50000 x 50000 is 2500000000, more than a 32-bit signed count holds.
    out.bits.resize(std::size_t(r.rows) * std::size_t(r.cols));
    if (!out.bits.empty())
      std::memcpy(out.bits.data(), r.data, out.bits.size() * 8);
  }
  return out;
}

} // namespace zolhost::script
