// The zolides package's host: it loads zolides.so through its one export, as
// every host does, serves the module's calls with the lean host and hands
// numpy arrays in and out. The package's public functions, in Python, make
// plain numpy arrays of what they are given and call these.
//
// The functions are the catalog's rows (hosts/catalog/functions.hpp), bound
// in a loop under their Python names; their pages and status words are the
// catalog's too.
//
// In: hosts/python/arguments.hpp says how an array becomes an argument record.
// Out: the result storage the module wrote, adopted by a float64 array
// without a copy. A call that gives no result (designf of one level)
// returns its true shape, n x 0.
// The interpreter lock is released while the module runs.
#include "hosts/catalog/functions.hpp"
#include "hosts/catalog/pages.hpp"
#include "hosts/catalog/status_text.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/python/arguments.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace hosts::python {
namespace {

using catalog::argument_use;
using catalog::function_entry;
using catalog::vector_as;
using hosts::python::argument;

constexpr std::size_t function_count = catalog::function_count;

// The host of the process: one lean host, the module it loaded, and the
// module's function for each row of the catalog, in the catalog's order,
// with the row's argument counts.
struct host_state {
  layer::lean_host host;
  layer::loaded_module module;
  std::array<const layer::function_info *, function_count> functions{};

  explicit host_state(const std::string &path) : module(host.toolkit_record(), path) {
    for (std::size_t i = 0; i < function_count; ++i) {
      const function_entry &row = catalog::functions()[i];
      functions[i] = &needed(row.name);
      if (functions[i]->min_args != row.min_args || functions[i]->max_args != row.max_args)
        throw layer::load_error("the module's " + std::string(row.name) + " takes " +
                                std::to_string(functions[i]->min_args) + " to " +
                                std::to_string(functions[i]->max_args) + " arguments, not the " +
                                std::to_string(row.min_args) + " to " +
                                std::to_string(row.max_args) + " of this host");
    }
  }

