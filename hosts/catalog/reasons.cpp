/*
 * Turns a failed call's status and arguments into words naming the shapes involved. hdir and
 * design choose the words by status alone, whereas block walks the arguments again to find the one
 * responsible. An empty string leaves the wording to the caller. Dimensions are combined in 64
 * bits or in double, because the sizes described may be the very ones that do not fit 32 bits.
 */
#include "hosts/catalog/reasons.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"

#include <cstdio>
#include <iterator>

namespace hosts::catalog::reasons {

namespace {

namespace abi = layer::abi;

constexpr std::int64_t most_per_dimension = layer::most_per_dimension;

std::string kind(const layer::matrix &m) {
  if (m.type_code() == layer::character_code)
    return "character";
  // A two-digit code makes 17 characters plus the terminator, which fits.
  char buf[32];
  std::snprintf(buf, sizeof buf, "of type code 0x%02x", unsigned(m.type_code()));
  return buf;
}

// "2.0 GiB": the bytes of a rows x cols result of doubles.
std::string result_size(std::int64_t rows, std::int64_t cols) {
  // Multiplied as doubles, since two dimensions near 2^31 give about 2^65 bytes, beyond 64-bit
  // integers. For 16384 x 16384 this is 2147483648, which three divisions below turn into 2.0 GiB.
  const double bytes = double(rows) * double(cols) * 8.0;
  const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double v = bytes;
  std::size_t u = 0;
  // The second condition stops at the last unit, so larger sizes stay in EiB.
  while (v >= 1024.0 && u + 1 < std::size(units)) {
    v /= 1024.0;
    ++u;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return buf;
}

std::string no_storage(std::int64_t rows, std::int64_t cols) {
  return "the host has no storage for the " + layer::shape(rows, cols) + " result (" +
         result_size(rows, cols) + ")";
}

bool numeric(const layer::matrix &m) { return m.type_code() == layer::numeric_code; }

} // namespace

std::string hdir(std::int32_t status, std::span<layer::matrix *const> args) {
  // Without exactly two arguments there is no A and B to name. The mismatch still gets words here
  // because the general text for that status speaks of a column vector.
  if (args.size() != 2)
    return status == abi::RC_NONCONFORM ? "the arguments have different numbers of rows"
                                        : std::string();
  const layer::matrix &a = *args[0], &b = *args[1];
  const std::int64_t p = a.cols(), q = b.cols(); // p * q < 2^62
  switch (status) {
  case abi::RC_WRONG_TYPE:
    // A is tested first; when it is numeric, B is named without a test of its own.
    return !numeric(a) ? "A is " + kind(a) + ", not numeric" : "B is " + kind(b) + ", not numeric";
  case abi::RC_NONCONFORM:
    return "A has " + layer::counted(a.rows(), "row", "rows") + ", B has " +
           std::to_string(b.rows());
  // For example, 65536 columns times 32768 make 2147483648, one more than the limit.
  case abi::RC_TOO_LARGE:
    return "A's " + layer::counted(p, "column", "columns") + " times B's " + std::to_string(q) +
           " make " + layer::counted(p * q, "result column", "result columns") + ", more than " +
           std::to_string(most_per_dimension);
  case abi::RC_NO_MEMORY:
    return no_storage(a.rows(), p * q);
  default:
    return {};
  }
}

std::string design(std::int32_t status, std::span<layer::matrix *const> args) {
  if (args.size() != 1)
    return {};
  const layer::matrix &v = *args[0];
  switch (status) {
  case abi::RC_NONCONFORM:
    return "the argument is " + layer::shape(v.rows(), v.cols()) +
           ", not a column vector: it must have exactly one column";
  case abi::RC_NO_MEMORY:
    // Only the rows are given: the result's column count depends on the distinct values, which are
    // not examined here.
    return "the host has no storage for the result or for scratch (" +
           layer::counted(v.rows(), "row", "rows") + ")";
  default:
    return {};
  }
}

// BLOCK examines its arguments in order, each completely, and stops at the
// first that fails: the same walk finds which one it was.
std::string block(std::int32_t status, std::span<layer::matrix *const> args) {
  std::int64_t rows = 0, cols = 0; // each sum checked before it passes 2^32: no wrap
  for (std::size_t i = 0; i < args.size(); ++i) {
    const layer::matrix &m = *args[i];
    const std::string which = "argument " + std::to_string(i + 1);
    // A non-numeric argument ends the walk whatever the status; if the status says otherwise, no
    // words are given rather than wrong ones.
    if (!numeric(m))
      return status == abi::RC_WRONG_TYPE ? which + " is " + kind(m) + ", not numeric"
                                          : std::string();
    // Tested before adding, so both sums stay within the limit. Rows of 2000000000 and then
    // 200000000 stop at the second argument with 2200000000.
    if (rows + m.rows() > most_per_dimension || cols + m.cols() > most_per_dimension) {
      if (status != abi::RC_TOO_LARGE)
        return {};
      // When both sums pass the limit, the rows are reported.
      const bool by_rows = rows + m.rows() > most_per_dimension;
      return "the " + std::string(by_rows ? "rows" : "columns") + " of arguments 1 to " +
             std::to_string(i + 1) + " add up to " +
             std::to_string(by_rows ? rows + m.rows() : cols + m.cols()) + ", more than " +
             std::to_string(most_per_dimension);
    }
    rows += m.rows();
    cols += m.cols();
  }
  // Here the sums are the whole result's dimensions: 2 x 3 and 4 x 1 give 6 x 4.
  return status == abi::RC_NO_MEMORY ? no_storage(rows, cols) : std::string();
}

} // namespace hosts::catalog::reasons
