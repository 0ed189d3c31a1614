#include "hosts/zolhost/syntax.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace hosts::zolhost::syntax {

std::string at(position p, std::string_view what) {
  return layer::line_column(p.line, p.column) + ": " + std::string(what);
}

namespace {

namespace bits = layer::double_bits;

bool is_infinity_word(std::string_view word) {
  return layer::same_name(word, "inf") || layer::same_name(word, "infinity");
}

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class reader {
public:
  reader(std::string_view text, position start) : s_(text), pos_(start) {}

  // The statements, or false when reading has failed (error_, incomplete_).
  bool program(std::vector<statement> &out) {
    for (;;) {
      skip_space(true);
      if (at_end())
        return true;
      if (peek() == ';') {
        advance();
        continue;
      }
      const auto started = std::chrono::steady_clock::now();
      statement st;
      if (!one_statement(st))
        return false;
      skip_space(false);
      if (peek() == ';') {
        st.shown = false;
        advance();
      } else if (!at_end() && peek() != '\n') {
        return fail(here(), assigns_index(st) ? "an index only reads a value: " +
                                                    st.body.back().name + "(...) = assigns nothing"
                                              : std::string("expected ';' or a new line"));
      }
      st.read_nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
      out.push_back(std::move(st));
    }
  }

  const std::string &error() const { return error_; }
  bool open_at_end() const { return incomplete_; }

private:
  // Whether an '=' follows a call: x(2) = 5.
  bool assigns_index(const statement &st) const {
    return st.target.empty() && !st.body.empty() && st.body.back().kind == node_kind::call &&
           peek() == '=' && (i_ + 1 >= s_.size() || s_[i_ + 1] != '=');
  }

  bool one_statement(statement &st) {
    st.where = here();
    st.begin = i_;
    if (is_name_start(peek())) {
      const std::size_t save = i_;
      const position save_pos = pos_;
      std::string name = identifier();
      skip_space(false);
      if (peek() == '=' && (i_ + 1 >= s_.size() || s_[i_ + 1] != '=')) {
        advance();
        st.target = std::move(name);
        return expression(st.body);
      }
      if (name == "help" && i_ > save + 4 && is_name_start(peek())) { // help NAME
        st.command = command_kind::help;
        st.topic = identifier();
        return true;
      }
      i_ = save;
      pos_ = save_pos;
    }
    if (!expression(st.body))
      return false;
    if (st.target.empty() && st.body.size() == 1 && st.body[0].kind == node_kind::name) {
      const std::string &word = st.body[0].name;
      if (word == "help")
        st.command = command_kind::help;
      else if (word == "quit" || word == "exit")
        st.command = command_kind::quit;
    }
    return true;
  }

  // An expression, iteratively: the calls, parentheses, joins and ranges
  // still open wait on a stack, each with the number of operands read so
  // far. Reading alternates between an operand and what may follow one (a
  // transpose, a ':', a ',', the brackets it closes, the next element of a
  // join), until nothing is left open.
  enum class bracket_kind { call, group, range, join };
  struct open_bracket {
    open_bracket(std::string called, position at, std::int32_t read, bracket_kind k,
                 std::int32_t at_most)
        : name(std::move(called)), where(at), args(read), kind(k), most(at_most) {}
    std::string name; // of the function a call calls
    position where;
    std::int32_t args; // operands read so far; a join's, of all its rows
    bracket_kind kind;
    std::int32_t most;              // arguments a call takes
    std::vector<std::int32_t> rows; // a join: the operands of each row ended
    std::int32_t in_row = 0;        // a join: the operands of the row being read
    // a call: the `end`s inside it, as (node, place), told its count when it
    // closes
    std::vector<std::pair<std::size_t, std::size_t>> ends;
  };
  struct open_brackets {
    std::vector<open_bracket> open;
    bool in(bracket_kind kind) const { return !open.empty() && open.back().kind == kind; }
    // Inside a call or a parenthesis a new line is a blank; in a join it
    // ends a row, and outside any it ends the statement.
    bool newlines_are_blanks() const {
      for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (it->kind != bracket_kind::range)
          return it->kind != bracket_kind::join;
      return false;
    }
    // Whether blanks separate operands here: in a join, where a range does
    // not stand in between.
    bool in_join() const { return in(bracket_kind::join); }
  };
  // What is to be read next.
  enum class step { failed, operand, operators, end };

  bool expression(std::vector<node> &out) {
    open_brackets p;
    step n = step::operand;
    while (n == step::operand) {
      n = operand(p, out);
      if (n == step::operators)
        n = after_operand(p, out);
    }
    return n == step::end;
  }

  // The text ended with brackets open: reported where the innermost opened.
  step unclosed(const open_brackets &p) {
    for (auto it = p.open.rbegin(); it != p.open.rend(); ++it)
      if (it->kind != bracket_kind::range) {
        incomplete(it->where, it->kind == bracket_kind::call   ? "unclosed '(' of " + it->name
                              : it->kind == bracket_kind::join ? std::string("unclosed '['")
                                                               : std::string("unclosed '('"));
        return step::failed;
      }
    return stop(here(), "expected an expression");
  }

  // One operand: a literal, a name, or a call, parenthesis or join opened
  // (its first operand comes next).
  step operand(open_brackets &p, std::vector<node> &out) {
    if (p.in_join()) {
      const step s = join_element(p, out);
      if (s != step::operand)
        return s;
    }
    skip_space(p.newlines_are_blanks());
    node n;
    n.where = here();
    const char c = peek();
    if (at_end())
      return unclosed(p);
    if (c == '\n')
      return stop(here(), "expected an expression");
    if (p.in(bracket_kind::call) && limit_ != nullptr &&
        p.open.back().args + 1 > p.open.back().most)
      return stop(here(), layer::one_argument_too_many(p.open.back().name, p.open.back().most));
    if (c == '(') {
      advance();
      p.open.emplace_back("", n.where, 0, bracket_kind::group, 0);
      return step::operand;
    }
    if (c == ':' && p.in(bracket_kind::call) && alone_colon()) { // x(:, 1)
      advance();
      n.kind = node_kind::whole;
      out.push_back(std::move(n));
      return step::operators;
    }
    if (is_name_start(c) && !(number_word_here() && (p.in_join() || number_call_here())))
      return name_or_call(p, n, out);
    switch (value(n)) {
    case read_result::failed:
      return step::failed;
    case read_result::join:
      advance(); // '['
      p.open.emplace_back("", n.where, 0, bracket_kind::join, 0);
      return step::operand;
    case read_result::value:
      break;
    }
    out.push_back(std::move(n));
    return step::operators;
  }

  // Where a join's next element may start: rows that end (at ';' or a new
  // line after a ','), blank lines, and the ']' that closes it after a ','.
  // step::operand when an element comes.
  step join_element(open_brackets &p, std::vector<node> &out) {
    open_bracket &j = p.open.back();
    for (;;) {
      skip_space(false);
      if (at_end())
        return unclosed(p);
      const char c = peek();
      if (c == '\n' || c == ';') {
        if (j.in_row > 0) {
          end_row(j);
        } else if (c == ';') {
          return stop(here(), "a row without elements");
        }
        advance();
        continue;
      }
      if (c == ']') {
        advance();
        out.push_back(closed_join(p));
        return step::operators;
      }
      if (c == ',')
        return stop(here(), "expected an element before ','");
      return step::operand;
    }
  }

  enum class read_result { failed, value, join };

  // A literal operand: a matrix in braces or brackets, a character value or
  // a number. A bracket whose elements are not all numbers or character
  // values is a join: read_result::join, with nothing read.
  read_result value(node &n) {
    const char c = peek();
    if (c == '{' || c == '[')
      return literal(n);
    if (c == '"' || c == '\'') {
      std::string text;
      if (!text_literal(text))
        return read_result::failed;
      auto storage = std::make_shared<std::string>(std::move(text));
      n.value = layer::matrix::over(layer::character_code, 1, 1, std::int32_t(storage->size()),
                                    storage, storage->data());
      return read_result::value;
    }
    if (starts_number() || number_word_here()) {
      std::uint64_t bits = 0;
      if (!number(bits))
        return read_result::failed;
      n.value = values::number(bits);
      return read_result::value;
    }
    fail(here(), c == '+' || c == '-' ? no_arithmetic(c, "before") : unexpected());
    return read_result::failed;
  }

  // A name, or a call: a call without arguments is an operand, one with
  // arguments is opened. In a join a blank ends the name: [f (1)] is two
  // elements.
  step name_or_call(open_brackets &p, node &n, std::vector<node> &out) {
    n.name = identifier();
    if (!p.in_join())
      skip_space(false);
    if (peek() != '(') {
      n.kind = node_kind::name;
      if (n.name == "end")
        subscript_end(p, n, out.size());
      out.push_back(std::move(n));
      return step::operators;
    }
    advance();
    skip_space(true);
    if (peek() == ')') {
      advance();
      n.kind = node_kind::call;
      out.push_back(std::move(n));
      return step::operators;
    }
    const std::int32_t most = limit_ != nullptr ? limit_(context_, n.name) : -1;
    p.open.emplace_back(std::move(n.name), n.where, 0, bracket_kind::call,
                        most < 0 ? std::numeric_limits<std::int32_t>::max() : most);
    return step::operand;
  }

  // `end` inside calls: the calls it may stand in, innermost first, up to
  // the first whose name is no function's (most likely a value's), and at
  // most places_kept of them, so that ends deep in calls of functions take
  // no memory by the depth. Outside any call it is a name.
  static constexpr std::size_t places_kept = 64;
  void subscript_end(open_brackets &p, node &n, std::size_t at) {
    for (auto it = p.open.rbegin(); it != p.open.rend() && n.places.size() < places_kept; ++it) {
      if (it->kind != bracket_kind::call)
        continue;
      it->ends.emplace_back(at, n.places.size());
      n.places.push_back({it->name, it->args, 0});
      if (limit_ == nullptr || limit_(context_, it->name) < 0)
        break;
    }
    if (!n.places.empty())
      n.kind = node_kind::end;
  }

  // Whether the ':' here stands alone as an argument: a ',' or ')' follows.
  bool alone_colon() const {
    std::size_t j = i_ + 1;
    while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t'))
      ++j;
    return j < s_.size() && (s_[j] == ',' || s_[j] == ')');
  }

  // After an operand: its transposes, then a ':' of a range, the ranges and
  // brackets it closes, and a ',' before the next argument, or the next
  // element of a join. A transpose follows its value with no blank between.
  step after_operand(open_brackets &p, std::vector<node> &out) {
    bool adjacent = true; // nothing between the value and what comes
    for (;;) {
      if (adjacent)
        transposes(out);
      const std::size_t before = i_;
      skip_space(false);
      adjacent = adjacent && i_ == before;
      if (peek() == ':')
        return range_part(p);
      if (p.in(bracket_kind::range)) {
        out.push_back(closed_call(p, "colon"));
        adjacent = false; // its last part's transposes are read
        continue;
      }
      if (p.open.empty())
        return arithmetic_here() ? stop(here(), no_arithmetic(peek(), "after")) : step::end;
      if (p.in_join()) {
        const step s = after_element(p, out, adjacent);
        if (s != step::operators)
          return s;
        adjacent = true; // after the ']'
        continue;
      }
      skip_space(true);
      if (at_end())
        return unclosed(p);
      if (peek() == ',' && p.in(bracket_kind::call)) {
        advance();
        ++p.open.back().args;
        return step::operand;
      }
      if (peek() != ')') {
        if (arithmetic_here())
          return stop(here(), no_arithmetic(peek(), "after"));
        return stop(here(), p.in(bracket_kind::group)
                                ? std::string("expected ')'")
                                : "expected ',' or ')' in the arguments of " + p.open.back().name);
      }
      advance();
      adjacent = true;
      if (p.in(bracket_kind::group)) {
        p.open.pop_back();
      } else {
        for (const auto &[at, place] : p.open.back().ends)
          out[at].places[place].count = p.open.back().args + 1;
        out.push_back(closed_call(p, p.open.back().name));
      }
    }
  }

  // After an element of the join on top: a ',' or a blank before the next
  // one, ';' or a new line ending the row, ']' closing the join
  // (step::operators: the join is an operand read).
  step after_element(open_brackets &p, std::vector<node> &out, bool adjacent) {
    open_bracket &j = p.open.back();
    if (at_end())
      return unclosed(p);
    ++j.in_row;
    ++j.args;
    if (j.args == std::numeric_limits<std::int32_t>::max())
      return stop(j.where, "a join has at most " +
                               std::to_string(std::numeric_limits<std::int32_t>::max() - 1) +
                               " elements");
    const char c = peek();
    if (c == ']') {
      advance();
      out.push_back(closed_join(p));
      return step::operators;
    }
    if (c == ',') {
      advance();
      return step::operand;
    }
    if (c == ';' || c == '\n') {
      end_row(j);
      advance();
      return step::operand;
    }
    if (!adjacent && starts_operand())
      return step::operand;
    if (arithmetic_here())
      return stop(here(), no_arithmetic(c, "after"));
    return stop(here(), "expected a blank, ',', ';' or ']' after an element");
  }

  static void end_row(open_bracket &j) {
    j.rows.push_back(j.in_row);
    j.in_row = 0;
  }

  // The join on top, now that its ']' is read.
  static node closed_join(open_brackets &p) {
    open_bracket &j = p.open.back();
    if (j.in_row > 0)
      end_row(j);
    node n;
    n.kind = node_kind::join;
    n.where = j.where;
    n.args = j.args;
    n.row_lengths = std::move(j.rows);
    p.open.pop_back();
    return n;
  }

  // Each ' right after a value transposes it.
  void transposes(std::vector<node> &out) {
    while (peek() == '\'') {
      node t;
      t.kind = node_kind::call;
      t.where = here();
      t.name = "transpose";
      t.args = 1;
      advance();
      out.push_back(std::move(t));
    }
  }

  // A ':' after an operand: a range opens, or takes its next part.
  step range_part(open_brackets &p) {
    if (p.in(bracket_kind::range)) {
      if (p.open.back().args == 2)
        return stop(here(), "a range has at most three parts, A:S:B");
      ++p.open.back().args;
    } else {
      p.open.emplace_back("colon", here(), 1, bracket_kind::range, 3);
    }
    advance();
    return step::operand;
  }

  // The call that the innermost open call or range makes, now that its last
  // operand is read.
  node closed_call(open_brackets &p, std::string name) {
    node call;
    call.kind = node_kind::call;
    call.where = p.open.back().where;
    call.name = std::move(name);
    call.args = p.open.back().args + 1;
    p.open.pop_back();
    return call;
  }

  bool starts_number() const {
    const char c = peek();
    const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
    return std::isdigit(static_cast<unsigned char>(c)) ||
           (c == '.' && std::isdigit(static_cast<unsigned char>(next))) ||
           ((c == '+' || c == '-') &&
            (std::isdigit(static_cast<unsigned char>(next)) || next == '.' || next == 'i' ||
             next == 'I' || next == 'n' || next == 'N'));
  }

  // Where the word here (the characters of a name) ends.
  std::size_t word_end() const {
    std::size_t j = i_;
    while (j < s_.size() && is_name_char(s_[j]))
      ++j;
    return j;
  }

  // Whether the word here is inf, infinity or nan: in a join, or with a
  // payload, a number.
  bool number_word_here() const { return is_number_word(s_.substr(i_, word_end() - i_)); }

  // Whether the word here is followed by '(': nan(0x1).
  bool number_call_here() const {
    const std::size_t j = word_end();
    return j < s_.size() && s_[j] == '(';
  }

  // Whether an operand starts here: a value, a name, a call, a parenthesis.
  bool starts_operand() const {
    const char c = peek();
    return c == '(' || c == '[' || c == '{' || c == '"' || c == '\'' || is_name_start(c) ||
           starts_number();
  }

  // An arithmetic operator: + - * / \ ^, and their forms with a point.
  bool arithmetic_here() const {
    const auto op = [](char c) {
      return c == '+' || c == '-' || c == '*' || c == '/' || c == '\\' || c == '^';
    };
    const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
    return op(peek()) || (peek() == '.' && op(next) && next != '+' && next != '-');
  }

  static std::string no_arithmetic(char c, const char *where) {
    return std::string("zolhost has no arithmetic ('") + c + "' " + where + " a value)";
  }

  // What stands where an expression should.
  std::string unexpected() const {
    if (peek() == '\n')
      return "unexpected new line";
    return "unexpected '" + layer::escaped_excerpt(s_.substr(i_, layer::character_bytes(s_, i_))) +
           "'";
  }

  // A literal: rows end at ';' or a new line (a new line in an empty row
  // ends none), elements are blank-separated. In braces a ',' ends a row
  // too, and a new line after it ends none; in brackets a ',' separates
  // elements, as a blank does. A bracket holding anything but numbers and
  // character values (a name, a call, a range, a transpose) is no literal:
  // read_result::join, and nothing is read.
  read_result literal(node &n) {
    const position open = here();
    const std::size_t first = i_;
    const bool brackets = peek() == '[';
    const char close = brackets ? ']' : '}'; // [1 2; 3 4] as in Octave
    const auto not_literal = [&] {
      i_ = first;
      pos_ = open;
      return read_result::join;
    };
    advance();
    std::vector<std::uint64_t> numbers;
    std::vector<std::string> texts;
    std::size_t rows = 1, in_row = 0, first_row = 0;
    bool after_comma = false;
    position row_start = here();
    for (;;) {
      skip_space(false);
      if (at_end()) {
        incomplete(open, brackets ? "unclosed '['" : "unclosed '{'");
        return read_result::failed;
      }
      const char c = peek();
      if ((c == '}' || c == ']') && c != close) {
        fail(here(), std::string("expected '") + close + "', not '" + c + "'");
        return read_result::failed;
      }
      if (brackets && c == ',') {
        if (in_row == 0 || after_comma)
          return not_literal(); // the join says what is wrong
        after_comma = true;
        advance();
        continue;
      }
      const bool row_ends =
          c == close || c == ';' || (!brackets && c == ',') || (c == '\n' && in_row > 0);
      if (c == '\n' && !row_ends) {
        advance();
        continue;
      }
      if (row_ends) {
        if (rows == 1)
          first_row = in_row;
        else if (in_row != first_row && !(c == close && in_row == 0)) {
          fail(row_start, "row " + std::to_string(rows) + " has " +
                              layer::counted(in_row, "element", "elements") + ", row 1 has " +
                              std::to_string(first_row));
          return read_result::failed;
        }
        advance();
        if (c == close)
          break;
        if (rows == 1 && first_row == 0) {
          fail(open, "a row without elements");
          return read_result::failed;
        }
        ++rows;
        in_row = 0;
        after_comma = false;
        skip_space(false);
        row_start = here();
        continue;
      }
      if (in_row == 0)
        row_start = here();
      if (c == '"' || c == '\'') {
        std::string s;
        if (!text_literal(s))
          return read_result::failed;
        texts.push_back(std::move(s));
      } else if (starts_number() || number_word_here() || !brackets) {
        if (!brackets && (c == '+' || c == '-') && !starts_number()) {
          fail(here(), no_arithmetic(c, "before"));
          return read_result::failed;
        }
        std::uint64_t bits = 0;
        if (!number(bits))
          return read_result::failed;
        numbers.push_back(bits);
      } else {
        return not_literal(); // a name, a call, a parenthesis, a nested bracket
      }
      ++in_row;
      after_comma = false;
      const char next = peek();
      if (!at_end() && !std::isspace(static_cast<unsigned char>(next)) && next != ',' &&
          next != ';' && next != '}' && next != ']' && next != '#') {
        if (brackets)
          return not_literal(); // a transpose, a range, a call of a number
        fail(here(), arithmetic_here() ? no_arithmetic(next, "after")
                                       : std::string("expected a blank, ',' or '") + close +
                                             "' after an element");
        return read_result::failed;
      }
      if (brackets) { // a range with blanks around its ':'
        std::size_t j = i_;
        while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t'))
          ++j;
        if (j < s_.size() && s_[j] == ':')
          return not_literal();
      }
    }
    if (rows == 1 && first_row == 0)
      return read_result::value; // {}: no rows, no columns
    if (in_row == 0 && rows > 1)
      --rows; // a new line or ',' before '}' ends the last row, and opens none
    if (first_row == 0) {
      fail(open, "a row without elements");
      return read_result::failed;
    }
    if (!texts.empty() && !numbers.empty()) {
      fail(open, "a literal mixes numbers and character values");
      return read_result::failed;
    }
    if (rows > std::size_t(layer::most_per_dimension) ||
        first_row > std::size_t(layer::most_per_dimension)) {
      fail(open, "a literal has at most " + std::to_string(layer::most_per_dimension) +
                     " rows and columns");
      return read_result::failed;
    }
    const auto r = std::int32_t(rows), c = std::int32_t(first_row);
    if (texts.empty()) {
      auto storage = std::make_shared<std::vector<std::uint64_t>>(std::move(numbers));
      n.value = layer::matrix::over(layer::numeric_code, r, c, 8, storage, storage->data());
      return read_result::value;
    }
    std::size_t width = 0;
    for (const std::string &t : texts)
      width = std::max(width, t.size());
    auto storage = std::make_shared<std::string>();
    storage->reserve(width * texts.size());
    for (const std::string &t : texts) {
      storage->append(t);
      storage->append(width - t.size(), ' ');
    }
    n.value = layer::matrix::over(layer::character_code, r, c, std::int32_t(width), storage,
                                  storage->data());
    return read_result::value;
  }

  // A character value in either quotes, of at most max_char_width bytes.
  bool text_literal(std::string &out) {
    const position open = here();
    if (!(peek() == '"' ? string_literal(out) : quoted_literal(out)))
      return false;
    if (out.size() > max_char_width)
      return fail(open, "a character value has at most " + std::to_string(max_char_width) +
                            " bytes, this one has " + std::to_string(out.size()));
    return true;
  }

  // "text": escapes \", \\, \t, \n and \xHH.
  bool string_literal(std::string &out) {
    const position open = here();
    advance(); // '"'
    for (;;) {
      if (at_end() || peek() == '\n')
        return fail(open, "unclosed string");
      char c = peek();
      advance();
      if (c == '"')
        break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end())
        return fail(open, "unclosed string");
      const std::size_t escape_at = i_;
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
            return fail(here(), "\\x takes two hexadecimal digits");
          const char h = char(std::tolower(static_cast<unsigned char>(peek())));
          v = v * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
          advance();
        }
        out += char(v);
        break;
      }
      default:
        return fail(here(), c == '\n' ? std::string("unknown escape: '\\' before a new line")
                                      : "unknown escape '\\" +
                                            layer::escaped_excerpt(s_.substr(
                                                escape_at, layer::character_bytes(s_, escape_at))) +
                                            "'");
      }
    }
    return true;
  }
  // 'text': every byte as it stands, '' for a quote.
  bool quoted_literal(std::string &out) {
    const position open = here();
    advance(); // '\''
    for (;;) {
      if (at_end() || peek() == '\n')
        return fail(open, "unclosed string");
      const char c = peek();
      advance();
      if (c == '\'') {
        if (peek() != '\'')
          break;
        advance();
      }
      out += c;
    }
    return true;
  }

  // A number: sign, digits with a point and exponent, inf, nan or
  // nan(0xPAYLOAD); the result as bits, never through a double return.
  bool number(std::uint64_t &value) {
    const position start = here();
    const std::size_t first = i_;
    std::uint64_t sign = 0;
    if (peek() == '+' || peek() == '-') {
      sign = peek() == '-' ? bits::sign : 0;
      advance();
    }
    std::size_t j = i_;
    while (j < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '.' ||
            ((s_[j] == '+' || s_[j] == '-') && j > i_ && (s_[j - 1] == 'e' || s_[j - 1] == 'E'))))
      ++j;
    const std::string_view word = s_.substr(i_, j - i_);
    const std::string_view shown = s_.substr(first, j - first); // with its sign
    if (is_infinity_word(word)) {
      skip(j);
      value = sign | bits::exponent;
      return true;
    }
    if (layer::same_name(word, "nan")) {
      skip(j);
      if (peek() != '(') {
        value = sign | bits::exponent | bits::quiet;
        return true;
      }
      advance();
      std::size_t k = i_;
      while (k < s_.size() && s_[k] != ')' && s_[k] != '\n')
        ++k;
      const std::string_view inside = s_.substr(i_, k - i_);
      std::uint64_t payload = 0;
      const bool hex =
          inside.size() > 2 && inside[0] == '0' && (inside[1] == 'x' || inside[1] == 'X');
      const char *from = inside.data() + (hex ? 2 : 0);
      const auto r = std::from_chars(from, inside.data() + inside.size(), payload, 16);
      if (k >= s_.size() || s_[k] != ')' || !hex || r.ptr != inside.data() + inside.size() ||
          r.ec != std::errc() || payload == 0 || payload > bits::mantissa)
        return fail(start, "a NaN payload is nan(0x1) to nan(0xfffffffffffff)");
      skip(k + 1);
      value = sign | bits::exponent | payload;
      return true;
    }
    double d = 0;
    const auto r =
        std::from_chars(word.data(), word.data() + word.size(), d, std::chars_format::general);
    if (word.empty() || r.ptr != word.data() + word.size() ||
        !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.'))
      return fail(start, word.empty() ? std::string("expected a number")
                                      : "not a number: '" + layer::escaped_excerpt(shown) + "'");
    if (r.ec == std::errc::result_out_of_range) {
      if (too_large(word))
        return fail(start, "number out of range: '" + layer::escaped_excerpt(shown) +
                               "' (the largest is 1.7976931348623157e308)");
      skip(j);
      value = sign; // too small for a double: a zero of its sign
      return true;
    }
    skip(j);
    std::uint64_t magnitude;
    std::memcpy(&magnitude, &d, sizeof magnitude);
    value = sign | magnitude;
    return true;
  }

  std::string identifier() {
    const std::size_t from = i_;
    while (!at_end() && is_name_char(peek()))
      advance();
    return std::string(s_.substr(from, i_ - from));
  }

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

  bool at_end() const { return i_ >= s_.size(); }
  // The byte here; a carriage return that no new line follows ends a line
  // as one does.
  char peek() const {
    if (at_end())
      return '\0';
    const char c = s_[i_];
    return c == '\r' && (i_ + 1 == s_.size() || s_[i_ + 1] != '\n') ? '\n' : c;
  }
  void advance() {
    if (peek() == '\n') {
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
  bool fail(position p, const std::string &what) {
    if (error_.empty())
      error_ = at(p, what);
    return false;
  }
  step stop(position p, const std::string &what) {
    fail(p, what);
    return step::failed;
  }
  // The text ended inside what opened at `p`: the next line may close it.
  bool incomplete(position p, const std::string &what) {
    if (error_.empty())
      incomplete_ = true;
    return fail(p, what);
  }

public:
  argument_limit limit_ = nullptr;
  const void *context_ = nullptr;

private:
  std::string_view s_;
  std::size_t i_ = 0;
  position pos_;
  std::string error_;
  bool incomplete_ = false;
};

} // namespace

