/*
 * Implements the functions zolhost supplies itself: CSV reading and writing, transposing and
 * ranges. Each takes its operands through own_arguments and returns an error text, where an empty
 * string means success; a result goes into value only once nothing can fail any more. find_own
 * looks a name up in the table, whose entries pair a function with its operand counts and help
 * text. The functions index args without checking its size, so those counts must hold before a
 * call.
 */
#include "tools/zolhost/own_functions.hpp"
#include "ourhost/common.hpp"
#include "tools/zolhost/csv_io.hpp"
#include "tools/zolhost/syntax.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace zolhost {

namespace {

bool is_text(const ourhost::matrix &m) {
  return m.type_code() == ourhost::character_code && m.rows() == 1 && m.cols() == 1;
}

std::string text_of(const ourhost::matrix &m) {
  return std::string(ourhost::unpadded(
      std::string_view(reinterpret_cast<const char *>(m.data()), std::size_t(m.width()))));
}

// Sets v only when it returns true, so a caller's default survives a mismatch.
bool is_number(const ourhost::matrix &m, double &v) {
  if (m.type_code() != ourhost::numeric_code || m.rows() != 1 || m.cols() != 1)
    return false;
  std::memcpy(&v, m.data(), sizeof v);
  return true;
}

// Takes rows * cols values in row order. The vector moves to shared storage before its address is
// taken, so the matrix's pointer refers to the buffer that storage owns.
ourhost::matrix numbers(std::vector<double> v, std::int32_t rows, std::int32_t cols) {
  auto storage = std::make_shared<std::vector<double>>(std::move(v));
  return ourhost::matrix::over(ourhost::numeric_code, rows, cols, 8, storage, storage->data());
}

// The file a CSV function names, when it may touch files.
std::string csv_file(const own_arguments &a, std::size_t at, std::string_view function,
                     std::string &path) {
  // The operand's type is checked before file access, so a wrong FILE gets its own message even in
  // a session without files. path is set only on success.
  if (!is_text(*a.args[at]))
    return std::string(function) + ": FILE is one character value, such as 'data.csv'";
  if (!a.files)
    return std::string(function) + ": this session reads and writes no files";
  path = text_of(*a.args[at]);
  return {};
}

std::string read_csv(const own_arguments &a, std::optional<ourhost::matrix> &value) {
  std::string path, why = csv_file(a, 0, "read_csv", path);
  if (!why.empty())
    return why;
  ourhost::matrix m = syntax::empty_matrix();
  if (a.args.size() == 2) {
    if (!is_text(*a.args[1]))
      return "read_csv: COLUMN is one character value, such as 'age'";
    if (!csv::read_column(path, text_of(*a.args[1]), m, why))
      return "read_csv: " + why;
  } else if (!csv::read_all(path, m, why)) {
    return "read_csv: " + why;
  }
  value = std::move(m);
  return {};
}

// Leaves value untouched: writing a file yields no matrix.
std::string write_csv(const own_arguments &a, std::optional<ourhost::matrix> &) {
  std::string path, why = csv_file(a, 1, "write_csv", path);
  if (!why.empty())
    return why;
  if (!csv::write(path, *a.args[0], why))
    return "write_csv: " + why;
  return {};
}

std::string transpose(const own_arguments &a, std::optional<ourhost::matrix> &value) {
  const ourhost::matrix &m = *a.args[0];
  const std::size_t rows = std::size_t(m.rows()), cols = std::size_t(m.cols());
  const std::size_t width = std::size_t(m.width());
  auto storage = std::make_shared<std::vector<unsigned char>>(rows * cols * width);
  unsigned char *to = storage->data();
  if (width == 0) { // values of no bytes ("") have nothing to move, nor storage
    value = ourhost::matrix::over(m.type_code(), m.cols(), m.rows(), m.width(), storage, to);
    return {};
  }
  // Elements lie row by row and move as width raw bytes, whatever their type. In a 2 x 3 matrix,
  // the element at row 0, column 2 goes from index 2 to 2 * 2 + 0 = 4, which is row 2, column 0 of
  // the 3 x 2 result.
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j)
      std::memcpy(to + (j * rows + i) * width, m.data() + (i * cols + j) * width, width);
  value = ourhost::matrix::over(m.type_code(), m.cols(), m.rows(), m.width(), storage, to);
  return {};
}

// A:S:B as Octave counts it: floor((B - A) / S) + 1 values, allowing for
// the rounding of the division.
std::string colon(const own_arguments &a, std::optional<ourhost::matrix> &value) {
  const std::size_t count = a.args.size();
  double from = 0, step = 1, to = 0;
  // With two operands the second is the end and step stays 1; with three, the middle one is the
  // step.
  const bool given = is_number(*a.args[0], from) && is_number(*a.args[count - 1], to) &&
                     (count == 2 || is_number(*a.args[1], step));
  if (!given)
    return "a range's start, step and end are numbers, each 1 x 1";
  if (std::isnan(from) || std::isnan(step) || std::isnan(to) || std::isinf(from) ||
      std::isinf(step))
    return "a range's start and step are finite numbers";
  // A zero step, or one leading away from the end, gives a 1 x 0 row: 5:1 has (1 - 5) / 1 = -4.
  // Testing step first keeps the division from running on zero.
  if (step == 0 || (to - from) / step < 0) {
    value = ourhost::matrix::over(ourhost::numeric_code, 1, 0, 8, nullptr, nullptr);
    return {};
  }
  // For 0:0.1:0.3 the division gives 2.9999999999999996, which a bare floor would cut to 2; the
  // allowance lifts it to 3, hence four values.
  const double steps = std::floor((to - from) / step * (1 + 1e-15) + 1e-10);
  // An infinite end passes the check above and is refused here, before the count is converted to
  // an integer. The negated comparison would refuse a NaN too.
  if (!(steps < double(a.most_range)))
    return "a range has at most " + std::to_string(a.most_range) + " values";
  std::vector<double> v(std::size_t(steps) + 1);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = from + double(i) * step;
  // The last value may overshoot by rounding: 3 * 0.1 is 0.30000000000000004, so 0:0.1:0.3 is
  // pulled back to end at exactly 0.3.
  if (!v.empty() && (step > 0 ? v.back() > to : v.back() < to))
    v.back() = to;
  const auto n = std::int32_t(v.size());
  value = numbers(std::move(v), 1, n);
  return {};
}

constexpr own_function table[] = {
    {"read_csv", 1, 2, "read_csv(FILE, COLUMN)", "one column of a CSV file by its header's name",
     read_csv},
    {"write_csv", 2, 2, "write_csv(X, FILE)", "a matrix written as a CSV file", write_csv},
    {"transpose", 1, 1, "transpose(X), X'", "rows and columns swapped", transpose},
    {"colon", 2, 3, "colon(A, B), A:B, A:S:B", "a range, as a row", colon},
};

} // namespace

std::span<const own_function> own_functions() { return table; }

// The pointer refers to the static table, so it stays valid and must not be freed; null means no
// entry has that name.
const own_function *find_own(std::string_view name) {
  for (const own_function &f : table)
    if (ourhost::same_name(f.name, name))
      return &f;
  return nullptr;
}

} // namespace zolhost
