#include "hosts/zolhost/own_functions.hpp"
#include "hosts/catalog/status_text.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/levels.hpp"
#include "hosts/zolhost/csv_io.hpp"
#include "hosts/zolhost/syntax.hpp"
#include "hosts/zolhost/values.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace hosts::zolhost {

namespace {

bool is_number(const layer::matrix &m, double &v) {
  if (m.type_code() != layer::numeric_code || m.rows() != 1 || m.cols() != 1)
    return false;
  std::memcpy(&v, m.data(), sizeof v);
  return true;
}

layer::matrix numbers(std::vector<double> v, std::int32_t rows, std::int32_t cols) {
  auto storage = std::make_shared<std::vector<double>>(std::move(v));
  return layer::matrix::over(layer::numeric_code, rows, cols, 8, storage, storage->data());
}

// The file a CSV function names, when it may touch files.
std::string csv_file(const own_arguments &a, std::size_t at, std::string_view function,
                     std::string &path) {
  std::optional<std::string> file = csv::text_of(*a.args[at]);
  if (!file)
    return std::string(function) + ": FILE is one character value, such as 'data.csv'";
  if (!a.files)
    return std::string(function) + ": this session reads and writes no files";
  path = std::move(*file);
  return {};
}

// read_csv(FILE), read_csv(FILE, COLUMN), each followed by name-value
// options.
std::string read_csv(const own_arguments &a, std::optional<layer::matrix> &value) {
  std::string path, why = csv_file(a, 0, "read_csv", path);
  if (!why.empty())
    return why;
  csv::read_options options;
  if (!csv::parse_options(a.args.subspan(1), options, why))
    return "read_csv: " + why;
  layer::matrix m = syntax::empty_matrix();
  if (!a.script_folder.empty()) {
    std::error_code ec;
    const std::filesystem::path p(path), beside = std::filesystem::path(a.script_folder) / p;
    if (p.is_relative() && !std::filesystem::exists(p, ec) && std::filesystem::exists(beside, ec))
      path = beside.string();
  }
  if (!csv::read(path, options, m, why))
    return "read_csv: " + why;
  value = std::move(m);
  return {};
}

// write_csv(X, FILE), write_csv(X, FILE, 'header', H).
std::string write_csv(const own_arguments &a, std::optional<layer::matrix> &) {
  const std::optional<std::string> first = csv::text_of(*a.args[0]);
  if (first && !csv::text_of(*a.args[1]))
    return "write_csv(X, FILE) takes the matrix first, then the file: write_csv(X, " +
           csv::shown(*first) + ")";
  std::string path, why = csv_file(a, 1, "write_csv", path);
  if (!why.empty())
    return why;
  std::vector<std::string> header;
  if (a.args.size() > 2) {
    const std::optional<std::string> option = csv::text_of(*a.args[2]);
    if (a.args.size() != 4 || !option || !layer::same_name(*option, "header"))
      return "write_csv: its option is 'header', H: write_csv(X, FILE, 'header', {'a', 'b'})";
    const layer::matrix &h = *a.args[3];
    if (h.type_code() != layer::character_code)
      return "write_csv: 'header' takes the columns' names, character values such as {'a', 'b'}";
    const std::size_t n = std::size_t(h.rows()) * std::size_t(h.cols());
    if (n != std::size_t(a.args[0]->cols()))
      return "write_csv: 'header' names " + layer::counted(std::int64_t(n), "column", "columns") +
             ", X has " + std::to_string(a.args[0]->cols());
    for (std::size_t k = 0; k < n; ++k)
      header.emplace_back(layer::unpadded(
          std::string_view(reinterpret_cast<const char *>(h.data()) + k * std::size_t(h.width()),
                           std::size_t(h.width()))));
  }
  if (!csv::write(path, *a.args[0], header, why))
    return "write_csv: " + why;
  return {};
}

// The levels of a column in the module's order, from the host layer's
// levels (the module's own ordering): each level's first row holds it.
std::string levels(const own_arguments &a, std::optional<layer::matrix> &value) {
  const layer::matrix &v = *a.args[0];
  const layer::levels_outcome found = layer::levels_of(v);
  if (found.status != 0) { // DESIGN's words for the column
    const layer::function_info *design = a.module != nullptr ? a.module->find("DESIGN") : nullptr;
    return "levels(V) takes V as DESIGN(V) does: " +
           (design != nullptr ? catalog::status_text(*design, found.status, a.args)
                              : "V is " + values::shape_of(v) + ", not a column");
  }
  const std::vector<std::int32_t> &first = found.levels.first;
  std::string why;
  std::optional<values::fresh> out = values::make(v.type_code(), std::int64_t(first.size()), 1,
                                                  v.width(), a.most_bytes, false, why);
  if (!out)
    return "levels: " + why;
  const std::size_t width = std::size_t(v.width());
  if (width != 0)
    for (std::size_t j = 0; j < first.size(); ++j)
      std::memcpy(out->data + j * width, v.data() + std::size_t(first[j]) * width, width);
  value = std::move(out->value);
  return {};
}

std::string transpose(const own_arguments &a, std::optional<layer::matrix> &value) {
  const layer::matrix &m = *a.args[0];
  const std::size_t rows = std::size_t(m.rows()), cols = std::size_t(m.cols());
  const std::size_t width = std::size_t(m.width());
  std::string why;
  std::optional<values::fresh> t =
      values::make(m.type_code(), m.cols(), m.rows(), m.width(), a.most_bytes, false, why);
  if (!t)
    return why;
  if (t->data != nullptr) // values of no bytes ("") have nothing to move, nor storage
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j)
        std::memcpy(t->data + (j * rows + i) * width, m.data() + (i * cols + j) * width, width);
  value = std::move(t->value);
  return {};
}

