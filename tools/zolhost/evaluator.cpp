/*
 * Runs one parsed statement against the variables, the module's functions and a few functions of
 * its own. The statement's nodes are in postfix order: values are pushed on operands_, and a call
 * replaces its arguments there with one result. run drives this and then stores or labels the last
 * operand; call prefers the module's function and turns to own_call when the module has none of
 * that name. Errors come back as text, empty on success, and no variable is changed until the
 * whole statement has been evaluated.
 */
#include "tools/zolhost/evaluator.hpp"
#include "tools/catalog/status_text.hpp"
#include "tools/zolhost/csv_io.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>

namespace zolhost {

namespace {

// Each entry gives a name, the least and most arguments, the forms of the call, a summary and the
// help text. own_call checks counts against it and picks the code by the exact name, with colon as
// the final else, so a new entry needs a branch there too.
constexpr own_function own_table[] = {
    {"read_csv", 1, 6, "read_csv(FILE, COLUMN)", "a CSV file's column, by its name or number",
     "  read_csv(FILE, COLUMN) is one column of the file, as an n x 1 matrix: COLUMN\n"
     "  is a name from the header line, or the column's number from 1. It is\n"
     "  numeric when every value is a number (NaN, nan, NA and an empty field read\n"
     "  as NaN; inf, -inf), else character, blank-padded to the longest value, its\n"
     "  bytes as in the file.\n"
     "  read_csv(FILE) is the whole file as a numeric matrix.\n"
     "  The first line is a header unless all its fields are numbers. Options,\n"
     "  after FILE or COLUMN, as name-value pairs:\n"
     "    'skip', K      K lines passed over first (a count line, notes)\n"
     "    'header', 0    no header line: the first line is data\n"
     "    'header', 1    the first line names the columns, even if all numbers\n"
     "  read_csv('wine.csv', 'skip', 1), read_csv('d.csv', 3, 'header', 0)\n"
     "  Quoted fields may hold commas, doubled quotes and new lines; LF, CRLF and\n"
     "  CR line ends and a UTF-8 byte-order mark are read; blank lines are skipped.\n"
     "  An error names the file, the line and the column; nothing is assigned then.\n"},
    {"write_csv", 2, 2, "write_csv(X, FILE)", "a matrix written as a CSV file",
     "  write_csv(X, FILE) writes X one line a row, its values separated by commas,\n"
     "  no header. Numbers are written in the shortest form that reads back bit for\n"
     "  bit (NaN as NaN, inf, -inf); character values are quoted, without their\n"
     "  padding blanks. It shows nothing and leaves ans alone. A file that cannot\n"
     "  be written whole is left as it was: the values go to FILE.zolhost-partial-\n"
     "  and six random characters beside it, renamed to FILE when whole (a write\n"
     "  that is killed leaves that file behind). A link is followed; the new file\n"
     "  keeps the old one's mode. Devices, FIFOs and /dev/stdout are written\n"
     "  directly.\n"},
    {"transpose", 1, 1, "transpose(X), X'", "rows and columns swapped",
     "  X' and transpose(X) swap rows and columns, of numeric and character values.\n"},
    {"colon", 2, 3, "colon(A, B), A:B, A:S:B", "a range, as a row",
     "  A:B is the row A, A+1, ... up to B; A:S:B steps by S. A, S and B are 1 x 1\n"
     "  numbers; a range that goes nowhere is 1 x 0.\n"},
};

// Names of different length never match. The casts matter because tolower is undefined for
// negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool is_text(const ourhost::matrix &m) {
  return m.type_code() == 'c' && m.rows() == 1 && m.cols() == 1;
}

// Expects a matrix that passed is_text. Trailing blanks are taken as padding, so a file name
// cannot end in one.
std::string text_of(const ourhost::matrix &m) {
  std::string t(reinterpret_cast<const char *>(m.data()), std::size_t(m.width()));
  while (!t.empty() && t.back() == ' ')
    t.pop_back();
  return t;
}

// v is set only when the answer is true.
bool is_number(const ourhost::matrix &m, double &v) {
  if (m.type_code() != 'n' || m.rows() != 1 || m.cols() != 1)
    return false;
  std::memcpy(&v, m.data(), sizeof v);
  return true;
}

ourhost::matrix numbers(std::vector<double> v, std::int32_t rows, std::int32_t cols) {
  auto storage = std::make_shared<std::vector<double>>(std::move(v));
  return ourhost::matrix::over('n', rows, cols, 8, storage, storage->data());
}

// Values are moved as bytes, row by row, so any type and width works. In a 2 x 3 matrix the value
// at row 0, column 2 goes from index 2 to index 2 * 2 + 0 = 4.
ourhost::matrix transposed(const ourhost::matrix &m) {
  const std::size_t rows = std::size_t(m.rows()), cols = std::size_t(m.cols());
  const std::size_t width = std::size_t(m.width());
  auto storage = std::make_shared<std::vector<unsigned char>>(rows * cols * width);
  unsigned char *to = storage->data();
  if (width == 0) // values of no bytes ("") have nothing to move, nor storage
    return ourhost::matrix::over(m.type_code(), m.cols(), m.rows(), m.width(), storage, to);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j)
      std::memcpy(to + (j * rows + i) * width, m.data() + (i * cols + j) * width, width);
  return ourhost::matrix::over(m.type_code(), m.cols(), m.rows(), m.width(), storage,
                               storage->data());
}

