// The zolides package's host: it loads zolides.so through its one export,
// as every host does, serves the module's calls with the lean host, and
// hands R's vectors in and R matrices out. The package's R functions
// (R/zolides.R) call the entry points at the end of this file.
//
// The functions are the catalog's rows (hosts/catalog/functions.hpp), and
// a failing call says the catalog's words for its status.
//
// How each function meets R's matrices, which R keeps by columns while the
// module reads and writes by rows:
//   - design, designf: v is one column, the same both ways; the module's
//     result is laid out by columns (layout.hpp);
//   - hdir: the rows are independent, so the module is called on blocks of
//     rows that fit in a core's cache, each laid out by rows from R's
//     columns and its result laid out by columns into the one R result,
//     which is read and written once;
//   - block: R's storage of a matrix by columns is the storage by rows of
//     its transpose, and the block-diagonal matrix of the transposes is the
//     transpose of the block-diagonal matrix. So the module is handed each
//     matrix where it lies, as its transpose, and its result is the R
//     result's storage as it is.
#include "arguments.h"
#include "layout.h"
#include "names.h"
#include "r_api.h"
#include "sparse.h"

#include "hosts/catalog/functions.hpp"
#include "hosts/catalog/hosted_module.hpp"
#include "hosts/catalog/status_text.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/levels.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/layer/wording.hpp"

