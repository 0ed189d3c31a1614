/*
 * Puts a status into words by looking again at the arguments of the call that returned it.
 * status_reason picks a helper by the function's upper-case name, and the helper finds the type or
 * shape that explains the status. A helper that finds no match returns an empty string, and
 * general_reason then supplies words that need no argument. status_text adds the function's name
 * and the status number and name. The arguments are only read, so they must still be as they were
 * in the call.
 */
#include "tools/catalog/status_text.hpp"
#include "ourhost/abi.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace catalog {

namespace {

namespace abi = ourhost::abi;

// The largest 32-bit signed integer, which a double holds exactly. Dimensions are added and
// multiplied as doubles here, so a result beyond this limit can still be computed and shown.
constexpr double most_per_dimension = 2147483647.0;

// The singular is for exactly 1, so zero takes the plural: "0 rows".
std::string count(double n, const char *one, const char *many) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f %s", n, n == 1 ? one : many);
  return buf;
}

std::string whole(double n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", n);
  return buf;
}

// Called for matrices that are not numeric; a type other than character is shown by its code, as
// there is no word for it.
std::string kind(const ourhost::matrix &m) {
  if (m.type_code() == 'c')
    return "character";
  char buf[32];
  std::snprintf(buf, sizeof buf, "of type code 0x%02x", unsigned(m.type_code()));
  return buf;
}

// "2.0 GiB": the bytes of a rows x cols result of doubles.
std::string result_size(double rows, double cols) {
  const double bytes = rows * cols * 8.0;
  const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double v = bytes;
  std::size_t u = 0;
  // A 16384 x 16384 result has 2147483648 bytes; three divisions by 1024 leave 2.0 and reach GiB.
  // The second condition stops at the last unit, so larger sizes stay in EiB.
  while (v >= 1024.0 && u + 1 < std::size(units)) {
    v /= 1024.0;
    ++u;
  }
  char buf[64];
  // Plain bytes are a whole number and get no decimal place.
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return buf;
}

std::string no_storage(double rows, double cols) {
  return "the host has no storage for the " + whole(rows) + " x " + whole(cols) + " result (" +
         result_size(rows, cols) + ")";
}

std::string hdir_reason(std::int32_t status, const ourhost::matrix &a, const ourhost::matrix &b) {
  // As doubles the product cannot overflow: 65536 times 65536 columns gives 4294967296, which the
  // message can show.
  const double p = a.cols(), q = b.cols();
  switch (status) {
  case abi::RC_WRONG_TYPE:
    // A is looked at first, so A is the one named when neither is numeric.
    return a.type_code() != 'n' ? "A is " + kind(a) + ", not numeric"
                                : "B is " + kind(b) + ", not numeric";
  case abi::RC_NONCONFORM:
    return "A has " + count(a.rows(), "row", "rows") + ", B has " + whole(b.rows());
  case abi::RC_TOO_LARGE:
    return "A's " + count(p, "column", "columns") + " times B's " + whole(q) + " make " +
           count(p * q, "result column", "result columns") + ", more than 2147483647";
  case abi::RC_NO_MEMORY:
    return no_storage(a.rows(), p * q);
  default:
    return {};
  }
}

std::string design_reason(std::int32_t status, const ourhost::matrix &v) {
  switch (status) {
  case abi::RC_NONCONFORM:
    return "the argument is " + whole(v.rows()) + " x " + whole(v.cols()) +
           ", not a column vector: it must have exactly one column";
  case abi::RC_NO_MEMORY:
    // Only the rows are named: the number of result columns depends on how many distinct values v
    // has, which is not worked out here.
    return "the host has no storage for the result or for scratch (" +
           count(v.rows(), "row", "rows") + ")";
  default:
    return {};
  }
}

// BLOCK examines its arguments in order, each completely, and stops at the
// first that fails: the same walk finds which one it was.
std::string block_reason(std::int32_t status, std::span<ourhost::matrix *const> args) {
  // Totals of the arguments already passed; after the loop they are the dimensions of the result.
  double rows = 0, cols = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ourhost::matrix &m = *args[i];
    const std::string which = "argument " + std::to_string(i + 1);
    // If the walk meets such an argument but the status says something else, the two disagree, and
    // the empty string leaves the words to general_reason.
    if (m.type_code() != 'n')
      return status == abi::RC_WRONG_TYPE ? which + " is " + kind(m) + ", not numeric"
                                          : std::string();
    // Tested before adding, so the message can name the argument that crosses the limit:
    // 2147483647 rows and then 1 more give 2147483648.
    if (rows + m.rows() > most_per_dimension || cols + m.cols() > most_per_dimension) {
      if (status != abi::RC_TOO_LARGE)
        return {};
      // When both totals cross the limit at the same argument, the rows are reported.
      const bool by_rows = rows + m.rows() > most_per_dimension;
      return "the " + std::string(by_rows ? "rows" : "columns") + " of arguments 1 to " +
             std::to_string(i + 1) + " add up to " +
             whole(by_rows ? rows + m.rows() : cols + m.cols()) + ", more than 2147483647";
    }
    rows += m.rows();
    cols += m.cols();
  }
  // No argument explains a failure by itself at this point, so storage for the whole result is the
  // one reason left to give.
  return status == abi::RC_NO_MEMORY ? no_storage(rows, cols) : std::string();
}

// What a status means whatever the arguments.
std::string general_reason(const std::string &function, std::int32_t status) {
  switch (status) {
  case abi::RC_NO_MEMORY:
    return "the host has no storage for the result or for scratch";
  case abi::RC_NONCONFORM:
    return function == "HDIR"
               ? "the arguments have different numbers of rows"
               : "the argument is not a column vector: it must have exactly one column";
  case abi::RC_WRONG_TYPE:
    return "an argument is not numeric";
  case abi::RC_REFUSED:
    return "the host refused a numeric argument";
  case abi::RC_TOO_LARGE:
    return "a result dimension would exceed 2147483647";
  default:
    return "the module returned a status it does not document";
  }
}

std::string upper_name(const ourhost::function_info &f) {
  std::string name = f.name;
  // The lambda takes unsigned char because toupper is undefined for negative values, which a plain
  // char can hold.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return name;
}

} // namespace

std::string status_reason(const ourhost::function_info &f, std::int32_t status,
                          std::span<ourhost::matrix *const> args) {
  const std::string name = upper_name(f);
  std::string why;
  // The argument count is tested before args is indexed; a call with another count falls through
  // to the general words.
  if (name == "HDIR" && args.size() == 2)
    why = hdir_reason(status, *args[0], *args[1]);
  else if ((name == "DESIGN" || name == "DESIGNF") && args.size() == 1)
    why = design_reason(status, *args[0]);
  else if (name == "BLOCK")
    why = block_reason(status, args);
  // Guarantees that the caller gets some words, even for a status that is not listed.
  if (why.empty())
    why = general_reason(name, status);
  return why;
}

std::string status_text(const ourhost::function_info &f, std::int32_t status,
                        std::span<ourhost::matrix *const> args) {
  const char *status_name = abi::status_name(status);
  return upper_name(f) + ": " + status_reason(f, status, args) + " (status " +
         std::to_string(status) + ", " + (status_name != nullptr ? status_name : "unknown") + ")";
}

} // namespace catalog