// A:S:B as Octave counts it: floor((B - A) / S) + 1 values, allowing for
// the rounding of the division.
std::string range(double a, double s, double b, std::size_t most,
                  std::optional<ourhost::matrix> &out) {
  // The result is an error text, or empty with out set. An infinite end passes this test: it gives
  // an empty range if it lies against the step's direction, else too many values.
  if (std::isnan(a) || std::isnan(s) || std::isnan(b) || std::isinf(a) || std::isinf(s))
    return "a range's start and step are finite numbers";
  // The zero test comes first so that the division is never by zero. 5:1 is empty, while 5:5 has a
  // quotient of 0 and one value.
  if (s == 0 || (b - a) / s < 0) {
    out = ourhost::matrix::over('n', 1, 0, 8, nullptr, nullptr);
    return {};
  }
  // In 0:0.1:0.3 the division gives just under 3, which floor alone would cut to 2. The small
  // allowance makes it 3 steps, so 4 values.
  const double steps = std::floor((b - a) / s * (1 + 1e-15) + 1e-10);
  // Tested before the conversion to an integer, which an infinite or huge count would not survive.
  // steps is one less than the number of values, so exactly most values still pass.
  if (!(steps < double(most)))
    return "a range has at most " + std::to_string(most) + " values";
  std::vector<double> v(std::size_t(steps) + 1);
  // Multiplying from the start keeps rounding errors from adding up along the range.
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = a + double(i) * s;
  // The allowance can carry the last value just past the end: 3 * 0.1 is 0.30000000000000004 and
  // is set back to 0.3.
  if (!v.empty() && (s > 0 ? v.back() > b : v.back() < b))
    v.back() = b;
  const auto n = std::int32_t(v.size());
  out = numbers(std::move(v), 1, n);
  return {};
}

} // namespace

std::span<const own_function> own_functions() { return own_table; }

// Ignores case, and gives null for a name not in the table.
const own_function *find_own(std::string_view name) {
  for (const own_function &f : own_table)
    if (same_name(f.name, name))
      return &f;
  return nullptr;
}

const ourhost::matrix *evaluator::find(std::string_view name) const {
  const auto it = names_.find(name);
  return it == names_.end() ? nullptr : &it->second;
}

