/*
 * Turns R vectors, matrices and data frames into views of their values, and a factor's column into
 * the record the module takes. read_numbers and read_factor check type and size and note where the
 * values lie; factor_argument then encodes the column read_factor found as doubles, padded text or
 * level keys, and copy_rows turns a run of one column into doubles. Input of a type, shape or size
 * that cannot be read ends in a thrown failure naming the function and the argument. Views and
 * records may point straight into R's memory, so the R value must stay alive as long as they are
 * used.
 */
#include "arguments.h"

#include "hosts/layer/common.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace hosts::r {

namespace {

using layer::character_code;
using layer::most_per_dimension;
using layer::numeric_code;

bool is_numbers(SEXP x) {
  const int type = TYPEOF(x);
  // A factor is stored as integers, so its type alone would let its codes pass as numbers. A bit64
  // integer64 vector is stored as doubles and does pass here, which is why callers test for that
  // class as well.
  return (type == REALSXP || type == INTSXP || type == LGLSXP) && !Rf_isFactor(x);
}

bool is_data_frame(SEXP x) { return TYPEOF(x) == VECSXP && Rf_inherits(x, "data.frame"); }

// What x is, for a failure: "of type complex", "of class 'Date'".
std::string kind_of(SEXP x) {
  const SEXP klass = Rf_getAttrib(x, R_ClassSymbol);
  if (OBJECT(x) && TYPEOF(klass) == STRSXP && XLENGTH(klass) > 0)
    return "of class '" + std::string(CHAR(STRING_ELT(klass, 0))) + "'";
  return "of type " + std::string(Rf_type2char(SEXPTYPE(TYPEOF(x))));
}

[[noreturn]] void refuse(const std::string &function, const std::string &name, SEXP x,
                         const char *takes) {
  // Tested before the general message, since an integer64 vector has a remedy to offer: its 64-bit
  // integers lie in the bytes of doubles, and read as doubles they would be wrong values.
  if (Rf_inherits(x, "integer64"))
    throw failure(function + ": " + name +
                  " is a bit64 integer64 vector, which the module cannot take: convert it "
                  "with as.double() (exact up to 2^53)");
  throw failure(function + ": " + name + " is " + kind_of(x) + ": the module takes " + takes);
}

constexpr const char *numbers_taken = "numbers (double, integer or logical)";
constexpr const char *factors_taken =
    "numbers (double, integer or logical), character values or factors";

void check_size(const std::string &function, const std::string &name, std::int64_t rows,
                std::int64_t cols) {
  // Compared as 64-bit counts, before factor_argument and its helpers narrow them to std::int32_t
  // for a record.
  if (rows > most_per_dimension || cols > most_per_dimension)
    throw failure(function + ": " + name + " is " + std::to_string(rows) + " x " +
                  std::to_string(cols) + ", more than " + std::to_string(most_per_dimension) +
                  " in a dimension");
}

// A data frame's row names as its attribute holds them, and its number of
// rows: automatic ones (the compact form c(NA, -n)) are no names.
std::pair<SEXP, std::int64_t> frame_rows(SEXP df) {
  // The attribute list is walked by hand because Rf_getAttrib expands compact row names into a
  // full integer vector, after which automatic names could not be told from given ones.
  for (SEXP a = ATTRIB(df); a != R_NilValue; a = CDR(a)) {
    if (TAG(a) != R_RowNamesSymbol)
      continue;
    const SEXP names = CAR(a);
    if (TYPEOF(names) == INTSXP && XLENGTH(names) == 2 && INTEGER(names)[0] == NA_INTEGER) {
      const int n = INTEGER(names)[1];
      // The count may be stored with either sign: c(NA, -5) and c(NA, 5) both give 5 rows. It is
      // widened before the sign is changed, so the negation cannot overflow an int.
      return {R_NilValue, n < 0 ? -std::int64_t(n) : std::int64_t(n)};
    }
    return {names, std::int64_t(XLENGTH(names))};
  }
  // Without a row names attribute the first column's length stands for the row count, and a frame
  // of no columns has 0 rows.
  return {R_NilValue, XLENGTH(df) > 0 ? std::int64_t(XLENGTH(VECTOR_ELT(df, 0))) : 0};
}

// A vector's values, materialised where R keeps them in a compact form
// (1:n), which may ask R for memory.
const void *values_of(SEXP x) {
  // An ordinary vector gives its pointer without allocating, so only ALTREP ones need the
  // protected call. Either way the pointer belongs to x and is good only while x is alive.
  if (!ALTREP(x))
    return DATAPTR(x);
  const void *data = nullptr;
  r_protected([&] {
    data = DATAPTR(x);
    return R_NilValue;
  });
  return data;
}

// The shape and names of a vector or matrix (not a data frame); false
// when it has more than two dimensions.
struct shape {
  std::int64_t rows, cols;
  bool vector;
  SEXP row_names, col_names;
};

shape shape_of(SEXP x, const std::string &function, const std::string &name) {
  const SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (dim == R_NilValue)
    return {std::int64_t(XLENGTH(x)), 1, true, Rf_getAttrib(x, R_NamesSymbol), R_NilValue};
  if (XLENGTH(dim) != 2)
    throw failure(function + ": " + name + " has " + std::to_string(XLENGTH(dim)) +
                  " dimensions; a matrix has at most 2");
  const SEXP names = Rf_getAttrib(x, R_DimNamesSymbol);
  // The dimnames, where present, are a list of two, and either entry may itself be R_NilValue when
  // only rows or only columns are named.
  return {INTEGER(dim)[0], INTEGER(dim)[1], false,
          names == R_NilValue ? R_NilValue : VECTOR_ELT(names, 0),
          names == R_NilValue ? R_NilValue : VECTOR_ELT(names, 1)};
}

// ------------------------------------------------------------ factors

// The UTF-8 bytes of every value of a character vector (null for NA).
struct text_value {
  const char *bytes;
  int size;
};

std::vector<text_value> utf8_values(SEXP x) {
  const auto n = std::size_t(XLENGTH(x));
  std::vector<text_value> values(n);
  // R raises an error with a long jump, which runs no C++ destructors, so the vector is allocated
  // beforehand and the lambda only writes through a plain pointer.
  text_value *out = values.data();
  r_protected([&] { // a translation may ask R for memory, or fail
    for (std::size_t i = 0; i < n; ++i) {
      const SEXP s = STRING_ELT(x, R_xlen_t(i));
      if (s == NA_STRING) {
        out[i] = {nullptr, 0};
        continue;
      }
      const char *utf8 = Rf_translateCharUTF8(s);
      // When no translation was needed the result is the string's own storage and its length is
      // known; otherwise the bytes are counted. Translated bytes lie in R's transient memory, so
      // they must be copied out, as text_argument does, before R reclaims it.
      out[i] = {utf8, utf8 == CHAR(s) ? LENGTH(s) : int(std::strlen(utf8))};
    }
    return R_NilValue;
  });
  return values;
}

// Takes two passes: the first finds the widest value and whether one is NA, the second copies each
// into a cell of fixed width. For "a", "abc" and NA the width is 3 + 1 = 4, and the cells are 01
// 61 00 00, 01 61 62 63 and 00 00 00 00.
argument text_argument(SEXP x, std::int64_t rows, const std::string &function,
                       const std::string &name) {
  const std::vector<text_value> values = utf8_values(x);
  std::size_t widest = 0;
  bool missing = false;
  for (const text_value &v : values) {
    widest = std::max(widest, std::size_t(v.size));
    missing = missing || v.bytes == nullptr;
  }
  const std::size_t lead = missing ? 1 : 0;
  // At least one byte is kept for the value, so a vector holding only "" or nothing at all still
  // has a width above zero.
  const std::size_t width = std::max<std::size_t>(widest, 1) + lead;
  // The division tests whether size * width would overflow without computing it; the test for
  // empty comes first to avoid dividing by zero.
  if (width > std::size_t(most_per_dimension) ||
      (!values.empty() && width > std::numeric_limits<std::size_t>::max() / values.size()))
    throw failure(function + ": " + name + ": its values are too long");
  argument arg;
  arg.bytes = std::make_unique<unsigned char[]>(values.size() * width + 1); // zeros: the padding
  unsigned char *out = arg.bytes.get();
  for (const text_value &v : values) {
    if (lead)
      out[0] = v.bytes == nullptr ? 0 : 1;
    if (v.bytes != nullptr)
      std::memcpy(out + lead, v.bytes, std::size_t(v.size));
    out += width;
  }
  arg.record = layer::matrix::over(character_code, std::int32_t(rows), 1, std::int32_t(width),
                                   nullptr, arg.bytes.get());
  return arg;
}

// Writes the highest byte first, so comparing bytes gives the order of the numbers: with Width 2,
// 300 (0x012C) becomes 01 2C and sorts after 255, 00 FF.
template <std::size_t Width> void put_key(std::uint32_t key, unsigned char *out) {
  for (std::size_t b = 0; b < Width; ++b)
    out[b] = static_cast<unsigned char>(key >> (8 * (Width - 1 - b)));
}

// A factor's codes (1 to `levels`, NA) as keys, then each level's key.
// Gives whether a code was NA; the lowest and highest code held.
template <std::size_t Width>
void factor_keys(const int *codes, std::size_t n, std::size_t levels, unsigned char *out,
                 bool &missing, int &lowest, int &highest) {
  // These starting values pass the caller's range check when every code is NA or there are none.
  // Since low starts at 1, it moves only for a code below 1.
  int low = 1, high = 0;
  bool absent = false;
  for (std::size_t i = 0; i < n; ++i) {
    const int code = codes[i];
    if (code == NA_INTEGER) {
      absent = true;
      put_key<Width>(0, out + i * Width);
      continue;
    }
    low = std::min(low, code);
    high = std::max(high, code);
    put_key<Width>(std::uint32_t(code), out + i * Width);
  }
  // Level keys follow the n values, so level l + 1 lies in row n + l.
  for (std::size_t l = 0; l < levels; ++l)
    put_key<Width>(std::uint32_t(l + 1), out + (n + l) * Width);
  missing = absent;
  lowest = low;
  highest = high;
}

// The record has more rows than the factor: one for each value, then one for each level. With
// levels a, b, c and codes 2, NA, 1 the bytes are 02 00 01, then 01 02 03, in 6 rows of width 1.
argument codes_argument(SEXP f, std::int64_t rows, const std::string &function,
                        const std::string &name, bool &missing) {
  const SEXP level_names = Rf_getAttrib(f, R_LevelsSymbol);
  const auto levels = std::size_t(level_names == R_NilValue ? 0 : XLENGTH(level_names));
  const auto n = std::size_t(rows);
  if (n + levels > std::size_t(most_per_dimension))
    throw failure(function + ": " + name + " has " + std::to_string(n) + " values and " +
                  std::to_string(levels) + " levels, more than " +
                  std::to_string(most_per_dimension) + " together");
  // Keys run from 0 for NA up to the number of levels, so 255 levels still fit one byte, 256 take
  // two and 65536 take four.
  const std::size_t width = levels < 0x100 ? 1 : levels < 0x10000 ? 2 : 4;
  argument arg;
  arg.bytes = std::make_unique<unsigned char[]>((n + levels) * width + 1);
  const auto *codes = static_cast<const int *>(values_of(f));
  int lowest = 1, highest = 0;
  switch (width) {
  case 1:
    factor_keys<1>(codes, n, levels, arg.bytes.get(), missing, lowest, highest);
    break;
  case 2:
    factor_keys<2>(codes, n, levels, arg.bytes.get(), missing, lowest, highest);
    break;
  default:
    factor_keys<4>(codes, n, levels, arg.bytes.get(), missing, lowest, highest);
    break;
  }
  // Checked after encoding, which spares a second pass over the codes. A code too large for the
  // width was cut short in the buffer, but the throw discards the buffer before a record is made
  // from it.
  if (lowest < 1 || (highest > 0 && std::size_t(highest) > levels))
    throw failure(function + ": " + name + " holds code " +
                  std::to_string(lowest < 1 ? lowest : highest) + ", not one of its " +
                  std::to_string(levels) + " levels");
  arg.record = layer::matrix::over(character_code, std::int32_t(n + levels), 1, std::int32_t(width),
                                   nullptr, arg.bytes.get());
  return arg;
}

// Doubles are not copied: the record points at R's own vector and bytes stays null. Integers and
// logicals are converted into bytes, whose heap address stays the same when the argument is moved,
// so the record's pointer remains good.
argument doubles_argument(SEXP x, std::int64_t rows) {
  argument arg;
  const void *data = values_of(x);
  if (TYPEOF(x) != REALSXP) {
    arg.bytes = std::make_unique<unsigned char[]>(std::size_t(rows) * sizeof(double) + 1);
    auto *out = reinterpret_cast<double *>(arg.bytes.get());
    copy_rows({data, TYPEOF(x)}, 0, std::size_t(rows), out, 1);
    data = out;
  }
  arg.record = layer::matrix::over(numeric_code, std::int32_t(rows), 1, 8, nullptr, data);
  return arg;
}

} // namespace

