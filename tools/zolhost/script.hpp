// zolhost's little language: statements that build matrices and call the
// module's functions through the host layer.
//
//   x = {3, 1, 3, 2, 1};        a numeric column, assigned (not printed)
//   DESIGN(x)                    printed
//   BLOCK(DESIGN(x), {5})        calls nest; names are case-insensitive
//   {"b" "a" "b"}                character literal: width of the longest
//   # a comment to the end of the line
#pragma once

#include "hostlayer/lean_host.hpp"
#include "hostlayer/loader.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zolhost::script {

struct value {
  bool character = false;
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::int32_t width = 0;          // character elements
  std::vector<std::uint64_t> bits; // numeric elements, as bytes: no x87 trip
  std::string bytes;               // character elements, blank-padded
};

struct position {
  int line = 1;
  int column = 1;
};

// A syntax error with its place, or an evaluation error.
struct error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct expr {
  enum class kind { literal, name, call } what = kind::literal;
  position where;
  value literal;
  std::string name;
  std::vector<expr> args;
};

struct statement {
  position where;
  std::string target; // empty: print the value
  expr body;
};

// Parses a whole text; throws error("line L, column C: ...").
std::vector<statement> parse(const std::string &text);

// The text of one number that reads back to exactly these bits: the shortest
// round-trip form, "inf", "nan", or "nan(0x...)" for other NaN payloads.
std::string exact_number(std::uint64_t bits);

struct options {
  bool exact = false;
  bool echo = false; // print each statement before its value
};

class evaluator {
public:
  evaluator(hostlayer::loaded_module &m, hostlayer::lean_host &h, options o)
      : module_(m), host_(h), options_(o) {}
  // Runs the statements in order, printing unassigned values; throws error
  // on the first failure (nothing of that statement is printed).
  void run(const std::vector<statement> &program, const std::string &text, std::ostream &out);
  value evaluate(const expr &e);

private:
  value call(const expr &e);
  hostlayer::loaded_module &module_;
  hostlayer::lean_host &host_;
  options options_;
  std::map<std::string, value> names_;
};

void print(std::ostream &out, const std::string &label, const value &v, bool exact);

// The status's name and one line of explanation for a function.
std::string status_message(const std::string &function, std::int32_t status);

} // namespace zolhost::script