// The values of A:S:B are A + k*S for k = 0, 1, ... that do not pass B. The
// count allows for the rounding of the division and of the values: one
// that passes B by at most a few units in the last place of the values
// involved stands for B (0:0.1:0.3 ends at 0.3, which 3*0.1 passes by one
// unit), and is B; one further is not a value of the range.
constexpr double units_allowed = 3;

double range_value(double from, double step, double k) { return from + k * step; }

bool within_range(double from, double step, double to, double v) {
  if (step > 0 ? v <= to : v >= to)
    return true;
  const double scale = std::max({std::fabs(from), std::fabs(to), std::fabs(v)});
  const double unit = std::nextafter(scale, std::numeric_limits<double>::infinity()) - scale;
  return std::fabs(v - to) <= units_allowed * unit;
}

std::string colon(const own_arguments &a, std::optional<layer::matrix> &value) {
  const std::size_t count = a.args.size();
  double from = 0, step = 1, to = 0;
  const bool given = is_number(*a.args[0], from) && is_number(*a.args[count - 1], to) &&
                     (count == 2 || is_number(*a.args[1], step));
  if (!given)
    return "a range's start, step and end are numbers, each 1 x 1";
  if (std::isnan(from) || std::isnan(step) || std::isnan(to) || std::isinf(from) ||
      std::isinf(step))
    return "a range's start and step are finite numbers";
  double last = -1; // the k of the last value
  if (step != 0) {
    const double steps = (to - from) / step;
    last = steps < 0 ? -1 : std::floor(steps);
    if (!(last < double(a.most_range)))
      return "a range has at most " + std::to_string(a.most_range) + " values";
    if (within_range(from, step, to, range_value(from, step, last + 1)))
      ++last; // the division came out just under a whole number of steps
    while (last >= 0 && !within_range(from, step, to, range_value(from, step, last)))
      --last; // or just over
    if (!(last < double(a.most_range)))
      return "a range has at most " + std::to_string(a.most_range) + " values";
  }
  const auto n = std::int64_t(last + 1);
  std::string why;
  std::optional<values::fresh> r =
      values::make(layer::numeric_code, 1, n, 8, a.most_bytes, false, why);
  if (!r)
    return why;
  for (std::int64_t k = 0; k < n; ++k) { // never past the end
    const double v = range_value(from, step, double(k));
    const double kept = step > 0 ? std::min(v, to) : std::max(v, to);
    std::memcpy(r->data + 8 * k, &kept, sizeof kept);
  }
  value = std::move(r->value);
  return {};
}

