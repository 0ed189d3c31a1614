// The result writer and its row copier, alone: runs of values and DESIGN's
// rows land as a plain copy would put them, from every phase a writer can be
// in, streamed or not, at any storage alignment.
#include "functions/result_writer.hpp"
#include "functions/row_copier.hpp"

#include <emmintrin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tests {
namespace {

using zolides::result_writer;
using zolides::row_copier;

// The ways a caller appends a run, taken in turn run after run.
enum class run_kind { fill, copy, segment, copy_in_its_mode, fill_in_its_mode };
constexpr run_kind run_kinds[] = {run_kind::fill, run_kind::copy, run_kind::segment,
                                  run_kind::copy_in_its_mode, run_kind::fill_in_its_mode};

// The value of a caller's nth fill: zeros of both signs (the library's fill
// takes only +0.0), a number and a NaN with a payload.
double fill_value(std::size_t nth) {
  const std::uint64_t bits[] = {0x0000000000000000ull, 0x8000000000000000ull, 0x3FF8000000000000ull,
                                0x7FF0000000000123ull};
  return std::bit_cast<double>(bits[nth % std::size(bits)]);
}

// A copied value, by its place in the result: all distinct, NaN payloads
// among them.
double copied_value(std::size_t at) {
  return at % 5 == 3 ? std::bit_cast<double>(0xFFF0000000000000ull | (at + 1)) : double(at) + 0.125;
}

struct writer_case {
  const char *name;
  std::size_t total;       // values in the result
  std::size_t longest_run; // as the caller tells the writer
};

const writer_case writer_cases[] = {
    {"plain", 5003, 0},
    {"plain, long runs by the library", 5003, 300},
    {"streamed when 8-byte aligned", result_writer::streaming_bytes / 8 + 3, 0},
};

const std::vector<std::size_t> run_patterns[] = {
    {1},                       // one value a run
    {1, 2, 3, 7, 8, 9, 17, 0}, // odd and even runs, and a run of none
    {300, 1, 257, 2, 256, 3},  // runs for the library and lines to stream
};

// Storage at a 16-byte boundary plus these bytes: at a pair, between two
// pairs, and not even 8-byte aligned.
constexpr std::size_t storage_offsets[] = {0, 8, 4, 12};

constexpr unsigned char canary = 0xA5;

// Appends runs of `lengths`, taken in turn, until the writer's `total`
// values are there; returns the values a plain copy would put. The kinds of
// run go round in fives: a pattern of a length prime to five gives each
// kind every length.
std::vector<double> append_runs(result_writer &w, std::size_t total,
                                const std::vector<std::size_t> &lengths,
                                const std::vector<double> &source) {
  std::vector<double> want;
  std::size_t fills = 0;
  for (std::size_t run = 0; want.size() < total; ++run) {
    const std::size_t count = std::min(lengths[run % lengths.size()], total - want.size());
    const run_kind kind = run_kinds[run % std::size(run_kinds)];
    const bool filled = kind == run_kind::fill || kind == run_kind::fill_in_its_mode;
    const double value = fill_value(filled ? fills++ : 0);
    const double *src = source.data() + want.size();
    switch (kind) {
    case run_kind::fill:
      w.fill(count, value);
      break;
    case run_kind::copy:
      w.copy(count, src);
      break;
    case run_kind::segment:
      w.segment(
          count, [src](std::size_t k) { return _mm_loadu_pd(src + k); },
          [src](std::size_t k) { return _mm_load_sd(src + k); });
      break;
    case run_kind::copy_in_its_mode:
      w.in_its_mode([&](auto out) { out.copy(count, src); });
      break;
    case run_kind::fill_in_its_mode:
      w.in_its_mode([&](auto out) { out.fill(count, value); });
      break;
    }
    for (std::size_t j = 0; j < count; ++j)
      want.push_back(filled ? value : src[j]);
  }
  return want;
}

// Every run a caller can append, in every order the patterns make, from
// every storage alignment: the result's bytes are the plain copy's, and the
// bytes around the storage are untouched.
TEST(result_writer, RunsLandAsAPlainCopyWouldPutThem) {
  for (const writer_case &c : writer_cases) {
    std::vector<double> source(c.total);
    for (std::size_t j = 0; j < c.total; ++j)
      source[j] = copied_value(j);
    for (std::size_t pattern = 0; pattern < std::size(run_patterns); ++pattern)
      for (std::size_t offset : storage_offsets) {
        SCOPED_TRACE(std::string(c.name) + ", pattern " + std::to_string(pattern) +
                     ", storage at +" + std::to_string(offset));
        const std::size_t bytes = c.total * sizeof(double);
        std::vector<unsigned char> storage(bytes + 64, canary);
        unsigned char *at = storage.data() + 16;
        while (reinterpret_cast<std::uintptr_t>(at) % 16 != 0)
          ++at;
        at += offset;
        auto *out = reinterpret_cast<double *>(at); // the host promises no alignment
        result_writer w(out, c.total, c.longest_run);
        const std::vector<double> want = append_runs(w, c.total, run_patterns[pattern], source);
        w.finish();
        ASSERT_EQ(want.size(), c.total);
        EXPECT_EQ(std::memcmp(at, want.data(), bytes), 0);
        EXPECT_TRUE(std::all_of(storage.data(), at, [](unsigned char b) { return b == canary; }));
        EXPECT_TRUE(std::all_of(at + bytes, storage.data() + storage.size(),
                                [](unsigned char b) { return b == canary; }));
      }
  }
}

// Writes `before` values, then what rows(w) appends, then the last three
// values of `want`, into storage that starts at a 16-byte boundary plus
// `offset` values; whether the storage then holds `want`, all of them.
template <typename rows_fn>
bool writer_puts(const std::vector<double> &want, std::size_t before, std::size_t offset,
                 rows_fn &&rows) {
  std::vector<double> storage(want.size() + 2, 0.0);
  double *out = storage.data();
  while (reinterpret_cast<std::uintptr_t>(out) % 16 != 0)
    ++out;
  out += offset;
  result_writer w(out, want.size(), 0);
  for (std::size_t j = 0; j < before; ++j)
    w.fill(1, -double(j) - 1);
  rows(w);
  w.copy(3, want.data() + want.size() - 3);
  w.finish();
  return std::equal(want.begin(), want.end(), out);
}

// The row copy, which DESIGN's table path writes through, from
// every phase a writer can be in (at a pair, between two pairs at the
// storage's start, holding a value after an odd run), streamed or not: the
// values land as a plain copy would put them.
TEST(result_writer_rows, CopiesRowsFromEveryPhase) {
  const std::size_t k_values[] = {1, 2, 3, 4, 7, 16, 17, 40};
  for (std::size_t k : k_values)
    for (std::size_t before : {0u, 1u, 2u})
      for (std::size_t offset : {0u, 1u}) // values: storage at 16 bytes, or 8 past
        for (std::size_t n : {1u, 2u, 5u, 600000u}) {
          if (n * k > 4000000)
            continue;
          const std::size_t total = before + n * k + 3;
          std::vector<double> templates(2 * k + 1);
          for (std::size_t j = 0; j < templates.size(); ++j)
            templates[j] = double(j) + 0.25;
          const auto row = [&](std::size_t i) { return templates.data() + (i * 5) % (k + 2); };
          std::vector<double> want;
          for (std::size_t j = 0; j < before; ++j)
            want.push_back(-double(j) - 1);
          for (std::size_t i = 0; i < n; ++i)
            want.insert(want.end(), row(i), row(i) + k);
          want.insert(want.end(), {7.5, 8.5, 9.5});
          ASSERT_EQ(want.size(), total);
          ASSERT_TRUE(writer_puts(want, before, offset,
                                  [&](result_writer &w) {
                                    if (k == 3)
                                      row_copier::copy_rows<3>(w, n, k, row);
                                    else
                                      row_copier::copy_rows<0>(w, n, k, row);
                                  }))
              << "k " << k << ", " << before << " values before, storage at +" << 8 * offset << ", "
              << n << " rows";
        }
}

// The copy of rows in blocks, which DESIGN's rows wider than its
// templates take, from every phase, streamed or not. Each call of at(c)
// gets its own copy of the values from column c on, `block` of them, and
// poison after: a pair taken across two blocks, or a value past a block,
// lands as poison. Every third row is zeros, given as no values at all.
template <std::size_t block> void expect_rows_in_blocks(std::size_t k) {
  const auto value = [k](std::size_t i, std::size_t c) {
    return i % 3 == 1 ? 0.0 : double(i * k + c) + 0.25;
  };
  for (std::size_t before : {0u, 1u, 2u})
    for (std::size_t offset : {0u, 1u}) // values: storage at 16 bytes, or 8 past
      for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(5),
                            (std::size_t(1) << 19) / k + 3}) { // the last streamed
        const std::size_t total = before + n * k + 3;
        std::vector<std::vector<double>> copies(8, std::vector<double>(block + 2));
        std::size_t calls = 0;
        const auto row = [&](std::size_t i) {
          return [&, i](std::size_t c) -> const double * {
            if (i % 3 == 1)
              return nullptr;
            std::vector<double> &to = copies[calls++ % copies.size()];
            for (std::size_t j = 0; j < to.size(); ++j)
              to[j] = j < block && c + j < k ? value(i, c + j) : -999.0;
            return to.data();
          };
        };
        std::vector<double> want;
        for (std::size_t j = 0; j < before; ++j)
          want.push_back(-double(j) - 1);
        for (std::size_t i = 0; i < n; ++i)
          for (std::size_t c = 0; c < k; ++c)
            want.push_back(value(i, c));
        want.insert(want.end(), {7.5, 8.5, 9.5});
        ASSERT_EQ(want.size(), total);
        ASSERT_TRUE(writer_puts(
            want, before, offset,
            [&](result_writer &w) { row_copier::copy_rows_in_blocks<block>(w, n, k, row); }))
            << "k " << k << " in blocks of " << block << ", " << before
            << " values before, storage at +" << 8 * offset << ", " << n << " rows";
      }
}

TEST(result_writer_rows, CopiesRowsInBlocksFromEveryPhase) {
  for (std::size_t k : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 17u, 40u})
    expect_rows_in_blocks<4>(k);
  for (std::size_t k : {255u, 256u, 257u, 258u, 300u, 512u, 513u})
    expect_rows_in_blocks<256>(k);
}

} // namespace
} // namespace tests
