// The zolides package's host: it loads zolides.so through its one export, as
// every host does, serves the module's calls with the lean host and hands
// numpy arrays in and out. The package's public functions, in Python, make
// plain numpy arrays of what they are given and call these.
//
// In: python/arguments.hpp says how an array becomes an argument record.
// Out: the result storage the module wrote, adopted by a float64 array
// without a copy. A call that gives no result (designf of one level)
// returns its true shape, n x 0.
// The interpreter lock is released while the module runs.
#include "ourhost/abi.hpp"
#include "ourhost/lean_host.hpp"
#include "ourhost/loader.hpp"
#include "python/arguments.hpp"
#include "tools/catalog/pages.hpp"
#include "tools/catalog/status_text.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;
using zolpy::argument;
using zolpy::purpose;
using zolpy::reading;

namespace {

// The host of the process: one lean host and the module it loaded.
struct host_state {
  ourhost::lean_host host;
  ourhost::loaded_module module;
  const ourhost::function_info *hdir;
  const ourhost::function_info *design;
  const ourhost::function_info *designf;
  const ourhost::function_info *block;

  explicit host_state(const std::string &path)
      : module(host.toolkit_record(), path), hdir(needed("HDIR")), design(needed("DESIGN")),
        designf(needed("DESIGNF")), block(needed("BLOCK")) {}

  const ourhost::function_info *needed(const char *name) const {
    const ourhost::function_info *f = module.find(name);
    if (f == nullptr || f->entry == nullptr)
      throw ourhost::load_error("the module has no function " + std::string(name));
    return f;
  }
};

host_state *state = nullptr; // made by load, kept for the life of the process

host_state &loaded() {
  if (state == nullptr)
    throw std::runtime_error("zolides: the module is not loaded");
  return *state;
}

std::string lower(std::string name) {
  for (char &c : name)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The exception a status stands for, with the words every host we build
// says, and this host's note on how it read the arguments.
[[noreturn]] void raise_status(const ourhost::function_info &f, std::int32_t status,
                               std::span<ourhost::matrix *const> records,
                               const std::string &note = {}) {
  const std::string text = lower(f.name) + ": " + catalog::status_reason(f, status, records) + note;
  switch (status) {
  case ourhost::abi::RC_NO_MEMORY:
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw py::error_already_set();
  case ourhost::abi::RC_WRONG_TYPE:
    throw py::type_error(text);
  case ourhost::abi::RC_NONCONFORM:
  case ourhost::abi::RC_TOO_LARGE:
  case ourhost::abi::RC_REFUSED:
    throw py::value_error(text);
  default:
    throw std::runtime_error(text);
  }
}

// A call's outcome, with the levels' rows of a design matrix when asked.
struct outcome {
  ourhost::lean_result result;
  std::vector<py::ssize_t> level_rows;
};

// For each column of a design matrix, the first row holding 1 in it: the
// row whose value is that column's level. Every row has at most one 1.
std::vector<py::ssize_t> first_ones(const ourhost::lean_result &r) {
  std::vector<py::ssize_t> first(std::size_t(r.cols), -1);
  std::size_t found = 0;
  for (std::int32_t i = 0; i < r.rows && found < first.size(); ++i) {
    const double *row = r.data + std::size_t(i) * std::size_t(r.cols);
    for (std::int32_t j = 0; j < r.cols; ++j)
      if (row[j] == 1.0) {
        if (first[std::size_t(j)] < 0) {
          first[std::size_t(j)] = i;
          ++found;
        }
        break;
      }
  }
  return first;
}

using record_list = std::array<ourhost::matrix *, 16>;

std::span<ourhost::matrix *const> records_of(std::vector<argument> &args, record_list &records) {
  for (std::size_t i = 0; i < args.size(); ++i)
    records[i] = &*args[i].record;
  return {records.data(), args.size()};
}

// Calls a function with the interpreter lock released.
outcome call(const ourhost::function_info &f, std::span<ourhost::matrix *const> list,
             bool want_levels) {
  outcome out;
  py::gil_scoped_release unlocked;
  out.result = loaded().host.call(f, list);
  if (out.result.status == ourhost::abi::RC_OK && want_levels && out.result.has_result())
    out.level_rows = first_ones(out.result);
  return out;
}

// The result storage adopted by a float64 array of its first `rows` rows
// (all of them, unless the call added rows of its own); a call without a
// result is `rows` x 0.
py::array adopt(ourhost::lean_result &r, py::ssize_t rows) {
  if (!r.has_result())
    return py::array_t<double>(std::vector<py::ssize_t>{rows, 0});
  auto *keep = new std::shared_ptr<const void>(std::move(r.owner));
  py::capsule owner(keep, [](void *p) { delete static_cast<std::shared_ptr<const void> *>(p); });
  const py::ssize_t c = r.cols;
  return py::array(py::dtype::of<double>(), {rows, c},
                   {c * py::ssize_t(sizeof(double)), py::ssize_t(sizeof(double))}, r.data, owner);
}

// How hdir read a 1-D argument, where the rows did not conform: "(b is
// 1-D, read as a 3 x 1 column; pass b[None, :] for a row)".
std::string one_dimension_note(const std::vector<argument> &args) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].ndim == 1)
      names.push_back(i == 0 ? "a" : "b");
  if (names.empty())
    return {};
  if (names.size() == 2)
    return " (a and b are 1-D, each read as a column; pass a[None, :] and b[None, :] for rows)";
  const ourhost::matrix &m = *args[names[0] == "a" ? 0 : 1].record;
  return " (" + names[0] + " is 1-D, read as a " + std::to_string(m.rows()) + " x 1 column; pass " +
         names[0] + "[None, :] for a row)";
}