// For colon(1, 4) the body is two literals and a call with args 2, which leaves one operand. The
// body must not be empty, since the last operand is read after the loop.
evaluator::outcome evaluator::run(syntax::statement &st) {
  outcome out;
  operands_.clear();
  for (syntax::node &n : st.body) {
    switch (n.what) {
    case syntax::node::kind::literal:
      // Literals and variables are pushed as pointers to the node's value or the entry in names_,
      // not as copies. Those an early return leaves behind are cleared by the next run before use.
      operands_.push_back({&n.value, std::nullopt});
      break;
    case syntax::node::kind::name: {
      const auto it = names_.find(n.name);
      // Variables are looked up first, so one named like Inf or NaN hides the constant.
      if (it != names_.end()) {
        operands_.push_back({&it->second, std::nullopt});
      } else if (syntax::is_number_word(n.name)) { // Inf, NaN, as a value
        // A word of three letters that does not begin with i is NaN; the others are infinite,
        // which is the exponent bits with no payload.
        const bool infinite = n.name.size() != 3 || std::tolower(n.name[0]) == 'i';
        const std::uint64_t bits = syntax::exponent_bits | (infinite ? 0 : syntax::quiet_payload);
        auto storage = std::make_shared<std::uint64_t>(bits);
        operands_.push_back({nullptr, ourhost::matrix::over('n', 1, 1, 8, storage, storage.get())});
      } else {
        out.error = syntax::at(n.where, "unknown name " + n.name);
        return out;
      }
      break;
    }
    case syntax::node::kind::call:
      out.error = call(n, out.module_nanoseconds);
      if (!out.error.empty())
        return out;
      break;
    }
  }
  operand &result = operands_.back();
  // Asked after the evaluation but before any assignment, so an interrupted statement leaves the
  // variables as they were.
  if (interrupted_ && interrupted_()) {
    operands_.clear();
    out.error = "interrupted";
    out.interrupted = true;
    return out;
  }
  if (result.get() == nullptr) { // write_csv: nothing to show or keep
    if (!st.target.empty())
      out.error = syntax::at(st.body.back().where,
                             st.body.back().name + " gives no value to assign to " + st.target);
    operands_.clear();
    return out;
  }
  if (!st.target.empty()) {
    // Taken before the map is changed, because in x = x the result points at the very entry being
    // replaced.
    ourhost::matrix v = *result.get(); // a record; the storage is shared
    out.value = &names_.insert_or_assign(st.target, std::move(v)).first->second;
    out.label = st.target;
  } else if (st.body.size() == 1 && st.body[0].what == syntax::node::kind::name &&
             result.record != nullptr) { // a variable, not Inf or NaN
    // A variable named alone is shown under its own name and ans stays as it is. Inf or NaN has no
    // record and goes to ans like other values.
    out.value = result.get();
    out.label = st.body[0].name;
  } else {
    ourhost::matrix v = *result.get();
    out.value = &names_.insert_or_assign("ans", std::move(v)).first->second;
    out.label = "ans";
  }
  operands_.clear();
  return out;
}

std::string evaluator::call(const syntax::node &n, std::int64_t &nanoseconds) {
  // The arguments are the last n.args operands, and first is the index of the first of them.
  const std::size_t first = operands_.size() - std::size_t(n.args);
  // Such an operand comes from a nested write_csv, which pushes no value. Checking here lets the
  // code below use its arguments without testing for null.
  for (std::size_t i = first; i < operands_.size(); ++i)
    if (operands_[i].get() == nullptr)
      return syntax::at(n.where, "an argument of " + n.name + " gives no value");
  const ourhost::function_info *f = module_.find(n.name);
  if (f == nullptr && find_own(n.name) != nullptr)
    return own_call(n, first);
  if (f == nullptr) {
    if (find(n.name) != nullptr)
      return syntax::at(n.where, n.name + " is a variable, and zolhost has no indexing: " + n.name +
                                     "(...) calls a function, and there is none of "
                                     "that name");
    return syntax::at(n.where, "unknown function " + n.name);
  }
  // The name is known to the module, but there is no code behind it to call.
  if (f->entry == nullptr)
    return syntax::at(n.where, f->name + " is not available in this build of the module");
  const std::int64_t count = n.args;
  if (count < f->min_args || count > f->max_args) {
    const std::string range = f->min_args == f->max_args ? std::to_string(f->min_args)
                                                         : std::to_string(f->min_args) + " to " +
                                                               std::to_string(f->max_args);
    return syntax::at(n.where, f->name + " takes " + range + " argument" +
                                   (f->max_args == 1 ? "" : "s") + ", not " +
                                   std::to_string(count));
  }
  // These pointers lead into operands_, which must therefore not change until the host, the
  // observer and the error text are done with them.
  arguments_.clear();
  for (std::size_t i = first; i < operands_.size(); ++i)
    arguments_.push_back(operands_[i].get());
  // Only the host's call is timed, and a statement with several module calls adds them up.
  const auto started = std::chrono::steady_clock::now();
  ourhost::lean_result r = host_.call(*f, arguments_);
  nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
  // The observer also sees calls that failed, since the status is looked at afterwards.
  if (observer_)
    observer_(*f, arguments_, r);
  if (r.status != 0)
    return syntax::at(n.where, catalog::status_text(*f, r.status, arguments_));
  operands_.resize(first);
  // A function without a result leaves an empty matrix, which can be assigned, unlike write_csv's
  // missing value.
  operands_.push_back({nullptr, r.has_result() ? r.as_matrix() : syntax::empty_matrix()});
  return {};
}

} // namespace zolhost

