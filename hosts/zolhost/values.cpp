/*
 * Builds matrices and joins them, and reads plain values back out of them. The storage of a joined
 * value comes from one allocator, which checks shape and size before it asks for memory and
 * reports failure as an outcome. A join makes two passes over its elements: the first settles
 * type, width and shape and can refuse, the second copies bytes and relies on all that the first
 * established. Elements lie row after row at a fixed width, and every offset here is computed from
 * that. The readers at the end turn a value of the wrong type or shape into an empty optional, not
 * a failure.
 */
#include "hosts/zolhost/values.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace hosts::zolhost::values {

layer::matrix empty() {
  return layer::matrix::over(layer::numeric_code, 0, 0, 8, nullptr, nullptr);
}

layer::matrix number(std::uint64_t bits) {
  // The bits are stored as an integer and never pass through a double, so a NaN's payload is kept
  // exactly.
  auto kept = std::make_shared<std::uint64_t>(bits);
  return layer::matrix::over(layer::numeric_code, 1, 1, 8, kept, kept.get());
}

layer::outcome<storage> make(unsigned char type_code, std::int64_t rows, std::int64_t cols,
                             std::int32_t width, std::size_t most_bytes, bool zeroed) {
  const std::string shape = layer::shape(rows, cols, type_code);
  // This must come before the casts to 32 bits below, which would otherwise cut off a large count.
  if (rows > layer::most_per_dimension || cols > layer::most_per_dimension)
    return layer::failure{"a value has at most " + std::to_string(layer::most_per_dimension) +
                          " rows and columns, not " + shape};
  const auto no_memory = [&] { return layer::failure{"no memory for a " + shape + " value"}; };
  // At most (2^31 - 1)^2 elements of at most 2^31 - 1 bytes: counted in
  // 64 bits, the product can only pass a size_t's range, which is checked.
  const auto count = std::uint64_t(rows) * std::uint64_t(cols);
  const std::uint64_t limit = std::min<std::uint64_t>(most_bytes, SIZE_MAX);
  // Dividing the limit avoids a product that could wrap: with a limit of 100 bytes and width 8,
  // 100 / 8 is 12, so 12 elements pass and 13 fail. Width 0 skips the division and ends as zero
  // bytes.
  if (width > 0 && count > limit / std::uint64_t(width))
    return no_memory();
  const auto bytes = std::size_t(count * std::uint64_t(width));
  const auto r = std::int32_t(rows), c = std::int32_t(cols);
  // The shape is kept though the data pointer is null, so a 5 x 0 value stays 5 x 0.
  if (bytes == 0) // nothing to hold
    return storage{layer::matrix::over(type_code, r, c, width, nullptr, nullptr), nullptr};
  void *p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (p == nullptr)
    return no_memory();
  try {
    std::shared_ptr<void> owner(p, std::free);
    return storage{layer::matrix::over(type_code, r, c, width, std::move(owner), p),
                   static_cast<unsigned char *>(p)};
  } catch (const std::bad_alloc &) { // the owner's own block; the storage is freed
    return no_memory();
  }
}

namespace {

// An element that takes no place in a join: [] beside anything.
bool takes_no_place(const layer::matrix &m) { return m.rows() == 0 && m.cols() == 0; }

// Element `e` (rows x cols of width w) into the join's storage at row `row`
// and column `col` of a result `total_cols` wide of `width`-byte elements,
// padded with blanks to that width.
void place(const layer::matrix &e, unsigned char *to, std::size_t row, std::size_t col,
           std::size_t total_cols, std::size_t width) {
  const std::size_t rows = std::size_t(e.rows()), cols = std::size_t(e.cols());
  const std::size_t w = std::size_t(e.width());
  // A 3 x 0 element still counts in the shape checks of a join but has no bytes to copy.
  if (rows * cols == 0 || width == 0)
    return;
  // Character columns of width 8 also take this path, since only bytes are moved.
  if (cols == 1 && w == 8 && width == 8) { // a numeric column: one value a row
    unsigned char *at = to + (row * total_cols + col) * 8;
    for (std::size_t i = 0; i < rows; ++i)
      std::memcpy(at + i * total_cols * 8, e.data() + i * 8, 8);
    return;
  }
  for (std::size_t i = 0; i < rows; ++i) {
    // With 3 result columns of width 4, row 1 and column 2 start at byte (1 * 3 + 2) * 4 = 20.
    unsigned char *line = to + ((row + i) * total_cols + col) * width;
    const unsigned char *from = e.data() + i * cols * w;
    if (w == width) {
      std::memcpy(line, from, cols * w);
      continue;
    }
    // A narrower element is spread out cell by cell: width 2 in a join of width 5 gives 2 bytes
    // and 3 blanks. The subtraction cannot wrap, because the join's width is the largest among the
    // elements placed.
    for (std::size_t j = 0; j < cols; ++j) {
      if (w > 0)
        std::memcpy(line + j * width, from + j * w, w);
      std::memset(line + j * width + w, ' ', width - w);
    }
  }
}

} // namespace

