// The small facts every host of ours shares, each written once: the type
// codes and the dimension limit of a matrix record, the fields of a double's
// bits, names compared without regard to case, and blanks trimmed. The words
// of their messages are in wording.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hosts::layer {

// The type codes of a matrix argument record.
inline constexpr unsigned char numeric_code = 'n';   // 8-byte doubles
inline constexpr unsigned char character_code = 'c'; // bytes of one width, blank-padded

// The most rows, or columns, a matrix has: its dimensions are 32-bit counts.
inline constexpr std::int32_t most_per_dimension = 2147483647;

// The fields of a double's bits, as number literals spell them
// (`-nan(0x...)`) and the hosts write them back.
namespace double_bits {
inline constexpr std::uint64_t sign = 0x8000000000000000ull;
inline constexpr std::uint64_t exponent = 0x7FF0000000000000ull;
inline constexpr std::uint64_t mantissa = 0x000FFFFFFFFFFFFFull;
inline constexpr std::uint64_t quiet = 0x0008000000000000ull; // a NaN's quiet bit
inline constexpr std::uint64_t quiet_nan = exponent | quiet;  // the NaN of no payload
} // namespace double_bits

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Whether two names are one but for the case of their ASCII letters, as the
// module's function names are matched ("design" is DESIGN).
constexpr bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i]))
      return false;
  return true;
}

// The row of a table whose `name` is `name` in any case, or null: the
// module's functions, the catalog's rows, zolhost's own functions.
template <typename row_type, typename table_type>
const row_type *find_named(const table_type &rows, std::string_view name) {
  for (const row_type &r : rows)
    if (same_name(r.name, name))
      return &r;
  return nullptr;
}

// A character value without the blanks that pad it on the right.
constexpr std::string_view unpadded(std::string_view s) {
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// A field without the blanks and tabs around it.
constexpr std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

} // namespace hosts::layer