namespace zolhost {

// Called only after find_own has found the name, so the pointer is not null. Follows the same
// contract as call: an error text, or one operand in place of the arguments.
std::string evaluator::own_call(const syntax::node &n, std::size_t first) {
  const own_function &f = *find_own(n.name);
  const std::int32_t count = n.args;
  // Four arguments to colon give "colon takes 2 or 3 arguments, not 4", followed by its forms.
  if (count < f.min_args || count > f.max_args)
    return syntax::at(n.where,
                      std::string(f.name) + " takes " + std::to_string(f.min_args) +
                          (f.min_args == f.max_args       ? ""
                           : f.max_args == f.min_args + 1 ? " or " + std::to_string(f.max_args)
                                                          : " to " + std::to_string(f.max_args)) +
                          " arguments, not " + std::to_string(count) + ": " + f.call);
  const auto arg = [&](std::size_t i) -> const ourhost::matrix & {
    return *operands_[first + i].get();
  };
  const std::string name = f.name;
  std::optional<ourhost::matrix> value;
  std::string why;
  if (name == "read_csv" || name == "write_csv") {
    // FILE is the first argument of read_csv but the second of write_csv.
    const std::size_t file = name == "read_csv" ? 0 : 1;
    if (!is_text(arg(file)))
      return syntax::at(n.where, name + ": FILE is one character value, such as 'data.csv'");
    csv::read_options options; // COLUMN and the options after FILE
    std::vector<const ourhost::matrix *> rest;
    // For write_csv the condition is false at once and rest stays empty.
    for (std::int32_t i = 1; name == "read_csv" && i < count; ++i)
      rest.push_back(&arg(std::size_t(i)));
    if (name == "read_csv" && !csv::parse_options(rest, options, why))
      return syntax::at(n.where, "read_csv: " + why);
    // Comes after the checks of the arguments, so a wrong FILE or option is reported even in a
    // session without files.
    if (!files_)
      return syntax::at(n.where, name + ": this session reads and writes no files");
    const std::string path = text_of(arg(file));
    if (name == "write_csv") {
      if (!csv::write(path, arg(0), why))
        return syntax::at(n.where, "write_csv: " + why);
    } else {
      // Reads into a local matrix, so value is set only after a successful read.
      ourhost::matrix m = syntax::empty_matrix();
      if (!csv::read(path, options, m, why))
        return syntax::at(n.where, "read_csv: " + why);
      value = std::move(m);
    }
  } else if (name == "transpose") {
    value = transposed(arg(0));
  } else { // colon
    double a = 0, s = 1, b = 0;
    // The end is the last argument in both forms. With two arguments s keeps its 1; with three the
    // middle one is the step.
    const bool numbers = is_number(arg(0), a) && is_number(arg(count - 1), b) &&
                         (count == 2 || is_number(arg(1), s));
    if (!numbers)
      return syntax::at(n.where, "a range's start, step and end are numbers, each 1 x 1");
    why = range(a, s, b, most_range_, value);
    if (!why.empty())
      return syntax::at(n.where, why);
  }
  // Done last, because arg() refers into operands_ until here. After write_csv value is still
  // empty, and run takes that as nothing to show or keep.
  operands_.resize(first);
  operands_.push_back({nullptr, std::move(value)});
  return {};
}

} // namespace zolhost