py::array hdir(py::handle a, py::handle b) {
  host_state &h = loaded();
  std::vector<argument> args;
  args.push_back(zolpy::to_argument(a, py::none(), reading::column, purpose::numbers, "a"));
  args.push_back(zolpy::to_argument(b, py::none(), reading::column, purpose::numbers, "b"));
  record_list records{};
  const auto list = records_of(args, records);
  outcome out = call(*h.hdir, list, false);
  if (out.result.status != ourhost::abi::RC_OK)
    raise_status(*h.hdir, out.result.status, list,
                 out.result.status == ourhost::abi::RC_NONCONFORM ? one_dimension_note(args)
                                                                  : std::string());
  return adopt(out.result, args[0].record->rows());
}

py::object design_call(const ourhost::function_info &f, py::handle v, py::handle mask,
                       bool levels) {
  std::vector<argument> args;
  args.push_back(zolpy::to_argument(v, mask, reading::column, purpose::factor, "argument 1"));
  record_list records{};
  const auto list = records_of(args, records);
  outcome out = call(f, list, levels);
  if (out.result.status != ourhost::abi::RC_OK)
    raise_status(f, out.result.status, list);
  py::array result = adopt(out.result, args[0].record->rows());
  if (!levels)
    return result;
  py::array_t<py::ssize_t> rows(py::ssize_t(out.level_rows.size()));
  std::copy(out.level_rows.begin(), out.level_rows.end(), rows.mutable_data());
  return py::make_tuple(result, rows);
}

// A categorical's codes as character values of Width bytes, the code plus
// one big-endian (so a missing value's -1 is 0 and sorts first), followed
// by each category's code once, so that every category has its column, in
// code order. Gives the lowest and the highest code.
template <std::size_t Width, class Code>
void codes_then_categories(const Code *codes, std::size_t n, std::size_t categories,
                           unsigned char *out, std::int64_t &lowest, std::int64_t &highest) {
  const auto put = [](std::uint64_t key, unsigned char *value) {
    for (std::size_t b = 0; b < Width; ++b)
      value[b] = static_cast<unsigned char>(key >> (8 * (Width - 1 - b)));
  };
  Code low = 0, high = -1;
  for (std::size_t i = 0; i < n; ++i) {
    low = std::min(low, codes[i]);
    high = std::max(high, codes[i]);
    put(std::uint64_t(std::int64_t(codes[i]) + 1), out + i * Width);
  }
  for (std::size_t c = 0; c < categories; ++c)
    put(c + 1, out + (n + c) * Width);
  lowest = low;
  highest = high;
}

