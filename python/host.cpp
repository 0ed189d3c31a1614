// The zolides package's host: it loads zolides.so through its one export, as
// every host does, serves the module's calls with the lean host and hands
// numpy arrays in and out.
//
// In: a C-contiguous, aligned float64 array is handed to the module where it
// lies; any other real numeric array is converted to float64 once. A bytes
// array (S) is a character matrix of its item size, where it lies; a str
// array (U) is encoded as UTF-8 and blank-padded to the longest value; an
// object array of str (or of bytes), as pandas keeps text, is one of those.
// A 1-D array is a column for design and designf, a row for hdir and block;
// a scalar is 1 x 1.
// Out: the result storage the module wrote, adopted by a float64 array
// without a copy. A call that gives no result (designf of one level) returns
// its true shape, n x 0.
// The interpreter lock is released while the module runs.
#include "ourhost/abi.hpp"
#include "ourhost/lean_host.hpp"
#include "ourhost/loader.hpp"
#include "tools/catalog/pages.hpp"
#include "tools/catalog/status_text.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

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

host_state *state = nullptr; // made by _load, kept for the life of the process

host_state &loaded() {
  if (state == nullptr)
    throw std::runtime_error("zolides: the module is not loaded");
  return *state;
}

enum class one_dimension { row, column };

constexpr std::int32_t most_per_dimension = std::numeric_limits<std::int32_t>::max();

// One argument as the module reads it, and what keeps its storage alive.
struct argument {
  py::array given;                          // the caller's array, or numpy.asarray of the value
  py::array array;                          // as handed over: the given one or a conversion
  std::unique_ptr<unsigned char[]> encoded; // a str array's values in UTF-8
  std::optional<ourhost::matrix> record;
};

// UTF-8 of a code point; false for one that has none (a lone surrogate or
// past U+10FFFF).
bool put_utf8(std::uint32_t c, unsigned char *out, std::size_t &n) {
  if (c < 0x80) {
    out[n++] = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    out[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c < 0xE000)
      return false;
    out[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    return false;
  }
  return true;
}

std::size_t utf8_length(std::uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The code points of a value of a str array without numpy's trailing NULs.
std::size_t unpadded_length(const std::uint32_t *v, std::size_t per_value) {
  std::size_t len = per_value;
  while (len > 0 && v[len - 1] == 0)
    --len;
  return len;
}

// The values of a C-contiguous native str array, `count` of `units` code
// points each, in UTF-8 blank-padded to the longest (at least one byte, so
// that every value has a width); numpy's trailing NULs are no part of a value.
std::unique_ptr<unsigned char[]> encode_utf8(const std::uint32_t *units, std::size_t count,
                                             std::size_t per_value, std::size_t position,
                                             std::int32_t &width) {
  std::size_t widest = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t *v = units + i * per_value;
    const std::size_t len = unpadded_length(v, per_value);
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < len; ++k)
      bytes += utf8_length(v[k]);
    widest = std::max(widest, bytes);
  }
  if (widest > std::size_t(most_per_dimension) ||
      (count > 0 && widest > std::numeric_limits<std::size_t>::max() / count))
    throw py::value_error("argument " + std::to_string(position) + ": its values are too long");
  auto out = std::make_unique<unsigned char[]>(count * widest == 0 ? 1 : count * widest);
  std::memset(out.get(), ' ', count * widest);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t *v = units + i * per_value;
    const std::size_t len = unpadded_length(v, per_value);
    std::size_t n = 0;
    for (std::size_t k = 0; k < len; ++k)
      if (!put_utf8(v[k], out.get() + i * widest, n))
        throw py::value_error("argument " + std::to_string(position) + ": value " +
                              std::to_string(i) + " holds code point " + std::to_string(v[k]) +
                              ", which UTF-8 cannot encode");
  }
  width = std::int32_t(widest);
  return out;
}

py::object numpy_function(const char *name) { return py::module_::import("numpy").attr(name); }

bool native_order(const py::dtype &d) {
  const char order = d.byteorder();
  if (order == '=' || order == '|')
    return true;
  return (order == '<') == (std::endian::native == std::endian::little);
}

py::array as_array(py::object converted) {
  return py::reinterpret_steal<py::array>(converted.release());
}

