// Values that zolhost makes itself (ranges, transposes, joins, ones and
// zeros): their storage, asked for without throwing, so that a value too
// large for the memory there is fails its statement and the session goes
// on; joins, each element copied once into its place; and the 1 x 1 values
// that zolhost's own functions take (a file's name, an option, a count).
#pragma once

#include "hosts/layer/matrix.hpp"
#include "hosts/layer/outcome.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hosts::zolhost::values {

// A value's record and the storage it owns, to be written.
struct storage {
  layer::matrix value;
  unsigned char *data;
};

// A 0 x 0 numeric value without storage.
layer::matrix empty();

// A 1 x 1 numeric value of a number's bits, in storage of its own.
layer::matrix number(std::uint64_t bits);

// Storage for a rows x cols value of `width`-byte elements, of zeros when
// `zeroed` (else not written). Fails when the shape is past the dimension
// limit, or more than `most_bytes`, or when there is no memory for it ("no
// memory for a 1 x 100000000 value").
layer::outcome<storage> make(unsigned char type_code, std::int64_t rows, std::int64_t cols,
                             std::int32_t width, std::size_t most_bytes, bool zeroed);

// What a join gives: a value made of its elements, or, for a join of one
// element (but for 0 x 0 ones), that element itself, uncopied.
struct join_result {
  std::optional<layer::matrix> made; // none: the join is element `only`
  std::size_t only = 0;
};

// The join of `elements` in rows of `row_lengths` elements each: those of a
// row side by side, the rows stacked. 0 x 0 elements take no place;
// character values are blank-padded to the widest.
layer::outcome<join_result> join(std::span<const layer::matrix *const> elements,
                                 std::span<const std::int32_t> row_lengths, std::size_t most_bytes);

// The text of a 1 x 1 character value (FILE, COLUMN, an option's name)
// without its padding; none for any other value.
std::optional<std::string> text_of(const layer::matrix &m);

// The character values of a matrix of them, row after row, without their
// padding ('missing', {'NA', '-999'}; write_csv's 'header'); none unless it
// is character.
std::optional<std::vector<std::string>> texts_of(const layer::matrix &m);

// The number of a 1 x 1 numeric value; none for any other value.
std::optional<double> number_of(const layer::matrix &m);

// A 1 x 1 number that is a whole number from `least`, below `beyond`;
// none otherwise.
std::optional<std::uint64_t> whole_number_of(const layer::matrix &m, std::uint64_t least,
                                             double beyond = 9.2e18);

} // namespace hosts::zolhost::values