template <class Code>
void codes_as_keys(const void *codes, std::size_t n, std::size_t categories, std::size_t width,
                   unsigned char *out, std::int64_t &lowest, std::int64_t &highest) {
  const auto *c = static_cast<const Code *>(codes);
  switch (width) {
  case 1:
    return codes_then_categories<1>(c, n, categories, out, lowest, highest);
  case 2:
    return codes_then_categories<2>(c, n, categories, out, lowest, highest);
  case 4:
    return codes_then_categories<4>(c, n, categories, out, lowest, highest);
  default:
    return codes_then_categories<8>(c, n, categories, out, lowest, highest);
  }
}

// design or designf of a categorical: its codes and how many categories it
// has. Returns the n rows of the result and whether a value was missing.
py::tuple design_codes(const ourhost::function_info &f, const py::array &given,
                       std::size_t categories) {
  const py::array codes = py::reinterpret_steal<py::array>(
      py::module_::import("numpy").attr("ascontiguousarray")(given).release());
  if (codes.dtype().kind() != 'i')
    throw py::type_error("a categorical's codes are signed integers");
  const auto n = std::size_t(codes.size());
  if (n + categories > std::size_t(std::numeric_limits<std::int32_t>::max()))
    throw py::value_error("argument 1 has " + std::to_string(n) + " values and " +
                          std::to_string(categories) +
                          " categories, more than 2147483647 together");
  std::size_t width = 1; // bytes that hold every key, 0 to categories
  while (width < 8 && categories >> (8 * width) != 0)
    width *= 2;
  auto values = std::make_unique<unsigned char[]>((n + categories) * width + 1);
  std::int64_t lowest = 0, highest = -1;
  {
    py::gil_scoped_release unlocked;
    const void *data = codes.data();
    unsigned char *out = values.get();
    switch (codes.dtype().itemsize()) {
    case 1:
      codes_as_keys<std::int8_t>(data, n, categories, width, out, lowest, highest);
      break;
    case 2:
      codes_as_keys<std::int16_t>(data, n, categories, width, out, lowest, highest);
      break;
    case 4:
      codes_as_keys<std::int32_t>(data, n, categories, width, out, lowest, highest);
      break;
    default:
      codes_as_keys<std::int64_t>(data, n, categories, width, out, lowest, highest);
      break;
    }
  }
  if (lowest < -1 || (highest >= 0 && std::uint64_t(highest) >= categories))
    throw py::value_error("argument 1 holds code " +
                          std::to_string(lowest < -1 ? lowest : highest) + ", not one of its " +
                          std::to_string(categories) + " categories");
  const bool missing = lowest < 0;
  ourhost::matrix record = ourhost::matrix::over('c', std::int32_t(n + categories), 1,
                                                 std::int32_t(width), nullptr, values.get());
  ourhost::matrix *const list[] = {&record};
  outcome out = call(f, list, false);
  if (out.result.status != ourhost::abi::RC_OK)
    raise_status(f, out.result.status, list);
  return py::make_tuple(adopt(out.result, py::ssize_t(n)), missing);
}

py::array block(py::args matrices) {
  host_state &h = loaded();
  const std::size_t count = matrices.size();
  if (count < std::size_t(h.block->min_args) || count > std::size_t(h.block->max_args))
    throw py::type_error("block takes " + std::to_string(h.block->min_args) + " to " +
                         std::to_string(h.block->max_args) + " arguments, not " +
                         std::to_string(count));
  std::vector<argument> args;
  args.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    args.push_back(zolpy::to_argument(matrices[i], py::none(), reading::row, purpose::numbers,
                                      "argument " + std::to_string(i + 1)));
  record_list records{};
  const auto list = records_of(args, records);
  outcome out = call(*h.block, list, false);
  if (out.result.status != ourhost::abi::RC_OK)
    raise_status(*h.block, out.result.status, list);
  if (!out.result.has_result()) { // the blocks' true shape, with no element
    py::ssize_t rows = 0, cols = 0;
    for (const argument &a : args) {
      rows += a.record->rows();
      cols += a.record->cols();
    }
    return py::array_t<double>(std::vector<py::ssize_t>{rows, cols});
  }
  return adopt(out.result, out.result.rows);
}

