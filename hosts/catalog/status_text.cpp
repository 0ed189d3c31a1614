/*
 * Composes the message for a failed call. status_text puts the function's name before the words
 * from status_reason and the status number and name after them; status_reason prefers the catalog
 * row's own words and falls back on general_reason when they are empty.
 */
#include "hosts/catalog/status_text.hpp"
#include "hosts/catalog/functions.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"

namespace hosts::catalog {

namespace {

namespace abi = layer::abi;

// What a status means whatever the function and its arguments.
std::string general_reason(std::int32_t status) {
  switch (status) {
  case abi::RC_NO_MEMORY:
    return "the host has no storage for the result or for scratch";
  case abi::RC_NONCONFORM:
    // HDIR words this status itself for any argument count, so this text need not cover differing
    // rows.
    return "the argument is not a column vector: it must have exactly one column";
  case abi::RC_WRONG_TYPE:
    return "an argument is not numeric";
  case abi::RC_REFUSED:
    return "the host refused a numeric argument";
  case abi::RC_TOO_LARGE:
    return "a result dimension would exceed " + std::to_string(layer::most_per_dimension);
  // RC_OK has no case and would land here too, so ask only about failures.
  default:
    return "the module returned a status it does not document";
  }
}

std::string upper_name(const layer::function_info &f) {
  std::string name = f.name;
  for (char &c : name)
    c = layer::ascii_upper(c);
  return name;
}

} // namespace

std::string status_reason(const layer::function_info &f, std::int32_t status,
                          std::span<layer::matrix *const> args) {
  const function_entry *row = find_function(f.name);
  // A function outside the catalog has no row and gets the general words.
  std::string why = row != nullptr ? row->reason(status, args) : std::string();
  return why.empty() ? general_reason(status) : why;
}

std::string status_text(const layer::function_info &f, std::int32_t status,
                        std::span<layer::matrix *const> args) {
  // Null for an unnamed status, hence the test before it joins the string.
  const char *status_name = abi::status_name(status);
  return upper_name(f) + ": " + status_reason(f, status, args) + " (status " +
         std::to_string(status) + ", " + (status_name != nullptr ? status_name : "unknown") + ")";
}

} // namespace hosts::catalog