  const layer::function_info &needed(std::string_view name) const {
    const layer::function_info *f = module.find(name);
    if (f == nullptr || f->entry == nullptr)
      throw layer::load_error("the module has no function " + std::string(name));
    return *f;
  }
};

host_state *state = nullptr; // made by load, kept for the life of the process

host_state &loaded() {
  if (state == nullptr)
    throw std::runtime_error("zolides: the module is not loaded");
  return *state;
}

// How this host names a function's arguments in its messages: by the
// parameters of its Python signature where it has several before its first
// * ("a", "b"), else by position ("argument 1"). A name for each argument
// the function takes.
std::vector<std::string> names_of(const function_entry &row) {
  std::vector<std::string> named;
  std::string_view rest = row.signature.substr(row.signature.find('(') + 1);
  for (bool more = true; more;) {
    const std::size_t end = std::min(rest.find(','), rest.find(')'));
    const std::string_view parameter = layer::trimmed(rest.substr(0, end));
    if (parameter.empty() || parameter.front() == '*')
      break;
    named.emplace_back(parameter.substr(0, parameter.find('=')));
    more = end != std::string_view::npos && rest[end] == ',';
    rest.remove_prefix(more ? end + 1 : rest.size());
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size_t(row.max_args); ++i)
    names.push_back(named.size() > 1 && i < named.size() ? named[i]
                                                         : "argument " + std::to_string(i + 1));
  return names;
}

// Each row's names, made once.
const std::vector<std::string> &names(std::size_t function) {
  static const auto *all = [] {
    auto *made = new std::array<std::vector<std::string>, function_count>;
    for (std::size_t i = 0; i < function_count; ++i)
      (*made)[i] = names_of(catalog::functions()[i]);
    return made;
  }();
  return (*all)[function];
}

// The exception a status stands for, with the words every host we build
// says, and this host's note on how it read the arguments.
[[noreturn]] void raise_status(std::size_t function, std::int32_t status,
                               std::span<layer::matrix *const> records,
                               const std::string &note = {}) {
  const std::string text = std::string(catalog::functions()[function].python_name()) + ": " +
                           catalog::status_reason(*loaded().functions[function], status, records) +
                           note;
  switch (status) {
  case layer::abi::RC_NO_MEMORY:
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw py::error_already_set();
  case layer::abi::RC_WRONG_TYPE:
    throw py::type_error(text);
  case layer::abi::RC_NONCONFORM:
  case layer::abi::RC_TOO_LARGE:
  case layer::abi::RC_REFUSED:
    throw py::value_error(text);
  default:
    throw std::runtime_error(text);
  }
}

// A call's outcome, with the levels' rows of a design matrix when asked.
struct outcome {
  layer::lean_result result;
  std::vector<py::ssize_t> level_rows;
};

// For each column of a design matrix, the first row holding 1 in it: the
// row whose value is that column's level. Every row has at most one 1.
std::vector<py::ssize_t> first_ones(const layer::lean_result &r) {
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

using record_list = std::array<layer::matrix *, 16>;

std::span<layer::matrix *const> records_of(std::vector<argument> &args, record_list &records) {
  for (std::size_t i = 0; i < args.size(); ++i)
    records[i] = &*args[i].record;
  return {records.data(), args.size()};
}

// Calls a function with the interpreter lock released.
outcome call(const layer::function_info &f, std::span<layer::matrix *const> list,
             bool want_levels) {
  outcome out;
  py::gil_scoped_release unlocked;
  out.result = loaded().host.call(f, list);
  if (out.result.status == layer::abi::RC_OK && want_levels && out.result.has_result())
    out.level_rows = first_ones(out.result);
  return out;
}

// The result storage adopted by a float64 array of its first `rows` rows
// (all of them, unless the call added rows of its own); a call without a
// result is `rows` x 0.
py::array adopt(layer::lean_result &r, py::ssize_t rows) {
  if (!r.has_result())
    return py::array_t<double>(std::vector<py::ssize_t>{rows, 0});
  auto *keep = new std::shared_ptr<const void>(std::move(r.owner));
  py::capsule owner(keep, [](void *p) { delete static_cast<std::shared_ptr<const void> *>(p); });
  const py::ssize_t c = r.cols;
  return py::array(py::dtype::of<double>(), {rows, c},
                   {c * py::ssize_t(sizeof(double)), py::ssize_t(sizeof(double))}, r.data, owner);
}

// How the 1-D arguments were read, where the shapes did not conform: "(b is
// 1-D, read as a 3 x 1 column; pass b[None, :] for a row)".
std::string one_dimension_note(std::size_t function, const std::vector<argument> &args) {
  const bool column = catalog::functions()[function].vector == vector_as::column;
  const std::vector<std::string> &named = names(function);
  std::vector<std::size_t> lone;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].ndim == 1)
      lone.push_back(i);
  if (lone.empty())
    return {};
  const std::string other = column ? "[None, :]" : "[:, None]";
  if (lone.size() == 1) {
    const std::string &name = named[lone[0]];
    const layer::matrix &m = *args[lone[0]].record;
    return " (" + name + " is 1-D, read as a " +
           (column ? std::to_string(m.rows()) + " x 1 column"
                   : "1 x " + std::to_string(m.cols()) + " row") +
           "; pass " + name + other + " for a " + (column ? "row" : "column") + ")";
  }
  std::string all, passes;
  for (std::size_t k = 0; k < lone.size(); ++k) {
    const char *between = k == 0 ? "" : k + 1 == lone.size() ? " and " : ", ";
    all += between + named[lone[k]];
    passes += between + named[lone[k]] + other;
  }
  return " (" + all + " are 1-D, each read as a " + (column ? "column" : "row") + "; pass " +
         passes + " for " + (column ? "rows" : "columns") + ")";
}

// The count of arguments held to the function's table row, before any is
// read: "block takes 1 to 15 arguments, not 16".
void check_count(std::size_t function, std::size_t count) {
  const layer::function_info &f = *loaded().functions[function];
  if (count >= std::size_t(f.min_args) && count <= std::size_t(f.max_args))
    return;
  const std::string takes = f.min_args == f.max_args
                                ? layer::counted(f.max_args, "argument", "arguments")
                                : std::to_string(f.min_args) + " to " +
                                      layer::counted(f.max_args, "argument", "arguments");
  throw py::type_error(std::string(catalog::functions()[function].python_name()) + " takes " +
                       takes + ", not " + std::to_string(count));
}

// A function that computes with its arguments' values (hdir, block): numpy
// arrays, a 1-D one read as the function's row says.
py::array call_numbers(std::size_t function, const py::args &given) {
  const function_entry &row = catalog::functions()[function];
  const std::size_t count = given.size();
  check_count(function, count);
  const std::vector<std::string> &named = names(function);
  std::vector<argument> args;
  args.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    args.push_back(python::to_argument(given[i], py::none(), row.vector, row.use, named[i]));
  record_list records{};
  const auto list = records_of(args, records);
  outcome out = call(*loaded().functions[function], list, false);
  if (out.result.status != layer::abi::RC_OK)
    raise_status(function, out.result.status, list,
                 out.result.status == layer::abi::RC_NONCONFORM ? one_dimension_note(function, args)
                                                                : std::string());
  return adopt(out.result, out.result.has_result() ? out.result.rows : args[0].record->rows());
}

