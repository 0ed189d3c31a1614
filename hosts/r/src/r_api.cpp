#include "r_api.h"

namespace hosts::r {

namespace {

SEXP failure_function = R_NilValue; // kept from the collector once set

} // namespace

SEXP unwind_token() {
  static const SEXP token = [] {
    const SEXP made = R_MakeUnwindCont();
    R_PreserveObject(made);
    return made;
  }();
  return token;
}

std::string &pending_failure() {
  static std::string *const text = [] {
    auto *made = new std::string;
    made->reserve(4096); // a message is written into it without allocating
    return made;
  }();
  return *text;
}

void set_failure_function(SEXP fail) {
  if (failure_function != R_NilValue)
    R_ReleaseObject(failure_function);
  R_PreserveObject(fail);
  failure_function = fail;
}

void raise_failure() {
  std::string &text = pending_failure();
  const SEXP message =
      Rf_protect(Rf_ScalarString(Rf_mkCharLenCE(text.data(), int(text.size()), CE_UTF8)));
  text.clear();
  // fail(message) in the package's namespace: a traceback shows the
  // package's function, then fail.
  const SEXP call = Rf_protect(Rf_lang2(Rf_install("fail"), message));
  Rf_eval(call, CLOENV(failure_function)); // signals the condition: R jumps from here
  Rf_error("%s", "zolides: the failure was not raised");
}

} // namespace hosts::r