// N and K of ones(N, K) and zeros(N, K): whole numbers from 0; ones(N) is
// N x N.
std::string dimensions(const own_arguments &a, std::string_view function, std::int64_t &rows,
                       std::int64_t &cols) {
  double d[2] = {0, 0};
  for (std::size_t i = 0; i < a.args.size(); ++i)
    if (!is_number(*a.args[i], d[i]) || !(d[i] >= 0) || std::trunc(d[i]) != d[i] ||
        d[i] > double(layer::most_per_dimension))
      return std::string(function) + ": N and K are whole numbers from 0 to " +
             std::to_string(layer::most_per_dimension) + ", each 1 x 1";
  rows = std::int64_t(d[0]);
  cols = a.args.size() == 2 ? std::int64_t(d[1]) : rows;
  return {};
}

std::string filled(const own_arguments &a, std::optional<layer::matrix> &value,
                   std::string_view function, double fill) {
  std::int64_t rows = 0, cols = 0;
  std::string why = dimensions(a, function, rows, cols);
  if (!why.empty())
    return why;
  std::optional<values::fresh> m =
      values::make(layer::numeric_code, rows, cols, 8, a.most_bytes, fill == 0, why);
  if (!m)
    return std::string(function) + ": " + why;
  if (fill != 0)
    for (std::size_t k = 0, n = std::size_t(rows * cols); k < n; ++k)
      std::memcpy(m->data + 8 * k, &fill, sizeof fill);
  value = std::move(m->value);
  return {};
}

std::string ones(const own_arguments &a, std::optional<layer::matrix> &value) {
  return filled(a, value, "ones", 1);
}

std::string zeros(const own_arguments &a, std::optional<layer::matrix> &value) {
  return filled(a, value, "zeros", 0);
}

std::string count_of(std::int32_t n, std::optional<layer::matrix> &value) {
  value = numbers({double(n)}, 1, 1);
  return {};
}

std::string rows(const own_arguments &a, std::optional<layer::matrix> &value) {
  return count_of(a.args[0]->rows(), value);
}

std::string columns(const own_arguments &a, std::optional<layer::matrix> &value) {
  return count_of(a.args[0]->cols(), value);
}

constexpr own_function table[] = {
    {"read_csv", 1, 6, "read_csv(FILE, COLUMN)", "a CSV file's column, by its name or number",
     read_csv},
    {"write_csv", 2, 4, "write_csv(X, FILE)", "a matrix written as a CSV file", write_csv},
    {"levels", 1, 1, "levels(V)", "V's levels, in the order of DESIGN(V)'s columns", levels},
    {"transpose", 1, 1, "transpose(X), X'", "rows and columns swapped", transpose},
    {"colon", 2, 3, "colon(A, B), A:B, A:S:B", "a range, as a row", colon},
    {"ones", 1, 2, "ones(N, K)", "an N x K matrix of ones", ones},
    {"zeros", 1, 2, "zeros(N, K)", "an N x K matrix of zeros", zeros},
    {"rows", 1, 1, "rows(X)", "the number of rows of X", rows},
    {"columns", 1, 1, "columns(X)", "the number of columns of X", columns},
};

} // namespace

std::span<const own_function> own_functions() { return table; }

const own_function *find_own(std::string_view name) {
  for (const own_function &f : table)
    if (layer::same_name(f.name, name))
      return &f;
  return nullptr;
}

} // namespace hosts::zolhost
