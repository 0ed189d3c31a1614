// What a function of our hosts that can fail gives back: its value, or the
// reason it failed, in words for the person who asked ("no memory for a
// 1 x 100000000 value"). Every such function returns one; the caller heads
// the reason with what it knows ("read_csv: ", "line 1, column 5: ") and
// passes it on, or shows it.
//
//   outcome<layer::matrix> m = csv::read(path, options);
//   if (!m)
//     return failure{"read_csv: " + m.reason()};
//   use(*m);
//
// outcome<void> is a success or a reason. Exceptions stay at the boundaries
// that speak them: the loader's constructor (which the Python package and the
// suites use; zolhost loads through load_module), Python and R.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace hosts::layer {

// Why something failed; an outcome of any type is made from it.
struct failure {
  std::string reason;
};

template <typename T> class [[nodiscard]] outcome {
public:
  outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // From what makes a T (a matrix's record, nullopt for an optional).
  template <typename U>
  requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, failure> &&
           !std::is_same_v<std::remove_cvref_t<U>, outcome>) outcome(U &&value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  outcome(failure f) : state_(std::in_place_index<1>, std::move(f)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // The value, when ok().
  T &operator*() &noexcept { return *std::get_if<0>(&state_); }
  const T &operator*() const &noexcept { return *std::get_if<0>(&state_); }
  T &&operator*() &&noexcept { return std::move(*std::get_if<0>(&state_)); }
  T *operator->() noexcept { return std::get_if<0>(&state_); }
  const T *operator->() const noexcept { return std::get_if<0>(&state_); }

  // Why it failed, when it did.
  const std::string &reason() const noexcept { return std::get_if<1>(&state_)->reason; }

private:
  std::variant<T, failure> state_;
};

template <> class [[nodiscard]] outcome<void> {
public:
  outcome() = default; // success
  outcome(failure f) : reason_(std::move(f.reason)), failed_(true) {}

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }

  const std::string &reason() const noexcept { return reason_; }

private:
  std::string reason_;
  bool failed_ = false;
};

} // namespace hosts::layer
