// The zolides package's host: it loads zolides.so through its one export, as
// every host does, serves the module's calls with the lean host and hands
// numpy arrays in and out. The package's public functions, in Python, check
// what they are given and make plain numpy arrays of it, then call these;
// their checks raise the exceptions made here (of the module's statuses, of
// counts, shapes, dtypes and objects), which the calls raise too, so that
// each refusal has one wording.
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
#include "hosts/catalog/hosted_module.hpp"
#include "hosts/catalog/pages.hpp"
#include "hosts/catalog/status_text.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/levels.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/python/arguments.hpp"
#include "hosts/python/unlocked_interpreter.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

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

constexpr std::size_t function_count = catalog::function_count;

// The host of the process (catalog/hosted_module.hpp), and any function
// of its module by name.
struct host_state : catalog::hosted_module {
  using hosted_module::hosted_module;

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

// The function a Python name (or the catalog's) stands for.
std::size_t function_named(std::string_view name) {
  const catalog::function_entry *row = catalog::find_function(name);
  if (row == nullptr)
    throw py::value_error("zolides has no function " + std::string(name));
  return std::size_t(row - catalog::functions().data());
}

[[noreturn]] void raise(const py::object &error) {
  PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

py::object error_of(PyObject *type, const std::string &text) {
  return py::reinterpret_borrow<py::object>(type)(text);
}

// The exception a status stands for, with the words every host we build
// says, and this host's note on how it read the arguments.
py::object status_error(std::size_t function, std::int32_t status,
                        std::span<layer::matrix *const> records, const std::string &note = {}) {
  const std::string text = std::string(catalog::functions()[function].python_name()) + ": " +
                           catalog::status_reason(*loaded().functions[function], status, records) +
                           note;
  switch (status) {
  case layer::abi::RC_NO_MEMORY:
    return error_of(PyExc_MemoryError, text);
  case layer::abi::RC_WRONG_TYPE:
    return error_of(PyExc_TypeError, text);
  case layer::abi::RC_NONCONFORM:
  case layer::abi::RC_TOO_LARGE:
  case layer::abi::RC_REFUSED:
    return error_of(PyExc_ValueError, text);
  default:
    return error_of(PyExc_RuntimeError, text);
  }
}

// A call's result, with the levels' rows of a design matrix when asked.
struct call_result {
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
call_result call(const layer::function_info &f, std::span<layer::matrix *const> list,
                 bool want_levels) {
  call_result out;
  unlocked_interpreter unlocked;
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
    if (args[i].shape.ndim == 1)
      lone.push_back(i);
  if (lone.empty())
    return {};
  const std::string other = column ? "[None, :]" : "[:, None]";
  if (lone.size() == 1) {
    const std::string &name = named[lone[0]];
    const matrix_shape &m = args[lone[0]].shape;
    return " (" + name + " is 1-D, read as a " +
           (column ? std::to_string(m.rows) + " x 1 column"
                   : "1 x " + std::to_string(m.cols) + " row") +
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

// The exception of the status a call of these arguments returned, as the
// call raises it; null for RC_OK.
py::object call_error(std::size_t function, std::int32_t status, std::vector<argument> &args) {
  if (status == layer::abi::RC_OK)
    return {};
  record_list records{};
  return status_error(function, status, records_of(args, records),
                      status == layer::abi::RC_NONCONFORM ? one_dimension_note(function, args)
                                                          : std::string());
}

// The exception of a count of arguments the function does not take, before
// any is read: "block takes 1 to 15 arguments, not 16"; null for a count it
// takes.
py::object count_error(std::size_t function, std::size_t count) {
  const layer::function_info &f = *loaded().functions[function];
  if (count >= std::size_t(f.min_args) && count <= std::size_t(f.max_args))
    return {};
  const std::string takes = f.min_args == f.max_args
                                ? layer::counted(f.max_args, "argument", "arguments")
                                : std::to_string(f.min_args) + " to " +
                                      layer::counted(f.max_args, "argument", "arguments");
  return error_of(PyExc_TypeError, std::string(catalog::functions()[function].python_name()) +
                                       " takes " + takes + ", not " + std::to_string(count));
}

// The exception of argument `position` of a function, of a shape the
// function does not take, before a value is read: dimensions no matrix
// has, or a matrix that is not a column where the function sorts values
// into levels (which the module refuses before it reads a value: its
// words); null for a shape it takes.
py::object shape_error(std::size_t function, std::size_t position, const matrix_shape &shape) {
  if (!python::fits(shape))
    return error_of(PyExc_ValueError, python::shape_fault(shape, names(function)[position]));
  if (shape.cols == 1 || catalog::functions()[function].use != argument_use::factor)
    return {};
  layer::matrix record =
      layer::matrix::fake(layer::numeric_code, std::int32_t(shape.rows), std::int32_t(shape.cols));
  layer::matrix *const list[] = {&record};
  return status_error(function, layer::abi::RC_NONCONFORM, list);
}

// Argument `position` of a function, read: its shape checked, then its
// values converted.
argument read(std::size_t function, std::size_t position, py::handle value, py::handle mask) {
  const function_entry &row = catalog::functions()[function];
  argument arg = python::array_argument(value, row.vector);
  if (py::object refused = shape_error(function, position, arg.shape))
    raise(refused);
  python::read_values(arg, mask, row.use, names(function)[position]);
  return arg;
}

// A function that computes with its arguments' values (hdir, block): numpy
// arrays, a 1-D one read as the function's row says.
py::array call_numbers(std::size_t function, const py::args &given) {
  const std::size_t count = given.size();
  if (py::object refused = count_error(function, count))
    raise(refused);
  std::vector<argument> args;
  args.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    args.push_back(read(function, i, given[i], py::none()));
  record_list records{};
  call_result out = call(*loaded().functions[function], records_of(args, records), false);
  if (py::object refused = call_error(function, out.result.status, args))
    raise(refused);
  return adopt(out.result, out.result.has_result() ? out.result.rows : args[0].record->rows());
}

// A function that sorts its argument's values into levels (design,
// designf): a column and the mask of its missing values; with levels, also
// the row of each level.
py::object call_factor(std::size_t function, py::handle v, py::handle mask, bool levels) {
  std::vector<argument> args;
  args.push_back(read(function, 0, v, mask));
  record_list records{};
  call_result out = call(*loaded().functions[function], records_of(args, records), levels);
  if (py::object refused = call_error(function, out.result.status, args))
    raise(refused);
  py::array result = adopt(out.result, args[0].record->rows());
  if (!levels)
    return result;
  py::array_t<py::ssize_t> rows(py::ssize_t(out.level_rows.size()));
  std::copy(out.level_rows.begin(), out.level_rows.end(), rows.mutable_data());
  return py::make_tuple(result, rows);
}

// A function that sorts values into levels (design, designf) of a
// categorical: its codes and how many categories it has. Returns the n rows
// of the result and whether a value was missing.
py::tuple call_codes(std::size_t function, const py::array &codes, std::size_t categories) {
  bool missing = false;
  std::vector<argument> args;
  args.push_back(python::codes_argument(codes, categories, names(function)[0], missing));
  record_list records{};
  call_result out = call(*loaded().functions[function], records_of(args, records), false);
  if (py::object refused = call_error(function, out.result.status, args))
    raise(refused);
  return py::make_tuple(adopt(out.result, py::ssize_t(codes.size())), missing);
}

// The exception of a status for arguments of these numpy shapes, those at
// `characters` holding character values, as the call raises it (a shape no
// matrix has is refused itself, as the call refuses it first).
py::object shapes_error(std::size_t function, std::int32_t status, const py::sequence &shapes,
                        const std::vector<std::size_t> &characters) {
  const function_entry &row = catalog::functions()[function];
  std::vector<argument> args(py::len(shapes));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto dims = shapes[i].cast<std::vector<py::ssize_t>>();
    args[i].shape = python::shape_of(dims, row.vector);
    const std::string fault = python::shape_fault(args[i].shape, names(function).at(i));
    if (!fault.empty())
      raise(error_of(PyExc_ValueError, fault));
    const bool text = std::find(characters.begin(), characters.end(), i) != characters.end();
    args[i].record =
        layer::matrix::fake(text ? layer::character_code : layer::numeric_code,
                            std::int32_t(args[i].shape.rows), std::int32_t(args[i].shape.cols));
  }
  return call_error(function, status, args);
}

// A vector's values adopted by a 1-D numpy array, without a copy.
template <class T> py::array_t<T> adopt_vector(std::vector<T> &&values) {
  auto *keep = new std::vector<T>(std::move(values));
  py::capsule owner(keep, [](void *p) { delete static_cast<std::vector<T> *>(p); });
  return py::array_t<T>(py::ssize_t(keep->size()), keep->data(), owner);
}

// The levels of a column as a function that sorts values into levels
// (design, designf) reads it, without its result: each row's code, the
// rank of its level (int32), and each level's first row, in the module's
// order (hosts/layer/levels.hpp). An object array of text is read by its
// distinct values (python::object_text_levels). A column the function
// refuses raises as the call does.
py::tuple call_levels(std::size_t function, py::handle v, py::handle mask) {
  const function_entry &row = catalog::functions()[function];
  if (row.use != argument_use::factor)
    throw py::value_error("codes: " + std::string(row.python_name()) +
                          " does not sort values into levels");
  std::vector<argument> args;
  args.push_back(python::array_argument(v, row.vector));
  if (py::object refused = shape_error(function, 0, args[0].shape))
    raise(refused);
  std::optional<python::text_levels> text;
  if (args[0].given.dtype().kind() == 'O')
    text = python::object_text_levels(args[0].given, mask, names(function)[0]);
  layer::levels_result out;
  if (text) {
    out.levels = std::move(text->levels);
  } else {
    python::read_values(args[0], mask, row.use, names(function)[0]);
    unlocked_interpreter unlocked;
    out = layer::levels_of(*args[0].record);
  }
  if (py::object refused = call_error(function, out.status, args))
    raise(refused);
  std::vector<py::ssize_t> first(out.levels.first.begin(), out.levels.first.end());
  return py::make_tuple(adopt_vector(std::move(out.levels.codes)), adopt_vector(std::move(first)));
}

// An object array of text by its distinct values (python::object_text_levels):
// (each row's rank, each level's first row, whether the first level is the
// missing values'), or None where it is not all text.
py::object call_text_levels(std::size_t function, py::handle v, py::handle mask) {
  if (!py::isinstance<py::array>(v))
    throw py::type_error("text_levels takes an object array");
  std::optional<python::text_levels> text =
      python::object_text_levels(py::reinterpret_borrow<py::array>(v), mask, names(function)[0]);
  if (!text)
    return py::none();
  std::vector<py::ssize_t> first(text->levels.first.begin(), text->levels.first.end());
  return py::make_tuple(adopt_vector(std::move(text->levels.codes)), adopt_vector(std::move(first)),
                        text->missing);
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
      "page",
      [](const std::string &name) {
        return std::string(catalog::page(name, catalog::host::python));
      },
      py::arg("name"), "A function's manual page, as the Python package shows it.");
  bind_functions(m);
  m.def(
      "codes",
      [](py::handle v, py::handle mask, std::string_view function) {
        return call_levels(function_named(function), v, mask);
      },
      py::arg("v"), py::arg("mask") = py::none(), py::arg("function") = "design",
      "codes(v, mask=None, function='design'): v's levels as the function reads it, without "
      "its result: (each row's code, int32: its level's rank; each level's first row).");
  m.def(
      "text_levels",
      [](py::handle v, py::handle mask, std::string_view function) {
        return call_text_levels(function_named(function), v, mask);
      },
      py::arg("v"), py::arg("mask") = py::none(), py::arg("function") = "design",
      "text_levels(v, mask=None, function='design'): an object array of text by its distinct "
      "values: (each row's rank, each level's first row, whether the first is the missing "
      "values'), or None where a value is neither text nor missing.");
  m.def("object_kind", &python::object_kind, py::arg("objects"),
        "What an object array holds: (kind, mask of missing values or None, type names).");

  // The package's refusals, in the words the calls raise them with: each
  // gives the exception, or None where there is no fault.
  m.attr("RC_NONCONFORM") = py::int_(int(layer::abi::RC_NONCONFORM));
  m.attr("RC_WRONG_TYPE") = py::int_(int(layer::abi::RC_WRONG_TYPE));
  m.attr("RC_TOO_LARGE") = py::int_(int(layer::abi::RC_TOO_LARGE));
  m.def(
      "argument_names",
      [](std::string_view function) {
        const std::vector<std::string> &named = names(function_named(function));
        return py::tuple(py::cast(named));
      },
      py::arg("function"), "How messages name each argument a function takes: ('a', 'b').");
  m.def(
      "count_error",
      [](std::string_view function, std::size_t count) -> py::object {
        py::object e = count_error(function_named(function), count);
        return e ? e : py::none();
      },
      py::arg("function"), py::arg("count"),
      "count_error(function, count): a TypeError for a count of arguments it does not take.");
  m.def(
      "shape_error",
      [](std::string_view function, std::size_t position,
         const std::vector<py::ssize_t> &shape) -> py::object {
        const std::size_t f = function_named(function);
        if (position >= names(f).size())
          throw py::index_error("no argument " + std::to_string(position));
        const matrix_shape read_as = python::shape_of(shape, catalog::functions()[f].vector);
        py::object e = shape_error(f, position, read_as);
        return e ? e : py::none();
      },
      py::arg("function"), py::arg("position"), py::arg("shape"),
      "shape_error(function, position, shape): a ValueError for an argument of a numpy shape "
      "it does not take (more than 2 dimensions; for design and designf, not a column).");
  m.def(
      "status_error",
      [](std::string_view function, std::int32_t status, const py::sequence &shapes,
         const std::vector<std::size_t> &characters) {
        return shapes_error(function_named(function), status, shapes, characters);
      },
      py::arg("function"), py::arg("status"), py::arg("shapes"),
      py::arg("characters") = std::vector<std::size_t>{},
      "status_error(function, status, shapes, characters=()): the exception of a status of the "
      "module for arguments of these numpy shapes, those at the positions `characters` "
      "holding character values: the catalog's words for it.");
  m.def(
      "dtype_error",
      [](std::string_view function, const std::string &name, std::string_view dtype) {
        return error_of(
            PyExc_TypeError,
            python::dtype_refused(name, dtype, catalog::functions()[function_named(function)].use));
      },
      py::arg("function"), py::arg("name"), py::arg("dtype"),
      "dtype_error(function, name, dtype): the TypeError of an argument of a dtype the package "
      "does not take.");
  m.def(
      "objects_error",
      [](std::string_view function, const std::string &name, std::string_view types) {
        return error_of(PyExc_TypeError,
                        python::objects_refused(
                            name, types, catalog::functions()[function_named(function)].use));
      },
      py::arg("function"), py::arg("name"), py::arg("types"),
      "objects_error(function, name, types): the TypeError of an object array whose values "
      "(of these types) the package does not take.");

  // The released large result blocks the host keeps for the next results:
  // the package's release_memory, kept_memory and set_kept_memory.
  m.def(
      "release_memory",
      [] {
        layer::lean_host &host = loaded().host;
        const std::size_t kept = host.kept_result_blocks().bytes;
        host.release_kept_results();
        return kept;
      },
      "Gives the kept result blocks back to the system: the bytes they held.");
  m.def(
      "kept_memory", [] { return loaded().host.kept_result_blocks().bytes; },
      "The bytes of the result blocks kept now.");
  m.def(
      "set_kept_memory", [](std::size_t most) { loaded().host.set_kept_result_bytes(most); },
      py::arg("limit"), "The most bytes of result blocks kept (0 keeps none).");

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
