#include "names.h"

#include <cstdio>
#include <cstring>

namespace hosts::r {

namespace {

SEXP missing_name() { return Rf_mkChar("NA"); }

// A string in UTF-8, as the module compared it.
SEXP utf8(SEXP s) {
  const char *text = Rf_translateCharUTF8(s);
  return text == CHAR(s) ? s : Rf_mkCharCE(text, CE_UTF8);
}

// `prefix` followed by `name`, in UTF-8.
SEXP prefixed(const char *prefix, std::size_t prefix_size, SEXP name) {
  const char *text = Rf_translateCharUTF8(name);
  const std::size_t size = std::strlen(text);
  char *joined = R_alloc(prefix_size + size + 1, 1);
  std::memcpy(joined, prefix, prefix_size);
  std::memcpy(joined + prefix_size, text, size);
  return Rf_mkCharLenCE(joined, int(prefix_size + size), CE_UTF8);
}

void add_prefix(SEXP names, SEXP prefix) {
  const char *head = Rf_translateCharUTF8(STRING_ELT(prefix, 0));
  const std::size_t size = std::strlen(head);
  if (size == 0)
    return;
  for (R_xlen_t j = 0; j < XLENGTH(names); ++j)
    SET_STRING_ELT(names, j, prefixed(head, size, STRING_ELT(names, j)));
}

// Distinct doubles whose 15 digits are the same: with 17, they differ. The
// levels ascend, so such names are next to each other.
void tell_apart(SEXP names, SEXP levels) {
  const R_xlen_t n = XLENGTH(names);
  for (R_xlen_t j = 0, end = 1; j < n; j = end++) {
    while (end < n && STRING_ELT(names, end) == STRING_ELT(names, j))
      ++end;
    for (R_xlen_t k = j; end - j > 1 && k < end; ++k) {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", REAL(levels)[k]);
      SET_STRING_ELT(names, k, Rf_mkChar(text));
    }
  }
}

} // namespace

SEXP level_names(SEXP values, bool factor, bool missing, const int *at, std::size_t count,
                 SEXP prefix) {
  SEXP names;
  if (factor) {
    const SEXP levels = Rf_getAttrib(values, R_LevelsSymbol);
    names = Rf_protect(Rf_allocVector(STRSXP, R_xlen_t(count)));
    const std::size_t first = missing ? 1 : 0;
    for (std::size_t j = 0; j < count; ++j) {
      const SEXP level = j < first ? NA_STRING : STRING_ELT(levels, R_xlen_t(j - first));
      SET_STRING_ELT(names, R_xlen_t(j), level == NA_STRING ? missing_name() : level);
    }
  } else if (TYPEOF(values) == STRSXP) {
    names = Rf_protect(Rf_allocVector(STRSXP, R_xlen_t(count)));
    for (std::size_t j = 0; j < count; ++j) {
      const SEXP level = STRING_ELT(values, at[j]);
      SET_STRING_ELT(names, R_xlen_t(j), level == NA_STRING ? missing_name() : utf8(level));
    }
  } else {
    const SEXP levels = Rf_protect(Rf_allocVector(TYPEOF(values), R_xlen_t(count)));
    for (std::size_t j = 0; j < count; ++j) {
      if (TYPEOF(values) == REALSXP)
        REAL(levels)[j] = REAL(values)[at[j]];
      else
        INTEGER(levels)[j] = INTEGER(values)[at[j]]; // integers and logicals
    }
    names = Rf_protect(Rf_coerceVector(levels, STRSXP));
    for (std::size_t j = 0; j < count; ++j) // NA, and NaN, which R writes as "NaN"
      if (STRING_ELT(names, R_xlen_t(j)) == NA_STRING ||
          (TYPEOF(levels) == REALSXP && ISNAN(REAL(levels)[j])))
        SET_STRING_ELT(names, R_xlen_t(j), missing_name());
    if (TYPEOF(values) == REALSXP)
      tell_apart(names, levels);
  }
  add_prefix(names, prefix);
  Rf_unprotect(factor || TYPEOF(values) == STRSXP ? 1 : 2);
  return names;
}

SEXP column_names(SEXP names, std::size_t count, bool vector, SEXP expression) {
  if (TYPEOF(names) == STRSXP && std::size_t(XLENGTH(names)) == count)
    return names;
  const SEXP made = Rf_protect(Rf_allocVector(STRSXP, R_xlen_t(count)));
  const bool named = TYPEOF(expression) == SYMSXP;
  const char *stem = named ? CHAR(PRINTNAME(expression)) : "";
  for (std::size_t j = 0; j < count; ++j) {
    if (named && vector) {
      SET_STRING_ELT(made, R_xlen_t(j), PRINTNAME(expression));
      continue;
    }
    const std::size_t size = std::strlen(stem) + 24;
    char *text = R_alloc(size, 1);
    std::snprintf(text, size, "%s%zu", stem, j + 1);
    SET_STRING_ELT(made, R_xlen_t(j), Rf_mkCharCE(text, CE_UTF8));
  }
  Rf_unprotect(1);
  return made;
}

SEXP interaction_names(SEXP a, SEXP b) {
  const R_xlen_t p = XLENGTH(a), q = XLENGTH(b);
  const SEXP names = Rf_protect(Rf_allocVector(STRSXP, p * q));
  for (R_xlen_t j = 0; j < p; ++j) {
    const char *left = Rf_translateCharUTF8(STRING_ELT(a, j));
    const std::size_t left_size = std::strlen(left);
    for (R_xlen_t k = 0; k < q; ++k) {
      const char *right = Rf_translateCharUTF8(STRING_ELT(b, k));
      const std::size_t right_size = std::strlen(right);
      char *joined = R_alloc(left_size + right_size + 2, 1);
      std::memcpy(joined, left, left_size);
      joined[left_size] = ':';
      std::memcpy(joined + left_size + 1, right, right_size);
      SET_STRING_ELT(names, j * q + k,
                     Rf_mkCharLenCE(joined, int(left_size + right_size + 1), CE_UTF8));
    }
  }
  Rf_unprotect(1);
  return names;
}

SEXP row_names(SEXP names) {
  if (names == R_NilValue || TYPEOF(names) == STRSXP)
    return names;
  return Rf_coerceVector(names, STRSXP);
}

void set_dimnames(SEXP x, SEXP rows, SEXP cols) {
  if (rows == R_NilValue && cols == R_NilValue)
    return;
  Rf_protect(rows);
  Rf_protect(cols);
  const SEXP both = Rf_protect(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(both, 0, rows);
  SET_VECTOR_ELT(both, 1, cols);
  Rf_setAttrib(x, R_DimNamesSymbol, both);
  Rf_unprotect(3);
}

} // namespace hosts::r