// A page as the Python package shows it: the shared text and the Python
// sections, without the marker lines; other hosts' sections left out.
std::string python_sections(std::string_view page) {
  std::string out;
  bool shown = true;
  for (std::size_t at = 0; at < page.size();) {
    std::size_t end = page.find('\n', at);
    end = end == std::string_view::npos ? page.size() : end + 1;
    const std::string_view line = page.substr(at, end - at);
    at = end;
    std::string_view bare = line;
    while (!bare.empty() && std::isspace(static_cast<unsigned char>(bare.back())))
      bare.remove_suffix(1);
    if (bare.starts_with("<!-- ") && bare.ends_with(" -->")) {
      const std::string_view host = bare.substr(5, bare.size() - 9);
      shown = host == "end" || host == "python";
      continue;
    }
    if (shown)
      out += line;
  }
  return out;
}

// A function's manual page, for the Python package.
std::string python_page(std::string_view name) { return python_sections(catalog::page(name)); }

std::string release() {
  std::string r = loaded().module.field(ourhost::abi::image_release, 6);
  while (!r.empty() && r.back() == ' ')
    r.pop_back();
  return r;
}

} // namespace

PYBIND11_MODULE(_zolides, m) {
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The zolides host: the module's functions on numpy arrays. The package's public "
            "functions call these.";

  m.def(
      "load",
      [](const std::string &path) {
        if (state == nullptr)
          state = new host_state(path);
      },
      py::arg("path"), "Loads the module file (once per process).");
  m.def("release", &release, "The module's release string, from its identification block.");
  m.def(
      "arguments",
      [](const std::string &name) {
        const ourhost::function_info &f = *loaded().needed(name.c_str());
        return py::make_tuple(f.min_args, f.max_args);
      },
      py::arg("name"), "The fewest and the most arguments a function takes.");
  m.def(
      "page", [](const std::string &name) { return python_page(name); }, py::arg("name"),
      "A function's manual page, as the Python package shows it.");
  m.def(
      "_python_sections", [](const std::string &text) { return python_sections(text); },
      py::arg("text"), "The text of a page that the Python package shows: for the tests.");

  m.def("hdir", &hdir, py::arg("a"), py::arg("b"), "hdir(a, b): numpy arrays, 1-D a column.");
  m.def(
      "design",
      [](py::handle v, py::handle mask, bool levels) {
        return design_call(*loaded().design, v, mask, levels);
      },
      py::arg("v"), py::arg("mask") = py::none(), py::arg("levels") = false,
      "design(v, mask=None, levels=False): with levels, (result, the row of each level).");
  m.def(
      "designf",
      [](py::handle v, py::handle mask, bool levels) {
        return design_call(*loaded().designf, v, mask, levels);
      },
      py::arg("v"), py::arg("mask") = py::none(), py::arg("levels") = false,
      "designf(v, mask=None, levels=False), as design.");
  m.def(
      "design_codes",
      [](const py::array &codes, std::size_t categories, bool full_rank) {
        return design_codes(full_rank ? *loaded().designf : *loaded().design, codes, categories);
      },
      py::arg("codes"), py::arg("categories"), py::arg("full_rank"),
      "design (or designf) of a categorical's codes: (result, whether a code was -1).");
  m.def("block", &block, "block(*matrices): numpy arrays, 1-D a row.");
  m.def("object_kind", &zolpy::object_kind, py::arg("objects"),
        "What an object array holds: (kind, mask of missing values or None, type names).");

  // What the lean host counts: for the tests of calls from several threads.
  m.def("_scratch_counts", [] {
    host_state &h = loaded();
    return py::make_tuple(h.host.outstanding_scratch(), h.host.peak_scratch());
  });
  m.def("_reset_peak_scratch", [] { loaded().host.reset_peak_scratch(); });
  // The released large result blocks the host keeps: for the tests, and for
  // the benchmark's measure of fresh pages.
  m.def("_kept_result_blocks", [] {
    const auto k = loaded().host.kept_result_blocks();
    return py::make_tuple(k.count, k.bytes);
  });
  m.def("_set_kept_result_bytes",
        [](std::size_t most) { loaded().host.set_kept_result_bytes(most); });
}