layer::outcome<std::vector<statement>> parse(std::string_view text, position start,
                                             argument_limit limit, const void *context) {
  reader r(text, start);
  r.limit_ = limit;
  r.context_ = context;
  std::vector<statement> statements;
  if (!r.program(statements))
    return layer::failure{r.error()};
  return statements;
}

bool ends_open(std::string_view text) {
  reader r(text, {});
  std::vector<statement> statements;
  return !r.program(statements) && r.open_at_end();
}

bool too_large(std::string_view digits) {
  std::int64_t magnitude = 0; // of the first significant digit, as a power of ten
  bool seen = false, point = false;
  std::size_t i = 0;
  for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
    const char c = digits[i];
    if (c == '.') {
      point = true;
    } else if (c != '0' || seen) {
      if (!seen && point)
        --magnitude; // 0.0001: the point's zeros, then this digit
      seen = true;
      if (!point)
        ++magnitude;
    } else if (point) {
      --magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (i < digits.size()) {
    std::string_view e = digits.substr(i + 1);
    const bool negative = !e.empty() && e.front() == '-';
    if (!e.empty() && (e.front() == '-' || e.front() == '+'))
      e.remove_prefix(1);
    for (const char c : e)
      exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), std::int64_t(1) << 40);
    if (negative)
      exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

bool is_number_word(std::string_view word) {
  return is_infinity_word(word) || layer::same_name(word, "nan");
}

std::int64_t line_ends(std::string_view text) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    n += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  return n;
}

} // namespace hosts::zolhost::syntax
