#include "hosts/zolhost/own_functions.hpp"
#include "hosts/catalog/status_text.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/levels.hpp"
#include "hosts/layer/wording.hpp"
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

layer::matrix numbers(std::vector<double> v, std::int32_t rows, std::int32_t cols) {
  auto storage = std::make_shared<std::vector<double>>(std::move(v));
  return layer::matrix::over(layer::numeric_code, rows, cols, 8, storage, storage->data());
}

// What an own function gives.
using own_value = layer::outcome<std::optional<layer::matrix>>;

// The file a CSV function names, when it may touch files.
layer::outcome<std::string> csv_file(const own_arguments &a, std::size_t at,
                                     std::string_view function) {
  std::optional<std::string> file = values::text_of(*a.args[at]);
  if (!file)
    return layer::failure{std::string(function) +
                          ": FILE is one character value, such as 'data.csv'"};
  if (!a.files)
    return layer::failure{std::string(function) + ": this session reads and writes no files"};
  return std::move(*file);
}

// read_csv(FILE), read_csv(FILE, COLUMN), each followed by name-value
// options.
own_value read_csv(const own_arguments &a) {
  layer::outcome<std::string> path = csv_file(a, 0, "read_csv");
  if (!path)
    return layer::failure{path.reason()};
  const layer::outcome<csv::read_options> options = csv::parse_options(a.args.subspan(1));
  if (!options)
    return layer::failure{"read_csv: " + options.reason()};
  if (!a.script_folder.empty()) {
    std::error_code ec;
    const std::filesystem::path p(*path), beside = std::filesystem::path(a.script_folder) / p;
    if (p.is_relative() && !std::filesystem::exists(p, ec) && std::filesystem::exists(beside, ec))
      *path = beside.string();
  }
  layer::outcome<layer::matrix> m = csv::read(*path, *options);
  if (!m)
    return layer::failure{"read_csv: " + m.reason()};
  return std::move(*m);
}

// write_csv(X, FILE), write_csv(X, FILE, 'header', H). Not begun once
// Ctrl-C has come: the statement is dropped, the file left as it was. Once
// begun it is written whole (or not at all), whatever comes.
own_value write_csv(const own_arguments &a) {
  const std::optional<std::string> first = values::text_of(*a.args[0]);
  if (first && !values::text_of(*a.args[1]))
    return layer::failure{
        "write_csv(X, FILE) takes the matrix first, then the file: write_csv(X, " +
        layer::quoted_excerpt(*first) + ")"};
  const layer::outcome<std::string> path = csv_file(a, 1, "write_csv");
  if (!path)
    return layer::failure{path.reason()};
  std::vector<std::string> header;
  if (a.args.size() > 2) {
    const std::optional<std::string> option = values::text_of(*a.args[2]);
    if (a.args.size() != 4 || !option || !layer::same_name(*option, "header"))
      return layer::failure{
          "write_csv: its option is 'header', H: write_csv(X, FILE, 'header', {'a', 'b'})"};
    std::optional<std::vector<std::string>> names = values::texts_of(*a.args[3]);
    if (!names)
      return layer::failure{"write_csv: " + layer::takes("'header'",
                                                         "the columns' names, character "
                                                         "values such as {'a', 'b'}")};
    if (names->size() != std::size_t(a.args[0]->cols()))
      return layer::failure{"write_csv: 'header' names " +
                            layer::counted(std::int64_t(names->size()), "column", "columns") +
                            ", X has " + std::to_string(a.args[0]->cols())};
    header = std::move(*names);
  }
  const bool stopped = a.interrupted != nullptr && *a.interrupted && (*a.interrupted)();
  if (!stopped)
    if (const layer::outcome<void> written = csv::write(*path, *a.args[0], header); !written)
      return layer::failure{"write_csv: " + written.reason()};
  if (a.file_note != nullptr)
    *a.file_note = layer::file_name(*path) +
                   (stopped ? " is as it was" : " was written before zolhost could stop");
  return std::nullopt;
}

// The levels of a column in the module's order, from the host layer's
// levels (the module's own ordering): each level's first row holds it.
own_value levels(const own_arguments &a) {
  const layer::matrix &v = *a.args[0];
  const layer::levels_result found = layer::levels_of(v);
  if (found.status != 0) { // DESIGN's words for the column
    const layer::function_info *design = a.module != nullptr ? a.module->find("DESIGN") : nullptr;
    return layer::failure{"levels(V) takes V as DESIGN(V) does: " +
                          (design != nullptr ? catalog::status_text(*design, found.status, a.args)
                                             : "V is " + layer::shape(v) + ", not a column")};
  }
  const std::vector<std::int32_t> &first = found.levels.first;
  layer::outcome<values::storage> out =
      values::make(v.type_code(), std::int64_t(first.size()), 1, v.width(), a.most_bytes, false);
  if (!out)
    return layer::failure{"levels: " + out.reason()};
  const std::size_t width = std::size_t(v.width());
  if (width != 0)
    for (std::size_t j = 0; j < first.size(); ++j)
      std::memcpy(out->data + j * width, v.data() + std::size_t(first[j]) * width, width);
  return std::move(out->value);
}

