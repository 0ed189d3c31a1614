// The functions' results computed another way, plainly, for the suites, the
// fuzzer and the load test to hold the module's results to; no GoogleTest.
//   design_of     DESIGN(v) and DESIGNF(v): levels from std::map of keys that
//                 sort as the levels do, rows looked up;
//   design_of_codes  the same from a column's codes (hosts/layer/levels.hpp),
//                 each code expanded to its row;
//   block_of      BLOCK(M1, ..., Mk): each block's bits copied into a zero
//                 matrix at its place on the diagonal;
//   untouched     a result the call failed after asking for: still as the
//                 checking host filled it.
#pragma once

#include "hosts/layer/checking_host.hpp"
#include "hosts/layer/levels.hpp"
#include "hosts/layer/matrix.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tests::reference {

// DESIGN and DESIGNF, by name with their full-rank flag.
struct design_function {
  const char *name;
  bool full_rank; // DESIGNF: the largest level's column dropped, its rows -1
};
inline constexpr design_function design_functions[] = {{"DESIGN", false}, {"DESIGNF", true}};

// The key a number's level sorts by: every NaN one key before every number,
// -0.0 with +0.0, the numbers in order of their sign-flipped bits.
inline std::string level_key(double x) {
  if (x != x)
    return "0";
  const double z = x == 0 ? 0.0 : x;
  std::uint64_t b;
  std::memcpy(&b, &z, sizeof b);
  b = (b >> 63) != 0 ? ~b : b | 0x8000000000000000ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(b));
  std::string key(1, '1');
  key.append(hex);
  return key;
}

// The key of a character value: its bytes, which std::string orders as
// unsigned bytes (values of one record have one width).
inline std::string level_key(std::string_view bytes) {
  std::string key(1, '1');
  key.append(bytes);
  return key;
}

// A design matrix: `cols` columns (none requested when cols <= 0) and its
// values row by row.
struct design_result {
  std::int32_t cols = 0;
  std::vector<double> values;
};

// The design matrix of the rows' level keys.
inline design_result design_of_keys(const std::vector<std::string> &keys, bool full_rank) {
  std::map<std::string, int> rank;
  for (const std::string &k : keys)
    rank[k] = 0;
  int next = 0;
  for (auto &[key, r] : rank)
    r = next++;
  design_result out;
  out.cols = next - (full_rank ? 1 : 0);
  if (out.cols <= 0)
    return out;
  const int k = out.cols;
  out.values.reserve(keys.size() * std::size_t(k));
  for (const std::string &key : keys) {
    const int r = rank[key];
    for (int j = 0; j < k; ++j)
      out.values.push_back(r == k ? -1.0 : (r == j ? 1.0 : 0.0));
  }
  return out;
}

// DESIGN(v), or DESIGNF(v) with full_rank, of a numeric column.
inline std::vector<double> design_values(const std::vector<double> &v, bool full_rank) {
  std::vector<std::string> keys;
  keys.reserve(v.size());
  for (double x : v)
    keys.push_back(level_key(x));
  return design_of_keys(keys, full_rank).values;
}

// DESIGN(v), or DESIGNF(v) with full_rank, of a column record, numeric or
// character (v has one column).
inline design_result design_of(const hosts::layer::matrix &v, bool full_rank) {
  std::vector<std::string> keys;
  const std::size_t n = std::size_t(v.rows());
  const unsigned char *data = v.data();
  if (v.type_code() == 'c') {
    const std::size_t w = std::size_t(v.width());
    for (std::size_t i = 0; i < n; ++i)
      keys.push_back(level_key(std::string_view(reinterpret_cast<const char *>(data) + i * w, w)));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      double x;
      std::memcpy(&x, data + 8 * i, sizeof x);
      keys.push_back(level_key(x));
    }
  }
  return design_of_keys(keys, full_rank);
}

// DESIGN's (or with full_rank DESIGNF's) result written from the codes of a
// column: row i 1 in column codes[i], or -1 throughout where DESIGNF drops
// that column.
inline design_result design_of_codes(const hosts::layer::column_levels &l, bool full_rank) {
  design_result out;
  out.cols = std::int32_t(l.first.size()) - (full_rank ? 1 : 0);
  if (out.cols <= 0)
    return out;
  const std::size_t k = std::size_t(out.cols);
  out.values.assign(l.codes.size() * k, 0.0);
  for (std::size_t i = 0; i < l.codes.size(); ++i) {
    const std::size_t c = std::size_t(l.codes[i]);
    for (std::size_t j = 0; j < k; ++j)
      if (c == k || c == j)
        out.values[i * k + j] = c == k ? -1.0 : 1.0;
  }
  return out;
}

// A block-diagonal matrix: its shape and its elements' bits, row by row.
struct block_result {
  std::size_t rows = 0, cols = 0;
  std::vector<std::uint64_t> bits;
};

inline block_result block_of(std::span<hosts::layer::matrix *const> blocks) {
  block_result out;
  for (const hosts::layer::matrix *b : blocks) {
    out.rows += std::size_t(b->rows());
    out.cols += std::size_t(b->cols());
  }
  out.bits.assign(out.rows * out.cols, 0);
  std::size_t r0 = 0, c0 = 0;
  for (const hosts::layer::matrix *b : blocks) {
    const std::size_t r = std::size_t(b->rows()), c = std::size_t(b->cols());
    for (std::size_t i = 0; i < r; ++i)
      if (c != 0)
        std::memcpy(&out.bits[(r0 + i) * out.cols + c0], b->data() + 8 * i * c, 8 * c);
    r0 += r;
    c0 += c;
  }
  return out;
}

// Every byte of a result still the sentinel the checking host filled it with.
inline bool untouched(const hosts::layer::host_block *b) {
  for (std::size_t i = 0; i < b->size; ++i)
    if (b->payload[i] != hosts::layer::result_sentinel)
      return false;
  return true;
}

} // namespace tests::reference
