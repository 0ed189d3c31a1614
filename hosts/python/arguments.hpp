// numpy arrays as the module's argument records. The package's Python side
// turns pandas columns, masked arrays, lists and object arrays into plain
// numpy arrays (and a mask of missing values); this file hands those to the
// module, converting only what the module cannot read where it lies.
//
// Numbers: a C-contiguous, aligned float64 array is read where it lies; any
// other real numeric array (bool, integers, float32, another layout or byte
// order) is converted to float64 once, missing values as NaN.
// Factors (design, designf) keep every distinct value apart: int64 and
// uint64 values that a double cannot hold (past 2**53) make the column
// 8-byte character values in an order-preserving form, the sign bit flipped
// and big-endian, so that byte order is numeric order.
// Text: a bytes array (S) is character values of its item size, where it
// lies. str values (a U array, or an object array of str) are encoded as
// UTF-8 with every byte one more than its value and padded with zero bytes:
// byte order is then code point order, a shorter value sorts before every
// longer one it begins, and a NUL character differs from the padding, so
// the levels come in Python's sorted() order. An object array of bytes is
// padded with NULs, as numpy pads an S array. An object array of text as a
// factor is read by its distinct values (object_text_levels): only they are
// encoded so, ranked by the host layer's levels, and the module is given
// each row's rank, a number, which it sorts as it would sort the values.
// Missing values of a factor (the mask) are NaN where the column is numeric;
// in character values they are a leading byte, 0 for a missing value and 1
// for any other, so that missing values are one level, sorted first.
// Categoricals: their codes, read once into character values of their own.
//
// The shape of an argument is read before its values, and the host refuses
// a shape it cannot take first (shape_fault); a conversion refuses only
// what it cannot convert, in the words the package's checks use.
#pragma once

#include "hosts/catalog/functions.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/levels.hpp"
#include "hosts/layer/matrix.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hosts::python {

namespace py = pybind11;

// How an array of these dimensions is read as a matrix: rows x cols, a 1-D
// one as `lone` says (a column for hdir and design, a row for block, as
// scipy.linalg.block_diag reads it), a 0-D one 1 x 1.
struct matrix_shape {
  int ndim = 2;
  py::ssize_t rows = 1, cols = 1;
};

matrix_shape shape_of(std::span<const py::ssize_t> dims, catalog::vector_as lone);

// Whether a matrix has the shape: at most 2 dimensions, at most 2147483647
// rows and columns.
inline bool fits(const matrix_shape &shape) {
  return shape.ndim <= 2 && shape.rows <= layer::most_per_dimension &&
         shape.cols <= layer::most_per_dimension;
}

// The words for a shape no matrix has ("b has 3 dimensions; a matrix has at
// most 2", "b is 1 x 2147483648, more than 2147483647 in a dimension"), or
// none. `name` names the argument in messages ("argument 1").
std::string shape_fault(const matrix_shape &shape, const std::string &name);

// One argument as the module reads it, and what keeps its storage alive.
// `given` starts as no object: a default py::array is an empty numpy array,
// made and freed on every call for nothing.
struct argument {
  py::array given = py::reinterpret_steal<py::array>(py::handle()); // the caller's array
  py::object held;                        // a conversion of it, where one was made
  std::unique_ptr<unsigned char[]> bytes; // values encoded here
  std::optional<layer::matrix> record;
  matrix_shape shape; // of the given array
};

// A C-contiguous, aligned copy of `a` (or `a` itself) in native byte order.
py::array contiguous(const py::array &a);

// `value` as a numpy array (numpy.asarray of anything else) and the shape it
// is read as; no value is read yet.
argument array_argument(py::handle value, catalog::vector_as lone);

// The record of an argument whose shape has no fault, its values held as
// `use` says (computed with, or sorted into levels); `mask` is None or a
// bool array of the value's size, true where a value is missing. Refuses,
// with the words of the package's own checks, only what cannot be
// converted: a dtype, objects or text the module cannot be given.
void read_values(argument &arg, py::handle mask, catalog::argument_use use,
                 const std::string &name);

// A categorical's codes (signed integers, -1 where a value is missing) as
// the argument of a function that sorts values into levels: character
// values of the code plus one, big-endian, so that a missing value sorts
// first, followed by the code of each category once (of more than 256, of
// each that no value holds), so that every category has its column, in code
// order. `missing` says whether a code was -1.
argument codes_argument(const py::array &codes, std::size_t categories, const std::string &name,
                        bool &missing);

// The levels of an object array of text, in the module's order: each row's
// rank (int32), each level's first row, and whether the first level is the
// missing values' (None, float NaN, pandas' NA and NaT, and the rows `mask`
// says; the mask is None or a bool array of the rows). The distinct values
// are found first, by their str or bytes hash and, for values that share
// one object (as the cells pandas' CSV reader makes do), by the object
// alone; only they are encoded (as read_values encodes text) and ranked by
// the host layer's levels. None where a value is neither text nor missing,
// or str and bytes are mixed: the caller reads such a column otherwise. No
// value's own code runs: only exact str and bytes are hashed by Python, and
// a subclass's value is read where it lies.
struct text_levels {
  layer::column_levels levels;
  bool missing = false;
};
std::optional<text_levels> object_text_levels(const py::array &objects, py::handle mask,
                                              const std::string &name);

// What an object array holds, in one pass: ("str" | "bytes" | "integer" |
// "number" | "missing" | "mixed", the mask of its missing values or None,
// the name of a type that makes it mixed or ""). Missing values are None,
// float NaN, and pandas' NA and NaT; integers are int and numpy integers,
// numbers add bool, float and numpy's other numbers.
py::tuple object_kind(py::handle objects);

// The words of the package's refusals of what it cannot take, for the
// TypeErrors of its checks and of the conversion alike: "b has dtype
// complex128: the package takes real numbers (bool, integers, floats), in
// numpy arrays, lists or pandas columns (nullable dtypes too)", and of an
// object array "v holds objects of types str and int, not all str or all
// bytes, nor all numbers: the package takes ..." (the types as object_kind
// names them).
std::string dtype_refused(const std::string &name, std::string_view dtype,
                          catalog::argument_use use);
std::string objects_refused(const std::string &name, std::string_view types,
                            catalog::argument_use use);

} // namespace hosts::python
