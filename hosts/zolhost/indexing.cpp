/*
 * Copies the elements that subscripts pick out of a matrix into a new one, leaving the source
 * untouched. Reading first turns each subscript into a list of positions from 0, failing there on
 * a bad number, then settles the result's shape, and only then asks for storage and fills it.
 * Elements are stored row after row, so a vector's elements lie in order whichever way it runs,
 * while a whole matrix read as one column needs a copy loop of its own.
 */
#include "hosts/zolhost/indexing.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/zolhost/display.hpp"
#include "hosts/zolhost/values.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace hosts::zolhost::indexing {

namespace {

// "x(4, _)", "x(_, 4)", "x(4)": the subscript at `position` of `count`.
std::string named(std::string_view name, std::size_t position, std::size_t count,
                  std::string_view shown) {
  std::string s = std::string(name) + "(";
  for (std::size_t k = 0; k < count; ++k)
    s += (k == 0 ? "" : ", ") + std::string(k == position ? shown : "_");
  return s + ")";
}

// The positions (from 0) a subscript picks of `extent`, or why it cannot.
layer::outcome<std::vector<std::int64_t>> positions(const subscript &s, std::int64_t extent,
                                                    std::string_view name, std::size_t position,
                                                    std::size_t count, const layer::matrix &x) {
  std::vector<std::int64_t> out;
  // With ':' an extent of 3 gives 0, 1, 2, and an extent of 0 an empty list.
  if (s.numbers == nullptr) {
    out.reserve(std::size_t(extent));
    for (std::int64_t k = 0; k < extent; ++k)
      out.push_back(k);
    return out;
  }
  const std::string what = count == 1 ? "element" : position == 0 ? "row" : "column";
  const char *article = count == 1 ? "an " : "a ";
  const layer::matrix &m = *s.numbers;
  // Checked before the data is touched, since the loop below takes each 8 bytes as one double. No
  // single number is at fault here, hence the "..." in the message.
  if (m.type_code() != layer::numeric_code)
    return layer::failure{named(name, position, count, "...") +
                          ": a subscript is numbers or ':', not a " + layer::shape(m) + " value"};
  const std::size_t n = std::size_t(m.rows()) * std::size_t(m.cols());
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, m.data() + 8 * k, sizeof bits);
    const double v = std::bit_cast<double>(bits);
    const std::string shown = display::exact_number(bits);
    // Written as !(v >= 1) so that NaN, which fails the comparison, is refused too. Infinity
    // equals its own floor, so it needs its own test to get this message.
    if (!(v >= 1) || v != std::floor(v) || std::isinf(v))
      return layer::failure{named(name, position, count, shown) + ": " + article + what +
                            " subscript is a whole number from 1, not " + shown + " (" +
                            std::string(name) + " is " + layer::shape(x) + ")"};
    // Past this check v is a whole number from 1 to the extent, so the conversion below cannot
    // overflow: subscript 4 is stored as position 3.
    if (v > double(extent))
      return layer::failure{named(name, position, count, shown) + ": there is no " + what + " " +
                            shown + ": " + std::string(name) + " is " + layer::shape(x)};
    out.push_back(std::int64_t(v) - 1);
  }
  return out;
}

// 1 x 1, 1 x 0 and 0 x 1 values count as vectors; 0 x 0 does not.
bool is_vector(const layer::matrix &m) { return m.rows() == 1 || m.cols() == 1; }

} // namespace

// For a 3 x 4 value: 12 for a lone subscript, 3 for the first of two, 4 for the second.
std::int64_t last(const layer::matrix &x, std::int32_t position, std::int32_t count) {
  if (count == 1)
    return std::int64_t(x.rows()) * std::int64_t(x.cols());
  return position == 0 ? x.rows() : position == 1 ? x.cols() : 1;
}