#include <R_ext/Rdynload.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace hosts::r {
namespace {

using layer::abi::RC_NO_MEMORY;
using layer::abi::RC_OK;

using host_state = catalog::hosted_module;

host_state *state = nullptr; // made by load, kept until the package is unloaded

// The row of a catalog function, by its name in the module's table.
std::size_t row_of(std::string_view name) {
  return std::size_t(catalog::find_function(name) - catalog::functions().data());
}

// The function's name in R: "design".
std::string r_name(std::size_t function) {
  std::string name(catalog::functions()[function].name);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return name;
}

host_state &loaded() {
  if (state == nullptr)
    throw failure("zolides: the module is not loaded");
  return *state;
}

layer::lean_result call(std::size_t function, std::span<layer::matrix *const> args) {
  return loaded().host.call(*loaded().functions[function], args);
}

// A status's failure, in the words every host we build says of it, for
// the arguments as R has them.
[[noreturn]] void fail_status(std::size_t function, std::int32_t status,
                              std::span<layer::matrix *const> args) {
  throw failure(r_name(function) + ": " +
                catalog::status_reason(*loaded().functions[function], status, args));
}

// A record of a matrix's shape and kind only: for calls that the module
// refuses before it reads a value, and for the words of a failure.
layer::matrix shape_record(const numbers_view &v, std::int64_t rows, std::int64_t cols) {
  return layer::matrix::over(v.character ? layer::character_code : layer::numeric_code,
                             std::int32_t(rows), std::int32_t(cols), 8, nullptr, nullptr);
}

void check_prefix(SEXP prefix, const std::string &function) {
  if (TYPEOF(prefix) != STRSXP || XLENGTH(prefix) != 1 || STRING_ELT(prefix, 0) == NA_STRING)
    throw failure(function + ": prefix must be one character string, not " +
                  (TYPEOF(prefix) == STRSXP ? std::to_string(XLENGTH(prefix)) + " of them"
                                            : std::string(Rf_type2char(SEXPTYPE(TYPEOF(prefix))))));
}

bool check_flag(SEXP flag, const std::string &function, const char *name) {
  if (TYPEOF(flag) != LGLSXP || XLENGTH(flag) != 1 || LOGICAL(flag)[0] == NA_LOGICAL)
    throw failure(function + ": " + name + " must be TRUE or FALSE");
  return LOGICAL(flag)[0] != 0;
}

// For each column of a design matrix, the first of its `n` rows holding 1
// in it: the row whose value is the column's level. A row has at most one
// 1 (designf's rows of the last level have none).
std::vector<int> first_ones(const layer::lean_result &r, std::size_t n) {
  const auto cols = std::size_t(r.cols);
  std::vector<int> first(cols, -1);
  std::size_t found = 0;
  for (std::size_t i = 0; i < n && found < cols; ++i) {
    const double *row = r.data + i * cols;
    const double *one = std::find(row, row + cols, 1.0);
    if (one != row + cols && first[std::size_t(one - row)] < 0) {
      first[std::size_t(one - row)] = int(i);
      ++found;
    }
  }
  return first;
}

// ------------------------------------------------------------ the calls

// design or designf with sparse = TRUE: the levels and each row's code
// from the host layer, in the module's order, as a dgCMatrix.
SEXP sparse_call(std::size_t function, const factor_view &view, argument &arg, bool missing,
                 SEXP prefix, kept &keep) {
  const std::string name = r_name(function);
  // A failure says the rows of v, not those of the record, which holds a
  // factor's levels after them.
  layer::matrix as_given = layer::matrix::over(arg.record->type_code(), std::int32_t(view.rows),
                                               std::int32_t(view.cols), 8, nullptr, nullptr);
  layer::matrix *const list[] = {&as_given};
  const layer::levels_result found = layer::levels_of(*arg.record);
  if (found.status != RC_OK)
    fail_status(function, found.status, list);
  const bool full_rank = function == row_of("DESIGNF");
  const std::size_t levels = found.levels.first.size();
  const std::size_t k = full_rank && levels > 0 ? levels - 1 : levels;
  const bool factor = view.what == factor_view::kind::factor;
  const SEXP cols = keep(r_protected([&] {
    return level_names(view.values, factor, missing, found.levels.first.data(), k, prefix);
  }));
  const SEXP rows = keep(r_protected([&] { return row_names(view.row_names); }));
  const SEXP out = sparse_design(found.levels.codes.data(), std::size_t(view.rows), levels,
                                 full_rank, rows, cols, keep, name);
  if (out == R_NilValue)
    fail_status(function, RC_NO_MEMORY, list);
  return out;
}

SEXP design_call(std::size_t function, SEXP v, SEXP prefix, SEXP sparse, kept &keep) {
  const std::string name = r_name(function);
  check_prefix(prefix, name);
  const bool as_sparse = check_flag(sparse, name, "sparse");
  const factor_view view = read_factor(v, name, "v");
  bool missing = false;
  argument arg = factor_argument(view, name, "v", missing);
  if (as_sparse)
    return sparse_call(function, view, arg, missing, prefix, keep);
  layer::matrix *const list[] = {&*arg.record};
  const layer::lean_result result = call(function, list);
  if (result.status != RC_OK)
    fail_status(function, result.status, list);
  const auto n = std::size_t(view.rows);
  const std::size_t k = result.has_result() ? std::size_t(result.cols) : 0;
  const bool factor = view.what == factor_view::kind::factor;
  const std::vector<int> at = factor || k == 0 ? std::vector<int>() : first_ones(result, n);
  const SEXP out = keep(new_matrix(std::int64_t(n), std::int64_t(k)));
  if (out == R_NilValue)
    fail_status(function, RC_NO_MEMORY, list);
  if (n > 0 && k > 0)
    lay_out(result.data, n, k, REAL(out), n);
  r_protected([&] {
    const SEXP cols = Rf_protect(level_names(view.values, factor, missing, at.data(), k, prefix));
    set_dimnames(out, Rf_protect(row_names(view.row_names)), cols);
    Rf_unprotect(2);
    return R_NilValue;
  });
  return out;
}

// The rows of a block of rows laid out by rows: where they lie (a column
// of doubles) or packed into `buffer`.
const double *rows_of(const numbers_view &v, std::size_t first, std::size_t count,
                      std::vector<double> &buffer) {
  const auto cols = std::size_t(v.cols);
  if (cols == 1 && v.at(0).type == REALSXP)
    return static_cast<const double *>(v.at(0).data) + first;
  buffer.resize(count * cols);
  for (std::size_t j = 0; j < cols; ++j)
    copy_rows(v.at(j), first, count, buffer.data() + j, cols);
  return buffer.data();
}

// Doubles of a block of rows of hdir, its arguments and result: about as
// many as a core's cache holds.
constexpr std::size_t rows_block_doubles = std::size_t(1) << 16;

SEXP hdir_call(SEXP a, SEXP b, SEXP a_expression, SEXP b_expression, kept &keep) {
  const std::size_t function = row_of("HDIR");
  const std::string name = r_name(function);
  const numbers_view x = read_numbers(a, name, "a"), y = read_numbers(b, name, "b");
  layer::matrix whole_a = shape_record(x, x.rows, x.cols),
                whole_b = shape_record(y, y.rows, y.cols);
  layer::matrix *const whole[] = {&whole_a, &whole_b};
  const auto n = std::size_t(x.rows), p = std::size_t(x.cols), q = std::size_t(y.cols);
  const std::size_t width = p * q;
  const std::size_t block_rows =
      std::max<std::size_t>(8, rows_block_doubles / (width + p + q + 1) / 8 * 8);
  if (x.rows != y.rows || x.character || y.character || n > block_rows ||
      width > std::size_t(layer::most_per_dimension)) {
    // Asked of the module before the result is made: with the arguments'
    // shapes where their rows differ, else without rows. Either way it
    // answers from the shapes and kinds alone, before it reads a value.
    layer::matrix none_a = shape_record(x, 0, x.cols), none_b = shape_record(y, 0, y.cols);
    layer::matrix *const none[] = {&none_a, &none_b};
    const layer::lean_result refused = call(function, x.rows != y.rows ? whole : none);
    if (refused.status != RC_OK)
      fail_status(function, refused.status, whole);
  }
  const SEXP out = keep(new_matrix(std::int64_t(n), std::int64_t(width)));
  if (out == R_NilValue)
    fail_status(function, RC_NO_MEMORY, whole);
  std::vector<double> a_rows, b_rows;
  for (std::size_t first = 0; first < n || (n == 0 && first == 0); first += block_rows) {
    const std::size_t count = std::min(block_rows, n - first);
    layer::matrix part_a =
        layer::matrix::over(layer::numeric_code, std::int32_t(count), std::int32_t(p), 8, nullptr,
                            rows_of(x, first, count, a_rows));
    layer::matrix part_b =
        layer::matrix::over(layer::numeric_code, std::int32_t(count), std::int32_t(q), 8, nullptr,
                            rows_of(y, first, count, b_rows));
    layer::matrix *const part[] = {&part_a, &part_b};
    const layer::lean_result result = call(function, part);
    if (result.status != RC_OK)
      fail_status(function, result.status, count == n ? part : whole);
    if (count > 0 && width > 0)
      lay_out(result.data, count, width, REAL(out) + first, n);
    if (n == 0)
      break;
  }
  r_protected([&] {
    const SEXP a_names = Rf_protect(column_names(x.col_names, p, x.vector, a_expression));
    const SEXP b_names = Rf_protect(column_names(y.col_names, q, y.vector, b_expression));
    const SEXP cols = Rf_protect(interaction_names(a_names, b_names));
    set_dimnames(out, Rf_protect(row_names(x.row_names != R_NilValue ? x.row_names : y.row_names)),
                 cols);
    Rf_unprotect(4);
    return R_NilValue;
  });
  return out;
}

// The count of arguments held to the function's table row: "block takes
// 1 to 15 arguments, not 16".
void check_count(std::size_t function, std::size_t count) {
  const layer::function_info &f = *loaded().functions[function];
  if (count >= std::size_t(f.min_args) && count <= std::size_t(f.max_args))
    return;
  throw failure(
      layer::takes_arguments(r_name(function), f.min_args, f.max_args, std::int64_t(count)));
}

SEXP block_call(SEXP blocks, kept &keep) {
  const std::size_t function = row_of("BLOCK");
  const std::string name = r_name(function);
  const auto count = std::size_t(XLENGTH(blocks));
  check_count(function, count);
  std::vector<numbers_view> views;
  std::vector<layer::matrix> transposed, as_given; // the module's records; R's shapes, for words
  std::vector<std::vector<double>> converted;
  std::int64_t rows = 0, cols = 0;
  for (std::size_t i = 0; i < count; ++i) {
    views.push_back(
        read_numbers(VECTOR_ELT(blocks, R_xlen_t(i)), name, "argument " + std::to_string(i + 1)));
    const numbers_view &v = views.back();
    as_given.push_back(shape_record(v, v.rows, v.cols));
    // No values where there are none, or where the module refuses the
    // matrix before it reads them (character ones).
    const void *data = nullptr;
    if (!v.character && v.rows * v.cols > 0 && !v.frame && v.values.type == REALSXP) {
      data = v.values.data; // by columns, where R keeps them
    } else if (!v.character && v.rows * v.cols > 0) {
      std::vector<double> &by_columns = converted.emplace_back(std::size_t(v.rows * v.cols));
      for (std::size_t j = 0; j < std::size_t(v.cols); ++j)
        copy_rows(v.at(j), 0, std::size_t(v.rows), by_columns.data() + j * std::size_t(v.rows), 1);
      data = by_columns.data();
    }
    transposed.push_back(
        layer::matrix::over(v.character ? layer::character_code : layer::numeric_code,
                            std::int32_t(v.cols), std::int32_t(v.rows), 8, nullptr, data));
    rows += v.rows;
    cols += v.cols;
  }
  std::vector<layer::matrix *> module_args, word_args;
  for (std::size_t i = 0; i < count; ++i) {
    module_args.push_back(&transposed[i]);
    word_args.push_back(&as_given[i]);
  }
  const layer::lean_result result = call(function, module_args);
  if (result.status != RC_OK)
    fail_status(function, result.status, word_args);
  const SEXP out = keep(new_matrix(rows, cols));
  if (out == R_NilValue)
    fail_status(function, RC_NO_MEMORY, word_args);
  if (rows > 0 && cols > 0)
    std::memcpy(REAL(out), result.data, std::size_t(rows * cols) * sizeof(double));
  return out;
}

std::string release() {
  return std::string(layer::unpadded(loaded().module.field(layer::abi::image_release, 6)));
}

} // namespace
} // namespace hosts::r