layer::outcome<join_result> join(std::span<const layer::matrix *const> elements,
                                 std::span<const std::int32_t> row_lengths,
                                 std::size_t most_bytes) {
  // The type, the width and the shape, row by row: every element of a row
  // has the row's rows, and every row the columns of the first.
  const layer::matrix *first = nullptr;
  std::size_t first_at = 0, placed = 0;
  std::int32_t width = 0;
  // -1 means that no row has set the column count yet; 0 is a real count, as rows of 3 x 0
  // elements have it.
  std::int64_t total_rows = 0, total_cols = -1;
  std::size_t k = 0;
  for (const std::int32_t length : row_lengths) {
    std::int64_t rows = -1, cols = 0;
    // `k` runs on across the rows and also advances past skipped elements, so it stays an index
    // into `elements`. The row lengths together must not exceed the number of elements.
    for (std::int32_t e = 0; e < length; ++e, ++k) {
      const layer::matrix &m = *elements[k];
      if (takes_no_place(m))
        continue;
      // The first element that takes a place sets the type for the whole join. A 0 x 0 element is
      // skipped before this, so its type never matters.
      if (first == nullptr) {
        first = &m;
        first_at = k;
      } else if (m.type_code() != first->type_code()) {
        const bool numeric = first->type_code() == layer::numeric_code;
        return layer::failure{"a join mixes numbers and character values: element " +
                              std::to_string(first_at + 1) +
                              (numeric ? " is numeric" : " is character") + ", element " +
                              std::to_string(k + 1) + (numeric ? " character" : " numeric")};
      }
      ++placed;
      if (rows >= 0 && m.rows() != rows)
        return layer::failure{"a join puts side by side only values of one number of rows, not " +
                              layer::shape(rows, cols, first->type_code()) + " and " +
                              layer::shape(m)};
      rows = m.rows();
      cols += m.cols();
      width = std::max(width, m.width());
    }
    if (rows < 0) // a row of nothing but []
      continue;
    if (total_cols >= 0 && cols != total_cols)
      return layer::failure{"a join stacks only values of one number of columns, not " +
                            layer::shape(total_rows, total_cols, first->type_code()) + " on " +
                            layer::shape(rows, cols, first->type_code())};
    total_cols = cols;
    total_rows += rows;
  }
  // For [[], 7, []] one element is placed and `first_at` is 1, so the result names element 1 and
  // nothing is allocated.
  if (placed <= 1) // the one element itself, or the first [] when all are
    return join_result{std::nullopt, placed == 1 ? first_at : 0};
  // The storage need not be zeroed: the checks above make the elements tile the whole result, and
  // narrow ones are padded.
  layer::outcome<storage> made =
      make(first->type_code(), total_rows, total_cols, width, most_bytes, false);
  if (!made)
    return layer::failure{made.reason()};
  std::size_t row = 0;
  k = 0;
  for (const std::int32_t length : row_lengths) {
    std::size_t col = 0, rows = 0;
    for (std::int32_t e = 0; e < length; ++e, ++k) {
      const layer::matrix &m = *elements[k];
      if (takes_no_place(m))
        continue;
      place(m, made->data, row, col, std::size_t(total_cols), std::size_t(width));
      col += std::size_t(m.cols());
      rows = std::size_t(m.rows());
    }
    // A row of only 0 x 0 elements adds 0 here. For a 2 x 1 beside a 2 x 2, stacked on a 1 x 3,
    // the elements land at (0, 0), (0, 1) and (2, 0).
    row += rows;
  }
  return join_result{std::move(made->value), 0};
}

std::optional<std::string> text_of(const layer::matrix &m) {
  if (m.type_code() != layer::character_code || m.rows() != 1 || m.cols() != 1)
    return std::nullopt;
  return std::string(layer::unpadded(
      std::string_view(reinterpret_cast<const char *>(m.data()), std::size_t(m.width()))));
}

std::optional<std::vector<std::string>> texts_of(const layer::matrix &m) {
  if (m.type_code() != layer::character_code)
    return std::nullopt;
  std::vector<std::string> out;
  const std::size_t n = std::size_t(m.rows()) * std::size_t(m.cols()), w = std::size_t(m.width());
  // A character matrix without elements gives an empty list, which differs from the empty optional
  // of a numeric one.
  for (std::size_t k = 0; k < n; ++k)
    out.emplace_back(
        layer::unpadded(std::string_view(reinterpret_cast<const char *>(m.data()) + k * w, w)));
  return out;
}

std::optional<double> number_of(const layer::matrix &m) {
  if (m.type_code() != layer::numeric_code || m.rows() != 1 || m.cols() != 1)
    return std::nullopt;
  double v = 0;
  std::memcpy(&v, m.data(), sizeof v);
  return v;
}

std::optional<std::uint64_t> whole_number_of(const layer::matrix &m, std::uint64_t least,
                                             double beyond) {
  const std::optional<double> v = number_of(m);
  // The range test is written as a negated "inside", so that NaN, which fails every comparison, is
  // refused too. It also guards the cast below, which is undefined for a value outside the
  // target's range. 3.0 gives 3, while 2.5 differs from its floor 2 and gives none.
  if (!v || !(*v >= double(least) && *v < beyond) || *v != std::floor(*v))
    return std::nullopt;
  return std::uint64_t(*v);
}

} // namespace hosts::zolhost::values