// A function that sorts its argument's values into levels (design,
// designf): a column and the mask of its missing values; with levels, also
// the row of each level.
py::object call_factor(std::size_t function, py::handle v, py::handle mask, bool levels) {
  const function_entry &row = catalog::functions()[function];
  std::vector<argument> args;
  args.push_back(python::to_argument(v, mask, row.vector, row.use, names(function)[0]));
  record_list records{};
  const auto list = records_of(args, records);
  outcome out = call(*loaded().functions[function], list, levels);
  if (out.result.status != layer::abi::RC_OK)
    raise_status(function, out.result.status, list);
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

// A function that sorts values into levels (design, designf) of a
// categorical: its codes and how many categories it has. Returns the n rows
// of the result and whether a value was missing.
py::tuple call_codes(std::size_t function, const py::array &given, std::size_t categories) {
  const py::array codes = python::contiguous(given);
  if (codes.dtype().kind() != 'i')
    throw py::type_error("a categorical's codes are signed integers");
  const std::string &name = names(function)[0];
  const auto n = std::size_t(codes.size());
  if (n + categories > std::size_t(layer::most_per_dimension))
    throw py::value_error(name + " has " + std::to_string(n) + " values and " +
                          std::to_string(categories) + " categories, more than " +
                          std::to_string(layer::most_per_dimension) + " together");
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
    throw py::value_error(name + " holds code " + std::to_string(lowest < -1 ? lowest : highest) +
                          ", not one of its " + std::to_string(categories) + " categories");
  const bool missing = lowest < 0;
  layer::matrix record = layer::matrix::over(layer::character_code, std::int32_t(n + categories), 1,
                                             std::int32_t(width), nullptr, values.get());
  layer::matrix *const list[] = {&record};
  outcome out = call(*loaded().functions[function], list, false);
  if (out.result.status != layer::abi::RC_OK)
    raise_status(function, out.result.status, list);
  return py::make_tuple(adopt(out.result, py::ssize_t(n)), missing);
}

std::string release() {
  return std::string(layer::unpadded(loaded().module.field(layer::abi::image_release, 6)));
}

// Each row of the catalog as bindings named as the Python package names the
// function: a function that computes with its arguments' values takes them
// all (hdir(a, b), block(*matrices)); one that sorts them into levels takes
// a column, the mask of its missing values and whether to give the levels'
// rows (design(v, mask=None, levels=False)), and a categorical's codes
// (design_codes(codes, categories)).
void bind_functions(py::module_ &m) {
  for (std::size_t i = 0; i < function_count; ++i) {
    const function_entry &row = catalog::functions()[i];
    const std::string name(row.python_name());
    const char *const reading = row.vector == vector_as::column ? "column" : "row";
    if (row.use == argument_use::numbers) {
      m.def(
          name.c_str(), [i](const py::args &given) { return call_numbers(i, given); },
          (name + "(*arguments): numpy arrays, a 1-D one read as a " + reading + ".").c_str());
      continue;
    }
    if (row.min_args != 1 || row.max_args != 1)
      throw std::logic_error(name + ": a function that sorts values into levels takes one");
    m.def(
        name.c_str(),
        [i](py::handle v, py::handle mask, bool levels) { return call_factor(i, v, mask, levels); },
        py::arg("v"), py::arg("mask") = py::none(), py::arg("levels") = false,
        (name + "(v, mask=None, levels=False): a 1-D v read as a " + reading +
         "; with levels, (result, the row of each level).")
            .c_str());
    m.def((name + "_codes").c_str(),
          [i](const py::array &codes, std::size_t categories) {
            return call_codes(i, codes, categories);
          },
          py::arg("codes"), py::arg("categories"),
          (name + " of a categorical's codes: (result, whether a code was -1).").c_str());
  }
}

} // namespace
} // namespace hosts::python

PYBIND11_MODULE(_zolides, m) {
  using namespace hosts;
  using namespace hosts::python;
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
        const layer::function_info &f = loaded().needed(name);
        return py::make_tuple(f.min_args, f.max_args);
      },
      py::arg("name"), "The fewest and the most arguments a function takes.");
  m.def(
      "page",
      [](const std::string &name) {
        return std::string(catalog::page(name, catalog::host::python));
      },
      py::arg("name"), "A function's manual page, as the Python package shows it.");
  bind_functions(m);
  m.def("object_kind", &python::object_kind, py::arg("objects"),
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