// An object array whose elements are all str, or all bytes, as a str or
// bytes array; any other objects are no argument.
py::array texts(const py::array &objects, std::size_t position) {
  const py::array all = as_array(numpy_function("ascontiguousarray")(objects));
  const auto *items = static_cast<PyObject *const *>(all.data());
  const py::ssize_t count = all.size();
  bool str = true, bytes = true;
  for (py::ssize_t i = 0; i < count && (str || bytes); ++i) {
    str = str && PyUnicode_Check(items[i]);
    bytes = bytes && PyBytes_Check(items[i]);
  }
  if (str || bytes) // an empty array: str
    return as_array(all.attr("astype")(str ? "U" : "S"));
  throw py::type_error("argument " + std::to_string(position) +
                       " holds objects that are not all str or all bytes: the module takes "
                       "real numbers, bytes or str");
}

// An argument as the module reads it: its shape, its kind and storage.
argument to_argument(py::handle value, one_dimension lone, std::size_t position) {
  argument arg;
  arg.given = py::isinstance<py::array>(value) ? py::reinterpret_borrow<py::array>(value)
                                               : as_array(numpy_function("asarray")(value));
  arg.array = arg.given;
  const py::ssize_t dims = arg.array.ndim();
  if (dims > 2)
    throw py::value_error("argument " + std::to_string(position) + " has " + std::to_string(dims) +
                          " dimensions; a matrix has at most 2");
  py::ssize_t rows = 1, cols = 1;
  if (dims == 2) {
    rows = arg.array.shape(0);
    cols = arg.array.shape(1);
  } else if (dims == 1) {
    (lone == one_dimension::column ? rows : cols) = arg.array.shape(0);
  }
  if (rows > most_per_dimension || cols > most_per_dimension)
    throw py::value_error("argument " + std::to_string(position) + " is " + std::to_string(rows) +
                          " x " + std::to_string(cols) + ", more than 2147483647 in a dimension");

  constexpr int in_place = int(py::array::c_style) | int(py::detail::npy_api::NPY_ARRAY_ALIGNED_);
  if (arg.array.dtype().kind() == 'O') // pandas' text columns: str (or bytes) objects
    arg.array = texts(arg.array, position);
  const py::dtype type = arg.array.dtype();
  const char kind = type.kind();
  unsigned char code = 'n';
  std::int32_t width = 8;
  const void *data;
  if (kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b') {
    const bool as_is = kind == 'f' && type.itemsize() == 8 && native_order(type) &&
                       (arg.array.flags() & in_place) == in_place;
    if (!as_is)
      arg.array = as_array(numpy_function("ascontiguousarray")(arg.array, py::dtype::of<double>()));
    data = arg.array.data();
  } else if (kind == 'S') {
    code = 'c';
    if ((arg.array.flags() & in_place) != in_place)
      arg.array = as_array(numpy_function("ascontiguousarray")(arg.array));
    width = std::int32_t(type.itemsize());
    data = arg.array.data();
    if (width == 0) { // numpy's empty bytes: values of one blank
      width = 1;
      arg.encoded = std::make_unique<unsigned char[]>(std::size_t(rows * cols) + 1);
      std::memset(arg.encoded.get(), ' ', std::size_t(rows * cols));
      data = arg.encoded.get();
    }
  } else if (kind == 'U') {
    code = 'c';
    if ((arg.array.flags() & in_place) != in_place || !native_order(type))
      arg.array =
          as_array(numpy_function("ascontiguousarray")(arg.array, type.attr("newbyteorder")("=")));
    arg.encoded =
        encode_utf8(static_cast<const std::uint32_t *>(arg.array.data()), std::size_t(rows * cols),
                    std::size_t(type.itemsize()) / 4, position, width);
    data = arg.encoded.get();
  } else {
    throw py::type_error("argument " + std::to_string(position) + " has dtype " +
                         std::string(py::str(static_cast<const py::handle &>(type))) +
                         ": the module takes real numbers, bytes or str");
  }
  arg.record =
      ourhost::matrix::over(code, std::int32_t(rows), std::int32_t(cols), width, nullptr, data);
  return arg;
}

