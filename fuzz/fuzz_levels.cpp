// Fuzzes the layer's levels and codes of a column (hosts/layer/levels.hpp)
// against the module: columns of up to 2400 rows drawn from up to 1200
// values (so that both the level table and the hash with the sort of the
// levels are reached), numbers of every kind or character values of any
// width and bytes. The codes expanded to indicators must be DESIGN's and
// DESIGNF's results bit for bit, and each level's first row the first row
// coded with it.
#include "fuzz/checked_module.hpp"
#include "hosts/layer/checking_host.hpp"
#include "hosts/layer/levels.hpp"
#include "tests/reference/results.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using hosts::layer::matrix;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// A value of the pool: one of every kind of double the order treats apart
// (zeros of both signs, infinities, NaNs of any sign and payload,
// subnormals), a small integer, or any bits.
std::uint64_t pool_number(FuzzedDataProvider &p, std::mt19937_64 &gen) {
  static const std::uint64_t kinds[] = {
      0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
      0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull, 0x7FF4000000000123ull,
      0x0000000000000001ull, 0x8000000000000001ull, 0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull};
  switch (p.ConsumeIntegralInRange(0, 3)) {
  case 0:
    return kinds[gen() % std::size(kinds)];
  case 1: {
    const double d = double(std::int64_t(gen() % 4001) - 2000) / 8;
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
  }
  case 2:
    return gen() | 0x7FF0000000000000ull; // an infinity or a NaN
  default:
    return gen();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hosts::layer::checking_host *const host = &checked_module::get().host;
  hosts::layer::loaded_module *const mod = &checked_module::get().module;
  FuzzedDataProvider p(data, size);
  std::mt19937_64 gen(p.ConsumeIntegral<std::uint64_t>());
  const bool text = p.ConsumeBool();
  const auto levels = p.ConsumeIntegralInRange<std::size_t>(1, 1200);
  const auto rows = p.ConsumeIntegralInRange<std::int32_t>(0, 2400);

  matrix column = matrix::fake('n', 0, 1);
  if (text) {
    const auto width = p.ConsumeIntegralInRange<std::int32_t>(0, 70);
    const std::string alphabet = p.ConsumeBytesAsString(p.ConsumeIntegralInRange(1, 6)) + " ";
    std::vector<std::string> pool(levels, std::string(std::size_t(width), ' '));
    for (std::string &v : pool)
      for (char &c : v)
        c = alphabet[gen() % alphabet.size()];
    std::string bytes;
    for (std::int32_t i = 0; i < rows; ++i)
      bytes += pool[gen() % levels];
    column = matrix::character(rows, 1, width, bytes);
  } else {
    std::vector<std::uint64_t> pool(levels);
    for (std::uint64_t &v : pool)
      v = pool_number(p, gen);
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(rows));
    for (std::uint64_t &b : bits)
      b = pool[gen() % levels];
    column = matrix::numeric_bits(rows, 1, bits);
  }

  const hosts::layer::levels_result got = hosts::layer::levels_of(column);
  check(got.status == 0, "levels of a column");
  check(got.levels.codes.size() == std::size_t(rows), "a code a row");
  std::vector<std::int32_t> first(got.levels.first.size(), -1);
  for (std::size_t i = 0; i < got.levels.codes.size(); ++i) {
    const std::int32_t c = got.levels.codes[i];
    check(c >= 0 && std::size_t(c) < first.size(), "a code is a level");
    if (first[std::size_t(c)] < 0)
      first[std::size_t(c)] = std::int32_t(i);
  }
  check(first == got.levels.first, "each level's first row");

  matrix *const args[] = {&column};
  for (const auto &[function, full_rank] : tests::reference::design_functions) {
    host->release_results();
    const hosts::layer::call_result r = host->call(*mod, function, args);
    check(r.status == 0, "the module's status");
    const tests::reference::design_result want =
        tests::reference::design_of_codes(got.levels, full_rank);
    if (want.cols <= 0) {
      check(r.result == nullptr, "no columns, and no result");
      continue;
    }
    check(r.result != nullptr && r.result->cols == want.cols &&
              r.result->size == want.values.size() * 8 &&
              std::memcmp(r.result->payload, want.values.data(), r.result->size) == 0,
          "the codes expanded are the module's result");
  }
  host->release_results();
  return 0;
}
