// BLOCK: placement of the blocks, the argument scan and its size tests.
#include "tests/support/fixture.hpp"

#include <random>

namespace tests {
namespace {

using block_test = module_test;

// Each row at both alignments the host hands out, and again with an empty
// block without storage (no columns, then no rows) at every position in the
// list: it adds a zero row, or a zero column, where it stands.
TEST_F(block_test, BlocksSitOnTheDiagonalWithZerosElsewhere) {
  struct row {
    // Names the case in failure traces; `values` is the whole expected result in row-major order,
    // `rows` by `cols`, for the blocks as listed.
    const char *name;
    std::vector<matrix> blocks;
    std::int32_t rows, cols;
    std::vector<double> values;
  };
  std::vector<row> rows;
  {
    std::vector<matrix> b;
    b.push_back(num(2, 2, {1, 2, 3, 4}));
    b.push_back(num(1, 3, {5, 6, 7}));
    rows.push_back(
        {"2x2 and 1x3", std::move(b), 3, 5, {1, 2, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 5, 6, 7}});
  }
  {
    // A block without rows still takes up its columns: the 0x2 block moves the next one right by
    // two, so 8 and 9 land in column 2 of a 2x3 result.
    std::vector<matrix> b;
    b.push_back(num(0, 2, {}));
    b.push_back(num(2, 1, {8, 9}));
    rows.push_back({"0x2 adds columns only", std::move(b), 2, 3, {0, 0, 8, 0, 0, 9}});
  }
  {
    // The transposed situation: two rows and no columns push the 7 down to row 2 of a 3x1 result.
    std::vector<matrix> b;
    b.push_back(num(2, 0, {}));
    b.push_back(num(1, 1, {7}));
    rows.push_back({"2x0 adds rows only", std::move(b), 3, 1, {0, 0, 7}});
  }
  {
    std::vector<matrix> b;
    b.push_back(num(2, 3, {1, 2, 3, 4, 5, 6}));
    rows.push_back({"a single argument is copied", std::move(b), 2, 3, {1, 2, 3, 4, 5, 6}});
  }
  {
    std::vector<matrix> b;
    b.push_back(num(0, 0, {}));
    b.push_back(num(0, 0, {}));
    rows.push_back({"empty blocks", std::move(b), 0, 0, {}});
  }
  {
    std::vector<matrix> b; // rows start at every offset from a pair
    b.push_back(num(2, 3, {1, 2, 3, 4, 5, 6}));
    b.push_back(num(1, 1, {7}));
    b.push_back(num(2, 3, {8, 9, 10, 11, 12, 13}));
    rows.push_back({"odd widths", std::move(b), 5, 7, {1, 2, 3, 0,  0, 0, 0, 4, 5,  6,  0, 0,
                                                       0, 0, 0, 0,  0, 7, 0, 0, 0,  0,  0, 0,
                                                       0, 8, 9, 10, 0, 0, 0, 0, 11, 12, 13}});
  }
  {
    std::vector<matrix> b;
    b.push_back(num(1, 5, {1, 2, 3, 4, 5}));
    b.push_back(num(3, 1, {6, 7, 8}));
    rows.push_back(
        {"a wide block over a narrow one", std::move(b), 4, 6, {1, 2, 3, 4, 5, 0, 0, 0,
                                                                0, 0, 0, 6, 0, 0, 0, 0,
                                                                0, 7, 0, 0, 0, 0, 0, 8}});
  }
  {
    // Traced: the 1x1 block fills (0, 0), the 0x3 block moves the corner to column 4, the 2x0
    // block moves it to row 3, and the 1x2 block then fills columns 4 and 5 of row 3. In row-major
    // order that is index 3 * 6 + 4 = 22, where the 2 stands.
    std::vector<matrix> b;
    b.push_back(num(1, 1, {1}));
    b.push_back(num(0, 3, {}));
    b.push_back(num(2, 0, {}));
    b.push_back(num(1, 2, {2, 3}));
    b.push_back(num(0, 0, {}));
    rows.push_back(
        {"empty blocks among others", std::move(b), 4, 6, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3}});
  }
  for (row &t : rows) {
    SCOPED_TRACE(t.name);
    const std::size_t C = std::size_t(t.cols);
    // (inserted before block `at`, as a row of C + extra columns)
    std::vector<std::vector<double>> want_rows;
    // Cut into lines so that a zero row or a zero column can be inserted by position; in a flat
    // vector a new column would shift every later value.
    for (std::size_t i = 0; i < std::size_t(t.rows); ++i)
      want_rows.emplace_back(t.values.begin() + std::ptrdiff_t(i * C),
                             t.values.begin() + std::ptrdiff_t((i + 1) * C));
    for (int empty_kind = 0; empty_kind < 3; ++empty_kind) { // none, 1x0, 0x1
      // `at` runs one past the last block, so the empty block is also tried at the end. Two blocks
      // give 1 + 3 + 3 = 7 argument lists, each called at both alignments.
      for (std::size_t at = 0; at <= (empty_kind == 0 ? 0 : t.blocks.size()); ++at) {
        std::vector<matrix *> args = pointers(t.blocks);
        // `args` will hold this object's address, so it must live until the calls below are done.
        // For kind 0 it is made but not inserted.
        auto empty = matrix::fake('n', empty_kind == 1 ? 1 : 0, empty_kind == 2 ? 1 : 0);
        std::int32_t rows_before = 0, cols_before = 0;
        // The corner reached by the blocks before `at` is where the extra line belongs. With 2x2
        // and 1x3 and `at` = 1 it is (2, 2): a 1x0 block puts a zero row between the second and
        // third rows.
        for (std::size_t m = 0; m < at; ++m) {
          rows_before += t.blocks[m].rows();
          cols_before += t.blocks[m].cols();
        }
        // A copy, as each position starts again from the result without the extra block.
        std::vector<std::vector<double>> want = want_rows;
        if (empty_kind == 1)
          want.insert(want.begin() + rows_before, std::vector<double>(C, 0.0));
        // With no rows there is no line to widen and `values` stays empty; the extra column then
        // shows only in the check of `cols`.
        if (empty_kind == 2)
          for (auto &line : want)
            line.insert(line.begin() + cols_before, 0.0);
        std::vector<double> values;
        for (const auto &line : want)
          values.insert(values.end(), line.begin(), line.end());
        if (empty_kind != 0)
          args.insert(args.begin() + std::ptrdiff_t(at), &empty);
        for (std::size_t misalign : {0u, 8u}) {
          SCOPED_TRACE(empty_kind == 0   ? std::string("as listed")
                       : empty_kind == 1 ? "1x0 without storage at " + std::to_string(at)
                                         : "0x1 without storage at " + std::to_string(at));
          SCOPED_TRACE(misalign);
          next_case();
          host.set_result_misalignment(misalign);
          const auto r = call("BLOCK", args);
          ASSERT_EQ(r.status, RC_OK);
          // The comparison adds 1 for the kind that brings a row and 0 for the others; the columns
          // are counted the same way.
          EXPECT_EQ(r.result->rows, t.rows + (empty_kind == 1));
          EXPECT_EQ(r.result->cols, t.cols + (empty_kind == 2));
          EXPECT_EQ(values_of(r.result), values);
          EXPECT_EQ(host.count_calls(service::check_numeric), 0u);
          expect_clean_host();
          // Comes last because the checks above still read r.result.
          host.release_results();
        }
      }
    }
  }
}

TEST_F(block_test, FifteenBlocksOfVariedShapesAreCopiedBitForBit) {
  std::mt19937_64 gen(15);
  std::vector<matrix> blocks;
  for (int m = 0; m < 15; ++m) {
    // Zero to four rows and zero to five columns, so blocks without any element can occur. The
    // seed is fixed, which gives the same shapes and bits on every run.
    const std::int32_t r = std::int32_t(gen() % 5), c = std::int32_t(gen() % 6);
    std::vector<std::uint64_t> v(std::size_t(r * c));
    // The first alternative has all exponent bits set, a nonzero fraction and the quiet bit clear:
    // a signalling NaN. Arithmetic on it would set the quiet bit, so only a plain copy keeps these
    // bits.
    for (auto &x : v) // any bits: NaN payloads, -0.0, denormals
      x = gen() % 4 == 0 ? 0x7FF0000000000001ull + gen() % 100 : gen();
    // A block without elements has no v[0] to write.
    if (!v.empty())
      v[0] = bits(-0.0);
    blocks.push_back(matrix::numeric_bits(r, c, v));
  }
  const tests::reference::block_result want = tests::reference::block_of(pointers(blocks));
  const auto r = call("BLOCK", blocks);
  ASSERT_EQ(r.status, RC_OK);
  ASSERT_EQ(r.result->rows, std::int32_t(want.rows));
  ASSERT_EQ(r.result->cols, std::int32_t(want.cols));
  // Compared as integers: as doubles a NaN would differ from itself, and -0.0 would pass for +0.0.
  EXPECT_EQ(bits_of(r.result), want.bits);
  expect_clean_host();
}

// Arguments are examined in order, each completely, the first failure
// deciding. Large dimensions come from records whose data is never read.
TEST_F(block_test, ArgumentScanStopsAtTheFirstFailure) {
  struct arg {
    unsigned char type;
    std::int32_t rows, cols;
  };
  struct row {
    const char *name;
    std::vector<arg> args;
    std::int32_t status;
    std::int32_t rows = 0, cols = 0; // the result requested on success
  };
  // In the first row 1 + 2147483647 is 2^31 at the second argument, so the character matrix after
  // it no longer matters; the next row reverses the list and the type decides. The two huge sums
  // are each 2^32 - 2, which reads as -2 in a signed 32-bit integer, so a wrapped sum would slip
  // past a test against the maximum.
  const std::vector<row> rows = {
      {"row sum reaches 2^31 before a character matrix",
       {{'n', 1, 0}, {'n', 2147483647, 0}, {'c', 1, 1}},
       RC_TOO_LARGE},
      {"character matrix first", {{'c', 1, 1}, {'n', 2147483647, 0}, {'n', 1, 0}}, RC_WRONG_TYPE},
      {"row sum of exactly 2^31 - 1 passes",
       {{'n', 2147483646, 0}, {'n', 1, 0}},
       RC_OK,
       2147483647,
       0},
      {"column sum of exactly 2^31 - 1 passes",
       {{'n', 0, 2147483640}, {'n', 0, 7}},
       RC_OK,
       0,
       2147483647},
      {"row sum of 2^31", {{'n', 2147483647, 0}, {'n', 1, 0}}, RC_TOO_LARGE},
      {"column sum of 2^31", {{'n', 0, 2147483647}, {'n', 0, 1}}, RC_TOO_LARGE},
      {"column sum fails after the row sum passes",
       {{'n', 5, 2147483647}, {'n', 5, 1}},
       RC_TOO_LARGE},
      {"huge sums in both, beyond 32 bits",
       {{'n', 2147483647, 2147483647}, {'n', 2147483647, 2147483647}},
       RC_TOO_LARGE},
      {"type of the third", {{'n', 1, 0}, {'n', 1, 0}, {'c', 0, 0}}, RC_WRONG_TYPE},
      {"type before the sizes of the same argument",
       {{'n', 1, 0}, {'c', 2147483647, 0}},
       RC_WRONG_TYPE},
      {"any other type code", {{'x', 0, 0}}, RC_WRONG_TYPE},
  };
  for (const row &t : rows) {
    SCOPED_TRACE(t.name);
    next_case();
    std::vector<matrix> ms;
    for (const arg &a : t.args)
      ms.push_back(matrix::fake(a.type, a.rows, a.cols));
    const auto r = call("BLOCK", ms);
    EXPECT_EQ(r.status, t.status);
    // Each passing row has a zero dimension, so its result has no elements however large the other
    // one is. The recorded request shows that the full sum reached the host.
    if (t.status == RC_OK) {
      ASSERT_EQ(host.calls().size(), 1u);
      EXPECT_EQ(host.calls()[0].args,
                (std::vector<std::int64_t>{result_numeric_matrix, t.rows, t.cols}));
    } else {
      // The scan ends before any service is asked, so a refused list leaves no result behind.
      EXPECT_TRUE(host.calls().empty());
    }
  }
}

TEST_F(block_test, CountDecidesHowManyArgumentsAreRead) {
  auto a = num(1, 1, {3});
  // A character matrix as the marker: had the module examined it, the status would be
  // RC_WRONG_TYPE.
  auto b = matrix::fake('c', 1, 1);
  std::vector<matrix *> args = {&a, &b};
  auto r = host.call_entry(mod, 3, args, 1); // only a is read
  ASSERT_EQ(r.status, RC_OK);
  EXPECT_EQ(values_of(r.result), std::vector<double>{3});

  // Zero and negative counts both mean no arguments, and still a 0x0 result is requested.
  for (std::int32_t count : {0, -3}) {
    // Without this the request of the previous call would be counted too.
    host.clear_calls();
    r = host.call_entry(mod, 3, args, count);
    EXPECT_EQ(r.status, RC_OK) << count;
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].args, (std::vector<std::int64_t>{result_numeric_matrix, 0, 0}));
  }
  // The empty result's request can fail like any other, so even a call without arguments may end
  // in RC_NO_MEMORY.
  host.fail(service::alloc_result, 1);
  EXPECT_EQ(host.call_entry(mod, 3, args, 0).status, RC_NO_MEMORY);
}