// The exception a status stands for, with the words every host we build says.
[[noreturn]] void raise_status(const ourhost::function_info &f, std::int32_t status,
                               std::span<ourhost::matrix *const> records) {
  std::string name = f.name;
  for (char &c : name)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  const std::string text = name + ": " + catalog::status_reason(f, status, records);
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

// Calls a function with the interpreter lock released; raises for a status.
outcome call(const ourhost::function_info &f, std::vector<argument> &args, bool want_levels) {
  std::array<ourhost::matrix *, 16> records{};
  for (std::size_t i = 0; i < args.size(); ++i)
    records[i] = &*args[i].record;
  const std::span<ourhost::matrix *const> list(records.data(), args.size());
  outcome out;
  {
    py::gil_scoped_release unlocked;
    out.result = loaded().host.call(f, list);
    if (out.result.status == ourhost::abi::RC_OK && want_levels && out.result.has_result())
      out.level_rows = first_ones(out.result);
  }
  if (out.result.status != ourhost::abi::RC_OK)
    raise_status(f, out.result.status, list);
  return out;
}

// The result storage adopted by a float64 array; a call without a result is
// `rows` x 0.
py::array adopt(ourhost::lean_result &r, py::ssize_t rows) {
  if (!r.has_result())
    return py::array_t<double>(std::vector<py::ssize_t>{rows, 0});
  auto *keep = new std::shared_ptr<const void>(std::move(r.owner));
  py::capsule owner(keep, [](void *p) { delete static_cast<std::shared_ptr<const void> *>(p); });
  const py::ssize_t c = r.cols;
  return py::array(py::dtype::of<double>(), {py::ssize_t(r.rows), c},
                   {c * py::ssize_t(sizeof(double)), py::ssize_t(sizeof(double))}, r.data, owner);
}

py::array hdir(py::handle a, py::handle b) {
  host_state &h = loaded();
  std::vector<argument> args;
  args.push_back(to_argument(a, one_dimension::row, 1));
  args.push_back(to_argument(b, one_dimension::row, 2));
  outcome out = call(*h.hdir, args, false);
  return adopt(out.result, args[0].record->rows());
}

py::object design_call(const ourhost::function_info &f, py::handle v, bool levels) {
  std::vector<argument> args;
  args.push_back(to_argument(v, one_dimension::column, 1));
  outcome out = call(f, args, levels);
  py::array result = adopt(out.result, args[0].record->rows());
  if (!levels)
    return result;
  py::array_t<py::ssize_t> rows(py::ssize_t(out.level_rows.size()));
  std::copy(out.level_rows.begin(), out.level_rows.end(), rows.mutable_data());
  return py::make_tuple(result, args[0].given.attr("reshape")(-1).attr("take")(rows));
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
    args.push_back(to_argument(matrices[i], one_dimension::row, i + 1));
  outcome out = call(*h.block, args, false);
  return adopt(out.result, 0);
}

// A docstring: the call in Python, what this host does of its own, and the
// manual's page.
std::string doc(const char *call, const char *python, const char *name) {
  return std::string(call) + "\n\n" + python + "\n\n" + std::string(catalog::page(name));
}

} // namespace

PYBIND11_MODULE(_zolides, m) {
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The zolides host: the module's functions on numpy arrays.";

  m.def(
      "_load",
      [](const std::string &path) {
        if (state == nullptr)
          state = new host_state(path);
      },
      py::arg("path"), "Loads the module file (once per process).");

  m.def("hdir", &hdir, py::arg("a"), py::arg("b"),
        doc("hdir(a, b) -> numpy.ndarray of n x (p*q) float64",
            "a (n x p) and b (n x q): numeric arrays, or anything numpy.asarray takes;\n"
            "a 1-D array is one row. Row i of the result is numpy.kron(a[i], b[i]),\n"
            "bit for bit. p*q = 0 gives n x 0.",
            "HDIR")
            .c_str());
  m.def(
      "design", [](py::handle v, bool levels) { return design_call(*loaded().design, v, levels); },
      py::arg("v"), py::kw_only(), py::arg("levels") = false,
      doc("design(v, *, levels=False) -> numpy.ndarray of n x k float64, or (that, levels)",
          "v: a column, 1-D or n x 1, of numbers, bytes (values of their item size)\n"
          "or str (encoded as UTF-8 and blank-padded to the longest, so trailing\n"
          "blanks do not count). With levels=True the levels come too, in column\n"
          "order: for each column, the value of v at that column's first 1.\n"
          "An empty v gives 0 x 0.",
          "DESIGN")
          .c_str());
  m.def(
      "designf",
      [](py::handle v, bool levels) { return design_call(*loaded().designf, v, levels); },
      py::arg("v"), py::kw_only(), py::arg("levels") = false,
      doc("designf(v, *, levels=False) -> numpy.ndarray of n x (k-1) float64, or (that, levels)",
          "v as for design. A v of one level gives n x 0. With levels=True the\n"
          "levels of the columns come too, in column order (the largest level has\n"
          "no column).",
          "DESIGNF")
          .c_str());
  m.def("block", &block,
        doc("block(*matrices) -> numpy.ndarray of float64",
            "1 to 15 numeric arrays, or anything numpy.asarray takes; a 1-D array\n"
            "is one row, as scipy.linalg.block_diag takes it.",
            "BLOCK")
            .c_str());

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
