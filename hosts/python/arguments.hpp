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
// padded with NULs, as numpy pads an S array.
// Missing values of a factor (the mask) are NaN where the column is numeric;
// in character values they are a leading byte, 0 for a missing value and 1
// for any other, so that missing values are one level, sorted first.
#pragma once

#include "hosts/catalog/functions.hpp"
#include "hosts/layer/matrix.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace hosts::python {

namespace py = pybind11;

// One argument as the module reads it, and what keeps its storage alive.
// `given` starts as no object: a default py::array is an empty numpy array,
// made and freed on every call for nothing.
struct argument {
  py::array given = py::reinterpret_steal<py::array>(py::handle()); // the caller's array
  py::object held;                        // a conversion of it, where one was made
  std::unique_ptr<unsigned char[]> bytes; // values encoded here
  std::optional<layer::matrix> record;
  int ndim = 2; // of the given array
};

// A C-contiguous, aligned copy of `a` (or `a` itself) in native byte order.
py::array contiguous(const py::array &a);

// The record of `value` (a numpy array, or anything numpy.asarray takes),
// a 1-D array read as `lone` says (a column for hdir and design, a row for
// block, as scipy.linalg.block_diag reads it), its values held as `use`
// says (computed with, or sorted into levels); `mask` is None or a bool
// array of the value's size, true where a value is missing. `name` names
// the argument in messages ("argument 1").
argument to_argument(py::handle value, py::handle mask, catalog::vector_as lone,
                     catalog::argument_use use, const std::string &name);

// What an object array holds, in one pass: ("str" | "bytes" | "integer" |
// "number" | "missing" | "mixed", the mask of its missing values or None,
// the name of a type that makes it mixed or ""). Missing values are None,
// float NaN, and pandas' NA and NaT; integers are int and numpy integers,
// numbers add bool, float and numpy's other numbers.
py::tuple object_kind(py::handle objects);

} // namespace hosts::python