// ------------------------------------------------------- entry points

using hosts::r::entry;
using hosts::r::kept;

// R's table holds every entry point as one function type; through void
// (*)(), the type every function pointer converts to and back from.
template <class Function> static DL_FUNC as_entry(Function *f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

extern "C" {

static SEXP zolides_load(SEXP path, SEXP fail) {
  return entry([&](kept &) {
    hosts::r::set_failure_function(fail);
    if (hosts::r::state != nullptr)
      return R_NilValue;
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1)
      throw hosts::r::failure("zolides: the module's path must be one character string");
    try {
      hosts::r::state = new hosts::r::host_state(Rf_translateCharUTF8(STRING_ELT(path, 0)));
    } catch (const hosts::layer::load_error &e) {
      throw hosts::r::failure(std::string("zolides: ") + e.what());
    }
    return R_NilValue;
  });
}

static SEXP zolides_unload() {
  return entry([&](kept &) {
    delete hosts::r::state;
    hosts::r::state = nullptr;
    return R_NilValue;
  });
}

static SEXP zolides_release() {
  return entry([&](kept &keep) {
    const std::string text = hosts::r::release();
    return hosts::r::r_protected([&] {
      return keep(Rf_ScalarString(Rf_mkCharLenCE(text.data(), int(text.size()), CE_UTF8)));
    });
  });
}

static SEXP zolides_design(SEXP v, SEXP prefix, SEXP sparse) {
  return entry([&](kept &keep) {
    return hosts::r::design_call(hosts::r::row_of("DESIGN"), v, prefix, sparse, keep);
  });
}

static SEXP zolides_designf(SEXP v, SEXP prefix, SEXP sparse) {
  return entry([&](kept &keep) {
    return hosts::r::design_call(hosts::r::row_of("DESIGNF"), v, prefix, sparse, keep);
  });
}

static SEXP zolides_hdir(SEXP a, SEXP b, SEXP a_expression, SEXP b_expression) {
  return entry(
      [&](kept &keep) { return hosts::r::hdir_call(a, b, a_expression, b_expression, keep); });
}

static SEXP zolides_block(SEXP blocks) {
  return entry([&](kept &keep) { return hosts::r::block_call(blocks, keep); });
}

void R_init_zolides(DllInfo *dll) {
  static const R_CallMethodDef calls[] = {
      {"load", as_entry(&zolides_load), 2},       {"unload", as_entry(&zolides_unload), 0},
      {"release", as_entry(&zolides_release), 0}, {"design", as_entry(&zolides_design), 3},
      {"designf", as_entry(&zolides_designf), 3}, {"hdir", as_entry(&zolides_hdir), 4},
      {"block", as_entry(&zolides_block), 1},     {nullptr, nullptr, 0},
  };
  R_registerRoutines(dll, nullptr, calls, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}

} // extern "C"