// Writes only every stride-th element: with stride 3 the values go to out[0], out[3], out[6],
// leaving the places between for other columns. The caller must keep first + count within the
// column, as no length is checked here.
void copy_rows(const column &c, std::size_t first, std::size_t count, double *out,
               std::size_t stride) {
  if (c.type == REALSXP) {
    const double *from = static_cast<const double *>(c.data) + first;
    for (std::size_t i = 0; i < count; ++i)
      out[i * stride] = from[i];
    return;
  }
  // Logicals are stored as ints too, with the same value for NA, so one loop serves both types.
  const int *from = static_cast<const int *>(c.data) + first;
  for (std::size_t i = 0; i < count; ++i)
    out[i * stride] = from[i] == NA_INTEGER ? NA_REAL : double(from[i]);
}

// Text and factors do not throw here but set view.character, and the caller must look at it before
// using the values.
numbers_view read_numbers(SEXP x, const std::string &function, const std::string &name) {
  numbers_view view;
  if (is_data_frame(x)) {
    const auto [row_names, rows] = frame_rows(x);
    view.rows = rows;
    view.cols = XLENGTH(x);
    view.frame = true;
    view.row_names = row_names;
    view.col_names = Rf_getAttrib(x, R_NamesSymbol);
    for (R_xlen_t j = 0; j < XLENGTH(x); ++j) {
      const SEXP col = VECTOR_ELT(x, j);
      if (TYPEOF(col) == STRSXP || Rf_isFactor(col)) {
        // The column is skipped, not stored, so columns no longer matches cols: a frame of number,
        // text, number has cols 3 but 2 entries, and at(j) must not be called on such a view.
        view.character = true;
        continue;
      }
      if (!is_numbers(col) || Rf_inherits(col, "integer64"))
        refuse(function, "column " + std::to_string(j + 1) + " of " + name, col, numbers_taken);
      view.columns.push_back({values_of(col), TYPEOF(col)});
    }
    check_size(function, name, view.rows, view.cols);
    return view;
  }
  if (TYPEOF(x) == STRSXP || Rf_isFactor(x)) {
    const shape s = shape_of(x, function, name);
    check_size(function, name, s.rows, s.cols);
    view.rows = s.rows;
    view.cols = s.cols;
    view.character = true;
    // The shape is filled in, but values keeps its null data pointer.
    return view;
  }
  if (!is_numbers(x) || Rf_inherits(x, "integer64"))
    refuse(function, name, x, numbers_taken);
  const shape s = shape_of(x, function, name);
  check_size(function, name, s.rows, s.cols);
  view.rows = s.rows;
  view.cols = s.cols;
  view.vector = s.vector;
  view.row_names = s.row_names;
  view.col_names = s.col_names;
  view.values = {values_of(x), TYPEOF(x)};
  return view;
}