own_value transpose(const own_arguments &a) {
  const layer::matrix &m = *a.args[0];
  const std::size_t rows = std::size_t(m.rows()), cols = std::size_t(m.cols());
  const std::size_t width = std::size_t(m.width());
  layer::outcome<values::storage> t =
      values::make(m.type_code(), m.cols(), m.rows(), m.width(), a.most_bytes, false);
  if (!t)
    return layer::failure{t.reason()};
  if (t->data != nullptr) // values of no bytes ("") have nothing to move, nor storage
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j)
        std::memcpy(t->data + (j * rows + i) * width, m.data() + (i * cols + j) * width, width);
  return std::move(t->value);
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

own_value colon(const own_arguments &a) {
  const std::size_t count = a.args.size();
  const std::optional<double> start = values::number_of(*a.args[0]),
                              end = values::number_of(*a.args[count - 1]),
                              by = count == 2 ? 1.0 : values::number_of(*a.args[1]);
  if (!start || !end || !by)
    return layer::failure{"a range's start, step and end are numbers, each 1 x 1"};
  const double from = *start, step = *by, to = *end;
  if (std::isnan(from) || std::isnan(step) || std::isnan(to) || std::isinf(from) ||
      std::isinf(step))
    return layer::failure{"a range's start and step are finite numbers"};
  const auto too_long = [&] {
    return layer::failure{"a range has at most " + std::to_string(a.most_range) + " values"};
  };
  double last = -1; // the k of the last value
  if (step != 0) {
    const double steps = (to - from) / step;
    last = steps < 0 ? -1 : std::floor(steps);
    if (!(last < double(a.most_range)))
      return too_long();
    if (within_range(from, step, to, range_value(from, step, last + 1)))
      ++last; // the division came out just under a whole number of steps
    while (last >= 0 && !within_range(from, step, to, range_value(from, step, last)))
      --last; // or just over
    if (!(last < double(a.most_range)))
      return too_long();
  }
  const auto n = std::int64_t(last + 1);
  layer::outcome<values::storage> r =
      values::make(layer::numeric_code, 1, n, 8, a.most_bytes, false);
  if (!r)
    return layer::failure{r.reason()};
  for (std::int64_t k = 0; k < n; ++k) { // never past the end
    const double v = range_value(from, step, double(k));
    const double kept = step > 0 ? std::min(v, to) : std::max(v, to);
    std::memcpy(r->data + 8 * k, &kept, sizeof kept);
  }
  return std::move(r->value);
}

// The rows and columns of ones(N, K) and zeros(N, K).
struct dimensions {
  std::int64_t rows, cols;
};

// N and K of ones(N, K) and zeros(N, K): whole numbers from 0; ones(N) is
// N x N.
layer::outcome<dimensions> dimensions_of(const own_arguments &a, std::string_view function) {
  std::int64_t d[2] = {0, 0};
  for (std::size_t i = 0; i < a.args.size(); ++i) {
    const auto n = values::whole_number_of(*a.args[i], 0, double(layer::most_per_dimension) + 1);
    if (!n)
      return layer::failure{std::string(function) + ": N and K are whole numbers from 0 to " +
                            std::to_string(layer::most_per_dimension) + ", each 1 x 1"};
    d[i] = std::int64_t(*n);
  }
  return dimensions{d[0], a.args.size() == 2 ? d[1] : d[0]};
}

own_value filled(const own_arguments &a, std::string_view function, double fill) {
  const layer::outcome<dimensions> d = dimensions_of(a, function);
  if (!d)
    return layer::failure{d.reason()};
  layer::outcome<values::storage> m =
      values::make(layer::numeric_code, d->rows, d->cols, 8, a.most_bytes, fill == 0);
  if (!m)
    return layer::failure{std::string(function) + ": " + m.reason()};
  if (fill != 0)
    for (std::size_t k = 0, n = std::size_t(d->rows * d->cols); k < n; ++k)
      std::memcpy(m->data + 8 * k, &fill, sizeof fill);
  return std::move(m->value);
}

own_value ones(const own_arguments &a) { return filled(a, "ones", 1); }

own_value zeros(const own_arguments &a) { return filled(a, "zeros", 0); }

own_value rows(const own_arguments &a) { return numbers({double(a.args[0]->rows())}, 1, 1); }

own_value columns(const own_arguments &a) { return numbers({double(a.args[0]->cols())}, 1, 1); }

constexpr own_function table[] = {
    {"read_csv", 1, csv::most_read_arguments, "read_csv(FILE, COLUMN)",
     "a CSV file's column, by its name or number", read_csv},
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
  return layer::find_named<own_function>(table, name);
}

} // namespace hosts::zolhost