layer::outcome<layer::matrix> read(const layer::matrix &x, std::string_view name,
                                   std::span<const subscript> subscripts, std::size_t most_bytes) {
  const std::size_t count = subscripts.size();
  if (count > 2)
    return layer::failure{layer::takes(name,
                                       "one or two subscripts, " + std::string(name) + "(k) or " +
                                           std::string(name) + "(i, j)",
                                       std::to_string(count))};
  const std::size_t width = std::size_t(x.width());
  std::vector<std::int64_t> rows, cols;
  std::int64_t out_rows = 0, out_cols = 0;
  if (count == 1) {
    const std::int64_t n = std::int64_t(x.rows()) * std::int64_t(x.cols());
    // A matrix passes with a lone ':' only; even an empty list of numbers is refused for it.
    if (!is_vector(x) && subscripts[0].numbers != nullptr)
      return layer::failure{std::string(name) + "(k) takes elements of a vector, and " +
                            std::string(name) + " is " + layer::shape(x) +
                            ": pick rows and columns, as " + std::string(name) + "(i, j)"};
    layer::outcome<std::vector<std::int64_t>> picked_rows =
        positions(subscripts[0], n, name, 0, 1, x);
    if (!picked_rows)
      return layer::failure{picked_rows.reason()};
    rows = std::move(*picked_rows);
    const auto picked = std::int64_t(rows.size());
    const layer::matrix *k = subscripts[0].numbers;
    if (k == nullptr) {
      out_rows = picked, out_cols = 1; // x(:)
    } else if (!is_vector(*k)) {
      // The positions were gathered in k's storage order and the result is filled in that order,
      // so a 2 x 3 k finds its six elements where their subscripts stood.
      out_rows = k->rows(), out_cols = k->cols(); // a matrix of subscripts: its shape
    } else if (x.rows() != 1 && x.cols() == 1) {
      // The test on rows keeps a 1 x 1 value out of this branch, so that it reaches the last one,
      // where k decides the direction.
      out_rows = picked, out_cols = 1; // of a column
    } else if (x.cols() != 1) {
      out_rows = 1, out_cols = picked; // of a row
    } else {                           // of a 1 x 1 value: as k is
      out_rows = k->rows() == 1 ? 1 : picked;
      out_cols = k->rows() == 1 ? picked : 1;
    }
    // a vector's element k is its k-th in storage, either way round
    cols.assign(1, 0);
  } else {
    layer::outcome<std::vector<std::int64_t>> picked_rows =
        positions(subscripts[0], x.rows(), name, 0, 2, x);
    if (!picked_rows)
      return layer::failure{picked_rows.reason()};
    layer::outcome<std::vector<std::int64_t>> picked_cols =
        positions(subscripts[1], x.cols(), name, 1, 2, x);
    if (!picked_cols)
      return layer::failure{picked_cols.reason()};
    rows = std::move(*picked_rows);
    cols = std::move(*picked_cols);
    out_rows = std::int64_t(rows.size()), out_cols = std::int64_t(cols.size());
  }
  layer::outcome<values::storage> r =
      values::make(x.type_code(), out_rows, out_cols, x.width(), most_bytes, false);
  if (!r)
    return layer::failure{std::string(name) + "(...): " + r.reason()};
  // The source is walked against its storage order: a 2 x 3 matrix is read at storage positions 0,
  // 3, 1, 4, 2, 5. The positions gathered above served only for the element count.
  if (r->data != nullptr && count == 1 && !is_vector(x)) { // x(:): column after column
    unsigned char *to = r->data;
    for (std::size_t j = 0; j < std::size_t(x.cols()); ++j)
      for (std::size_t i = 0; i < std::size_t(x.rows()); ++i) {
        std::memcpy(to, x.data() + (i * std::size_t(x.cols()) + j) * width, width);
        to += width;
      }
  } else if (r->data != nullptr) {
    unsigned char *to = r->data;
    // For a lone subscript a position is a storage index. For two, a row spans all its columns: in
    // a 3 x 4 numeric value x(2, 3) has i = 1 and j = 2, so it lies 1 * 32 + 2 * 8 = 48 bytes in.
    const std::size_t stride = count == 1 ? width : std::size_t(x.cols()) * width;
    for (const std::int64_t i : rows)
      for (const std::int64_t j : cols) {
        std::memcpy(to, x.data() + std::size_t(i) * stride + std::size_t(j) * width, width);
        to += width;
      }
  }
  return std::move(r->value);
}

} // namespace hosts::zolhost::indexing