// R x C is not tested by the module: a result the host cannot give is its
// answer, and the module reports it without touching any block.
TEST_F(block_test, AResultTooLargeForTheHostIsReportedAsNoMemory) {
  // Each dimension sums to 100000, far below 2^31, so the scan passes and only the product is too
  // large.
  auto tall = matrix::fake('n', 100000, 0);
  auto wide = matrix::fake('n', 0, 100000); // 1e10 elements together
  const auto r = call("BLOCK", {&tall, &wide});
  EXPECT_EQ(r.status, RC_NO_MEMORY);
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(host.calls()[0].args,
            (std::vector<std::int64_t>{result_numeric_matrix, 100000, 100000}));

  host.set_result_limit(64); // eight doubles
  // Nine doubles take 72 bytes, one value over the limit of 64.
  auto a = num(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(call("BLOCK", {&a}).status, RC_NO_MEMORY);
  expect_clean_host();
}

TEST_F(block_test, RefusedResultLeavesNothingWrittenAndNeverRefusesOtherwise) {
  auto a = num(2, 2, {1, 2, 3, 4});
  host.fail(service::alloc_result, 1);
  EXPECT_EQ(call("BLOCK", {&a, &a}).status, RC_NO_MEMORY);
  // Lifts the allocation fault, so that the next call is judged by the check_numeric fault alone.
  host.clear_faults();
  host.fail(service::check_numeric, 1, true); // BLOCK does not ask
  EXPECT_EQ(call("BLOCK", {&a, &a}).status, RC_OK);
  expect_clean_host();
}

} // namespace
} // namespace tests