factor_view read_factor(SEXP v, const std::string &function, const std::string &name) {
  factor_view view;
  SEXP x = v;
  if (is_data_frame(v)) {
    const auto [row_names, rows] = frame_rows(v);
    view.rows = rows;
    view.cols = XLENGTH(v);
    view.row_names = row_names;
    check_size(function, name, view.rows, view.cols);
    // The view leaves here with its shape alone: what is still numbers and values is R_NilValue,
    // which factor_argument never reads when cols is not 1.
    if (view.cols != 1)
      return view; // refused by the module
    x = VECTOR_ELT(v, 0);
  }
  if (Rf_isFactor(x))
    view.what = factor_view::kind::factor;
  else if (TYPEOF(x) == STRSXP)
    view.what = factor_view::kind::text;
  else if (!is_numbers(x) || Rf_inherits(x, "integer64"))
    refuse(function, name, x, factors_taken);
  view.values = x;
  // Only a value that was not a data frame still needs its shape; for a frame, rows, cols and row
  // names were set above from the frame itself.
  if (x == v) {
    const shape s = shape_of(x, function, name);
    check_size(function, name, s.rows, s.cols);
    view.rows = s.rows;
    view.cols = s.cols;
    view.row_names = s.row_names;
  }
  return view;
}

argument factor_argument(const factor_view &v, const std::string &function, const std::string &name,
                         bool &missing) {
  // Only codes_argument sets this afterwards, so an NA among text or numbers is not reported
  // through it and shows only in the encoded values.
  missing = false;
  using enum factor_view::kind;
  if (v.cols != 1) {
    argument arg;
    arg.record =
        layer::matrix::over(v.what == numbers ? numeric_code : character_code, std::int32_t(v.rows),
                            std::int32_t(v.cols), 8, nullptr, nullptr);
    return arg;
  }
  switch (v.what) {
  case factor:
    return codes_argument(v.values, v.rows, function, name, missing);
  case text:
    return text_argument(v.values, v.rows, function, name);
  default:
    return doubles_argument(v.values, v.rows);
  }
}

} // namespace hosts::r
