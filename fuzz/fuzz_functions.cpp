// Fuzzes the four functions through the host layer: valid host records of
// any type code, width and small dimensions, exactly sized element storage,
// any doubles and bytes, and service failures injected anywhere. Every run
// checks the status against the argument checks, a successful result against
// the plain references (tests/reference/results.hpp; HDIR's here) and, for
// DESIGN and DESIGNF, against the layer's codes of the column
// (hosts/layer/levels.hpp), and on failure that nothing was written and
// nothing is left outstanding.
#include "fuzz/checked_module.hpp"
#include "hosts/layer/checking_host.hpp"
#include "hosts/layer/levels.hpp"
#include "tests/reference/results.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using hosts::layer::matrix;
using hosts::layer::service;

using namespace hosts::layer::abi; // the statuses

// Aborts instead of returning, so that libFuzzer stops at once and keeps the input that failed.
[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
void check(bool ok, const char *what) {
  if (!ok)
    fail(what);
}

// An argument as drawn from the input, kept beside the matrix record_of builds from it, so that
// the end of a run can tell whether the module wrote to its arguments. Type 'c' fills bytes and
// leaves bits empty; any other code does the reverse. Elements lie row by row.
struct arg {
  unsigned char type;
  std::int32_t rows, cols, width;
  std::vector<std::uint64_t> bits; // numeric
  std::string bytes;               // character
};

// Cases 2 and 3 share the table, so it serves half the range. Once the input is used up the
// provider returns the low end of a range, which here ends in case 0 and the value 0.
std::uint64_t interesting_double(FuzzedDataProvider &p) {
  static const std::uint64_t table[] = {
      0x0000000000000000ull, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF0000000000000ull,
      0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull, 0xFFF8000000000000ull,
      0x7FF0000000000001ull, 0x7FF4000000000123ull, 0x0000000000000001ull, 0x7FEFFFFFFFFFFFFFull,
      0x4000000000000000ull, 0x3FB999999999999Aull};
  switch (p.ConsumeIntegralInRange(0, 3)) {
  case 0:
    return p.ConsumeIntegral<std::uint64_t>();
  case 1: {
    const double d = double(p.ConsumeIntegralInRange(-3, 3));
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
  }
  default:
    return table[p.ConsumeIntegralInRange<std::size_t>(0, std::size(table) - 1)];
  }
}

// A column of 16384 rows and more, of up to 20 values of eight
// bytes (numbers or character values): long enough for DESIGN to number its
// rows by comparisons where the processor can, and then by the table once a
// value comes that is not among those so far. The first rows and the last
// take their values from the input, the rows between them a repeating
// pattern of the first `early` values; the rest come late.
arg make_long_column(FuzzedDataProvider &p) {
  arg a;
  a.type = p.ConsumeBool() ? 'n' : 'c';
  a.cols = 1;
  a.width = 8;
  a.rows = 16384 + p.ConsumeIntegralInRange(0, 64);
  const std::size_t values = p.ConsumeIntegralInRange<std::size_t>(1, 20);
  std::vector<std::uint64_t> palette;
  // An entry is drawn, or is the one before it plus one as an integer (0 if there is none).
  // Entries may repeat, so the column can have fewer levels than `values`.
  for (std::size_t j = 0; j < values; ++j)
    palette.push_back(p.ConsumeBool()   ? interesting_double(p)
                      : palette.empty() ? 0
                                        : palette.back() + 1);
  const std::size_t early = p.ConsumeIntegralInRange<std::size_t>(1, values);
  const std::size_t head = p.ConsumeIntegralInRange<std::size_t>(0, 40);
  const std::size_t tail = p.ConsumeIntegralInRange<std::size_t>(0, 40);
  const std::size_t n = std::size_t(a.rows);
  for (std::size_t i = 0; i < n; ++i) {
    // With head 2, tail 3 and 16384 rows, rows 0, 1 and 16381 to 16383 are chosen. At most 80 rows
    // take input, however long the column.
    const bool chosen = i < head || i + tail >= n;
    // i / 5 shifts the pattern every five rows: with early 3, row 4 takes 28 % 3 = 1 and row 5
    // takes 36 % 3 = 0. early is at least 1, so the remainder is defined.
    const std::size_t j =
        chosen ? p.ConsumeIntegralInRange<std::size_t>(0, values - 1) : (i * 7 + i / 5) % early;
    const std::uint64_t b = palette[j];
    // The lowest byte goes first, so palette neighbours b and b + 1 differ in their first
    // character.
    if (a.type == 'c')
      for (int byte = 0; byte < 8; ++byte)
        a.bytes += char(b >> (8 * byte));
    else
      a.bits.push_back(b);
  }
  return a;
}

// `column` is set for DESIGN and DESIGNF: one draw in sixteen makes a long column, and most others
// have one column, the rest 0 to 5 so that the refusal of other shapes is reached too.
arg make_arg(FuzzedDataProvider &p, bool column) {
  if (column && p.ConsumeIntegralInRange(0, 15) == 0)
    return make_long_column(p);
  arg a;
  const int t = p.ConsumeIntegralInRange(0, 9);
  // The last case may draw 'n' or 'c' as well, so width and storage below go by a.type, not by t.
  a.type = t < 6 ? 'n' : (t < 9 ? 'c' : p.ConsumeIntegral<unsigned char>());
  a.rows = p.ConsumeIntegralInRange(0, 7);
  a.cols = column && p.ConsumeIntegralInRange(0, 7) != 0 ? 1 : p.ConsumeIntegralInRange(0, 5);
  a.width = a.type == 'c' ? p.ConsumeIntegralInRange(0, 9) : 8;
  const std::size_t n = std::size_t(a.rows * a.cols);
  if (a.type == 'c') {
    // The braces add no terminator: sizeof is 7, and the last index drawn is 6.
    static const char alphabet[] = {' ', 'a', 'b', '\t', '\xff', '\0', 'A'};
    for (std::size_t i = 0; i < n * std::size_t(a.width); ++i)
      a.bytes += alphabet[p.ConsumeIntegralInRange<std::size_t>(0, sizeof alphabet - 1)];
  } else {
    for (std::size_t i = 0; i < n; ++i)
      a.bits.push_back(interesting_double(p));
  }
  return a;
}

matrix record_of(const arg &a) {
  if (a.type == 'c')
    return matrix::character(a.rows, a.cols, a.width, a.bytes);
  matrix m = matrix::numeric_bits(a.rows, a.cols, a.bits);
  m.set_type_code(a.type); // any code but 'c' carries doubles here
  return m;
}

double as_double(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

// ------------------------------------------------------------ references

std::int32_t hdir_status(const std::vector<arg> &a) {
  // Both types are judged before the rows: a 'c' argument of 3 rows beside an 'n' of 2 expects
  // RC_WRONG_TYPE, not RC_NONCONFORM.
  if (a[0].type != 'n')
    return RC_WRONG_TYPE;
  if (a[1].type != 'n')
    return RC_WRONG_TYPE;
  if (a[0].rows != a[1].rows)
    return RC_NONCONFORM;
  return RC_OK;
}

// Column j * q + k of the result is column j of the first argument times column k of the second.
// With p = 2 and q = 3, row 1, j = 1, k = 2 is element (1 * 2 + 1) * 3 + 2 = 11, the last of the
// second row.
void check_hdir(const std::vector<arg> &a, const hosts::layer::host_block *r) {
  const std::size_t n = std::size_t(a[0].rows), p = std::size_t(a[0].cols),
                    q = std::size_t(a[1].cols);
  check(r->rows == std::int32_t(n) && r->cols == std::int32_t(p * q), "HDIR dimensions");
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t k = 0; k < q; ++k) {
        // volatile has the product computed at run time from two loaded doubles, not folded by the
        // compiler.
        volatile double x = as_double(a[0].bits[i * p + j]);
        volatile double y = as_double(a[1].bits[i * q + k]);
        const double want = x * y;
        std::uint64_t have;
        std::memcpy(&have, r->payload + 8 * ((i * p + j) * q + k), 8);
        // Which operand's NaN comes through depends on their order, so any NaN will do. Other
        // products must match in every bit: -1 times 0 has to be -0.0.
        if (std::isnan(want))
          check(std::isnan(as_double(have)), "HDIR NaN product");
        else
          check(std::memcmp(&have, &want, 8) == 0, "HDIR product");
      }
}

void check_design(const matrix &v, bool full_rank, std::int32_t status,
                  const hosts::layer::host_block *r) {
  const tests::reference::design_result want = tests::reference::design_of(v, full_rank);
  // Returning here also keeps the null result from being read below.
  if (want.cols <= 0) {
    check(status == RC_OK && r == nullptr, "DESIGN without columns requests no result");
    return;
  }
  check(status == RC_OK && r != nullptr, "DESIGN result");
  check(r->rows == v.rows() && r->cols == want.cols, "DESIGN dimensions");
  check(want.values.empty() || std::memcmp(r->payload, want.values.data(), r->size) == 0,
        "DESIGN element");
}

// The layer's codes of the column, expanded to indicators: the module's
// result, or its status where the column is not one.
void check_levels(const matrix &v, bool full_rank, std::int32_t status,
                  const hosts::layer::host_block *r) {
  const hosts::layer::levels_result got = hosts::layer::levels_of(v);
  if (status == RC_NONCONFORM) {
    check(got.status == RC_NONCONFORM, "levels of what is not a column");
    return;
  }
  check(got.status == RC_OK, "levels of a column");
  const tests::reference::design_result want =
      tests::reference::design_of_codes(got.levels, full_rank);
  if (want.cols <= 0) {
    check(r == nullptr, "levels: no columns, and no result");
    return;
  }
  // The size is compared before memcmp runs, so the comparison stays within want.values.
  check(r != nullptr && r->cols == want.cols && r->size == want.values.size() * 8 &&
            std::memcmp(r->payload, want.values.data(), r->size) == 0,
        "levels: the codes expanded are the module's result");
}

// Shapes play no part: numeric blocks of any dimensions, empty ones included, expect RC_OK.
std::int32_t block_status(const std::vector<arg> &a) {
  for (const arg &m : a)
    if (m.type != 'n')
      return RC_WRONG_TYPE;
  return RC_OK;
}

// Elements are compared as bits, so unlike HDIR's products a NaN must keep its sign and payload.
void check_block(std::span<matrix *const> blocks, const hosts::layer::host_block *r) {
  const tests::reference::block_result want = tests::reference::block_of(blocks);
  check(r->rows == std::int32_t(want.rows) && r->cols == std::int32_t(want.cols),
        "BLOCK dimensions");
  check(want.bits.empty() || std::memcmp(want.bits.data(), r->payload, want.bits.size() * 8) == 0,
        "BLOCK elements");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hosts::layer::checking_host *const host = &checked_module::get().host;
  hosts::layer::loaded_module *const mod = &checked_module::get().module;
  FuzzedDataProvider p(data, size);

  const int function = p.ConsumeIntegralInRange(0, 3);
  static const char *names[] = {"HDIR", "DESIGN", "DESIGNF", "BLOCK"};
  std::vector<arg> args;
  const int count = function == 0 ? 2 : (function == 3 ? p.ConsumeIntegralInRange(1, 15) : 1);
  for (int i = 0; i < count; ++i)
    args.push_back(make_arg(p, function == 1 || function == 2));

  // The host lives as long as the process, so what the last run left is cleared before a failure
  // is armed.
  host->clear_calls();
  host->clear_faults();
  host->release_results();
  const int fault = p.ConsumeIntegralInRange(0, 6);
  static const service faults[] = {service::alloc_result, service::alloc_scratch,
                                   service::check_numeric};
  const bool armed = fault < 3;
  // A placeholder, read only when armed, by which time it has been replaced.
  service faulty = service::alloc;
  if (armed) {
    faulty = faults[fault];
    host->fail(faulty, p.ConsumeIntegralInRange(1, 2), p.ConsumeBool());
  }
  // Eight bytes is one double, half of the 16-byte pair that a streaming store needs aligned.
  host->set_result_misalignment(p.ConsumeBool() ? 8 : 0);

  std::vector<matrix> records;
  for (const arg &a : args)
    records.push_back(record_of(a));
  // Pointers are taken once all records are in place, since a growing vector moves its elements.
  std::vector<matrix *> ptrs;
  for (matrix &m : records)
    ptrs.push_back(&m);
  const hosts::layer::call_result r = host->call(*mod, names[function], ptrs);

  // The status the argument checks decide, and what an injected failure may
  // turn it into.
  std::int32_t expected = RC_OK;
  if (function == 0)
    expected = hdir_status(args);
  else if (function == 3)
    expected = block_status(args);
  else if (args[0].cols != 1)
    expected = RC_NONCONFORM;
  // The status must fit the armed service: RC_REFUSED after a failed scratch allocation is not
  // excused. An armed failure may also never be reached, and then the expected status stands.
  const bool injected = armed && (r.status == RC_NO_MEMORY || r.status == RC_REFUSED) &&
                        r.status == (faulty == service::check_numeric ? RC_REFUSED : RC_NO_MEMORY);
  // The last case is HDIR with a numeric first argument and an error that shows later: the check
  // of the first may be refused before the second's type or the rows are looked at. A first
  // argument of another type must still give RC_WRONG_TYPE, and BLOCK has no such exception.
  check(r.status == expected || (injected && expected == RC_OK) ||
            (injected && r.status == RC_REFUSED && function == 0 &&
             (expected == RC_WRONG_TYPE || expected == RC_NONCONFORM) && args[0].type == 'n'),
        "status");

  if (r.status == RC_OK) {
    if (function == 0)
      check_hdir(args, r.result);
    else if (function == 3)
      check_block(ptrs, r.result);
    else
      check_design(records[0], function == 2, r.status, r.result);
  } else if (r.result != nullptr) {
    check(tests::reference::untouched(r.result), "a failed call wrote into its result");
  }
  // Other statuses come from an injected failure and say nothing about the column.
  if ((function == 1 || function == 2) && (r.status == RC_OK || r.status == RC_NONCONFORM))
    check_levels(records[0], function == 2, r.status, r.result);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const arg &a = args[i];
    const std::size_t bytes = a.type == 'c' ? a.bytes.size() : a.bits.size() * 8;
    const void *original = a.type == 'c' ? static_cast<const void *>(a.bytes.data())
                                         : static_cast<const void *>(a.bits.data());
    // An empty vector may hand out a null pointer, which memcmp must not be given even for no
    // bytes.
    check(bytes == 0 || std::memcmp(records[i].data(), original, bytes) == 0,
          "an argument was written");
  }
  // These hold after success and failure alike. The result itself may stay until the next run
  // releases it; scratch may not.
  check(host->outstanding_scratch() == 0, "scratch left outstanding");
  check(host->all_guards_intact(), "a guard byte was overwritten");
  check(host->faults_seen().empty(), "the host saw a protocol fault");
  return 0;
}
