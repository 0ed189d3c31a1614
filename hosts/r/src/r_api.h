// R's C interface as this host calls it.
//
// R reports an error by jumping out of the C function that called it (a
// longjmp), which would skip the destructors of every C++ frame in between.
// So each call into R that can fail (an allocation, a translation) runs in
// r_protected, which catches R's jump with R's unwind-protect protocol and
// throws r_jump in its place; the entry point (entry()) lets R go on with
// its jump once the C++ part of the call has unwound. The host's own
// failures are thrown as `failure` and raised by the entry point as a
// zolides_error condition, through the package's R function fail().
#pragma once

#define R_NO_REMAP
#define STRICT_R_HEADERS
#include <R.h>
#include <Rinternals.h>

#include <csetjmp>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace hosts::r {

// R jumped out of a call made in r_protected.
struct r_jump {};

// A failure of a call, in its words: "design: the argument is 3 x 2, ...".
struct failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The continuation R's unwind-protect protocol needs, made once and kept.
SEXP unwind_token();

// Runs `calls`, calls into R only (no C++ object of its own that needs
// destroying, nothing thrown), and returns its value; throws r_jump when R
// jumped out of it.
template <class Calls> SEXP r_protected(Calls &&calls) {
  using body = std::remove_reference_t<Calls>;
  std::jmp_buf back;
  if (setjmp(back) != 0)
    throw r_jump{};
  const SEXP value =
      R_UnwindProtect([](void *data) -> SEXP { return (*static_cast<body *>(data))(); }, &calls,
                      [](void *jump_back, Rboolean jumped) {
                        if (jumped)
                          std::longjmp(*static_cast<std::jmp_buf *>(jump_back),
                                       1); // back into our frame, then throw
                      },
                      &back, unwind_token());
  SETCAR(unwind_token(), R_NilValue); // the token held the value: let it go
  return value;
}

// What an entry point keeps protected from R's collector until it returns.
class kept {
public:
  SEXP operator()(SEXP x) {
    Rf_protect(x);
    ++count_;
    return x;
  }
  int count() const { return count_; }

private:
  int count_ = 0;
};

// Remembers the function that raises this host's failures (the package's
// fail(message)).
void set_failure_function(SEXP fail);

// The message of the failure an entry point is about to raise. It lives
// outside the entry point's frame, which R's jump leaves without destroying
// anything.
std::string &pending_failure();

// Raises the pending failure as a zolides_error from the package's
// function being called; never returns.
[[noreturn]] void raise_failure();

// The body of an entry point, `work(keep)`, with what it returned: its
// value (unprotected again), or its failure raised as a zolides_error, or
// R's jump taken on, once the C++ frames of `work` have unwound.
template <class Work> SEXP entry(Work &&work) noexcept {
  bool jumped = false, failed = false;
  SEXP value = R_NilValue;
  kept keep;
  try {
    value = work(keep);
  } catch (const r_jump &) {
    jumped = true;
  } catch (const std::bad_alloc &) {
    failed = true;
    pending_failure() = "zolides: the host has no memory for the call";
  } catch (const std::exception &e) {
    failed = true;
    pending_failure() = e.what();
  }
  if (jumped)
    R_ContinueUnwind(unwind_token());
  if (failed)
    raise_failure();
  Rf_unprotect(keep.count());
  return value;
}

} // namespace hosts::r
