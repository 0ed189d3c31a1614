// Concurrent calls: the four functions called from several threads at once
// through the one toolkit of the lean host, on random inputs of varied sizes,
// each result compared bit for bit with the same call made alone beforehand,
// which is held to the plain references first.
// Speed is reported here, never asserted.
#include "hosts/layer/abi.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"
#include "tests/reference/results.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#include <thread>
#endif

namespace {

using hosts::layer::lean_result;
using hosts::layer::matrix;
using namespace hosts::layer::abi; // the statuses

// Also the starting value of load::waiting, so exactly this many workers must either run or be
// reported through not_started. On Windows one WaitForMultipleObjects call covers all the handles,
// and it takes at most 64.
constexpr int thread_count = 8;
constexpr int calls_per_thread = 2000;
constexpr std::size_t large_bytes = std::size_t(4) << 20; // where the writer starts streaming

// ---------------------------------------------------------------- inputs

using rng = std::mt19937_64;

// Needs lo <= hi: with hi == lo - 1 the divisor would be 0. For pick(g, 0, 40) the remainder by 41
// is 0 to 40.
std::int32_t pick(rng &g, std::int32_t lo, std::int32_t hi) { // lo..hi inclusive
  return lo + std::int32_t(g() % std::uint64_t(hi - lo + 1));
}

// Any double, weighted towards the ones that travel badly: NaNs of either
// sign with random payloads (quiet and signalling), both zeros, infinities,
// subnormals.
std::uint64_t any_bits(rng &g) {
  const std::uint64_t sign = (g() & 1) << 63;
  // Cases 0 to 3 take one draw in eight each; the other half of the draws are raw 64-bit words.
  switch (g() % 8) {
  case 0:
    // The remainder plus 1 lies in 1..0xFFFFFFFFFFFFE: never 0, which would make an infinity, and
    // never wide enough to reach the exponent bits.
    return sign | 0x7FF0000000000000ull | (1 + g() % 0xFFFFFFFFFFFFEull); // NaN
  case 1:
    return sign; // +0.0 or -0.0
  case 2:
    return sign | 0x7FF0000000000000ull; // infinity
  case 3:
    return sign | (1 + g() % 0xFFFFFFFFFFFFEull); // subnormal
  default:
    return g();
  }
}

// The values stay integers up to numeric_bits, because passing a signalling NaN through a
// floating-point register can quiet it. Zero rows or columns give an empty vector.
matrix random_numeric(rng &g, std::int32_t rows, std::int32_t cols) {
  std::vector<std::uint64_t> v(std::size_t(rows) * std::size_t(cols));
  for (auto &x : v)
    x = any_bits(g);
  return matrix::numeric_bits(rows, cols, v);
}

// A numeric column of n values drawn from `levels` levels: one level all
// NaNs (random signs and payloads), one both zeros, the others any numbers.
matrix leveled_column(rng &g, std::int32_t n, std::int32_t levels) {
  // Entries 0 and 1 are filled but not used below, where those two levels are built row by row.
  // `levels` must be at least 1 for the remainder, and 2 for the zeros to appear.
  std::vector<std::uint64_t> pool(std::size_t(levels), 0);
  // Redraws infinities and NaNs (exponent all ones) and both zeros (nothing left once the sign is
  // shifted out), so NaNs and zeros come from levels 0 and 1 alone.
  for (auto &x : pool)
    do
      x = g();
    while ((x & 0x7FF0000000000000ull) == 0x7FF0000000000000ull || (x << 1) == 0);
  std::vector<std::uint64_t> v(std::size_t(n), 0);
  for (auto &x : v) {
    // Rows of level 0 or 1 can differ in their bits and still belong to one level, which a plain
    // comparison of bits would split.
    const std::size_t level = std::size_t(g() % std::uint64_t(levels));
    const std::uint64_t sign = (g() & 1) << 63;
    if (level == 0)
      x = sign | 0x7FF0000000000000ull | (1 + g() % 0xFFFFFFFFFFFFEull);
    else if (level == 1)
      x = sign;
    else
      x = pool[level];
  }
  return matrix::numeric_bits(n, 1, v);
}

// A character column of n `width`-byte values drawn from `levels` texts of
// any bytes, blank-padded on the right.
matrix leveled_text(rng &g, std::int32_t n, std::int32_t width, std::int32_t levels) {
  // The set holds texts already padded to full width, so "a" and "a " at width 2 count once. The
  // loop ends only if `levels` distinct texts exist: one byte offers 256, and the narrow columns
  // ask for 12 at most.
  std::set<std::string> texts;
  while (texts.size() < std::size_t(levels)) {
    std::string s(std::size_t(width), ' ');
    const std::int32_t used = pick(g, 1, width);
    // About a third of the bytes come from five characters, which makes shared prefixes, case
    // differences and inner blanks common; the rest take any value, 0x00 and those above 0x7F
    // included.
    for (std::int32_t i = 0; i < used; ++i)
      s[std::size_t(i)] = g() % 3 == 0 ? "aAb B"[g() % 5] : char(g() % 256);
    texts.insert(s);
  }
  const std::vector<std::string> pool(texts.begin(), texts.end());
  std::string bytes;
  // Levels are drawn per row, so a short column may not contain them all.
  for (std::int32_t i = 0; i < n; ++i)
    bytes += pool[std::size_t(g() % std::uint64_t(levels))];
  return matrix::character(n, 1, width, bytes);
}

matrix random_text(rng &g, std::int32_t rows, std::int32_t cols, std::int32_t width) {
  std::string bytes(std::size_t(rows) * std::size_t(cols) * std::size_t(width), ' ');
  for (char &c : bytes)
    c = char('a' + g() % 26);
  return matrix::character(rows, cols, width, bytes);
}

std::vector<matrix> hdir_of(rng &g, std::int32_t n, std::int32_t p, std::int32_t q) {
  std::vector<matrix> m;
  m.push_back(random_numeric(g, n, p));
  m.push_back(random_numeric(g, n, q));
  return m;
}

// Each block draws its own row and column counts from 0, so blocks with no rows, no columns or
// neither turn up among ordinary ones.
std::vector<matrix> blocks_of(rng &g, std::int32_t count, std::int32_t most) {
  std::vector<matrix> m;
  for (std::int32_t i = 0; i < count; ++i)
    m.push_back(random_numeric(g, pick(g, 0, most), pick(g, 0, most)));
  return m;
}

// One kind of call in the mix: how its inputs are made, how many distinct
// inputs there are, its share of every thread's calls and the status the
// call made alone returns.
struct call_kind {
  const char *name;
  const char *function;
  // Must be at least 1, as schedule_for takes a remainder by the number of inputs.
  int inputs;
  // A weight relative to the sum of all shares, not a percentage or a count of calls.
  int share;
  // Kinds expecting anything but RC_OK are not held to the references.
  std::int32_t status;
  bool large; // its results are 4 MiB and more
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  std::vector<matrix> (*make)(rng &);
};

std::vector<matrix> one(matrix m) {
  std::vector<matrix> v;
  v.push_back(std::move(m));
  return v;
}

// All inputs come from one generator in table order, so inserting or resizing a row changes the
// inputs of the rows after it. Large rows must reach large_bytes: 9000 rows by 64 levels of
// doubles are 4,608,000 bytes against 4,194,304.
const call_kind kinds[] = {
    // clang-format off
    {"HDIR small",                "HDIR",    40, 200, RC_OK, false,
     [](rng &g) { return hdir_of(g, pick(g, 0, 40), pick(g, 0, 8), pick(g, 0, 8)); }},
    {"HDIR medium",               "HDIR",    12,  60, RC_OK, false,
     [](rng &g) { return hdir_of(g, pick(g, 50, 300), pick(g, 1, 16), pick(g, 1, 16)); }},
    {"HDIR large",                "HDIR",     2,   6, RC_OK, true,
     [](rng &g) { return hdir_of(g, 1100, 32, 16); }},
    {"HDIR rows differ",          "HDIR",     4,  10, RC_NONCONFORM, false,
     [](rng &g) {
       std::vector<matrix> m;
       m.push_back(random_numeric(g, 3, 2));
       m.push_back(random_numeric(g, 4, 2));
       return m;
     }},
    {"DESIGN numeric",            "DESIGN",  40, 180, RC_OK, false,
     [](rng &g) { return one(leveled_column(g, pick(g, 0, 200), pick(g, 2, 14))); }},
    {"DESIGN numeric large",      "DESIGN",   2,   4, RC_OK, true,
     [](rng &g) { return one(leveled_column(g, 9000, 64)); }},
    {"DESIGN character",          "DESIGN",  40, 160, RC_OK, false,
     [](rng &g) { return one(leveled_text(g, pick(g, 0, 200), pick(g, 1, 8), pick(g, 1, 12))); }},
    {"DESIGN character large",    "DESIGN",   2,   4, RC_OK, true,
     [](rng &g) { return one(leveled_text(g, 6000, 6, 96)); }},
    {"DESIGN not one column",     "DESIGN",   4,  10, RC_NONCONFORM, false,
     [](rng &g) { return one(random_text(g, pick(g, 1, 5), 2, 3)); }},
    {"DESIGNF numeric",           "DESIGNF", 40, 120, RC_OK, false,
     [](rng &g) { return one(leveled_column(g, pick(g, 0, 200), pick(g, 2, 14))); }},
    {"DESIGNF character",         "DESIGNF", 40,  60, RC_OK, false,
     [](rng &g) { return one(leveled_text(g, pick(g, 0, 200), pick(g, 1, 8), pick(g, 1, 12))); }},
    {"DESIGNF numeric large",     "DESIGNF",  2,   4, RC_OK, true,
     [](rng &g) { return one(leveled_column(g, 9000, 66)); }},
    {"BLOCK",                     "BLOCK",   40, 150, RC_OK, false,
     [](rng &g) { return blocks_of(g, pick(g, 1, 15), 12); }},
    {"BLOCK large",               "BLOCK",    2,   4, RC_OK, true,
     [](rng &g) {
       std::vector<matrix> m;
       // The first block has columns but no rows, the last one rows but no columns. The three
       // squares between them already span 750 by 750 doubles, 4,500,000 bytes.
       m.push_back(random_numeric(g, 0, 3));
       for (int i = 0; i < 3; ++i)
         m.push_back(random_numeric(g, 250, 250));
       m.push_back(random_numeric(g, 4, 0));
       return m;
     }},
    {"BLOCK character block",     "BLOCK",    4,  10, RC_WRONG_TYPE, false,
     [](rng &g) {
       std::vector<matrix> m = blocks_of(g, 2, 4);
       m.push_back(random_text(g, 2, 2, 4));
       return m;
     }},
    // clang-format on
};

// One call with its arguments and its result made alone.
struct prepared_call {
  std::size_t kind;
  const hosts::layer::function_info *function;
  std::vector<matrix> args;
  // Points into args, which must not grow or shrink once this is filled.
  std::vector<matrix *> arg_list;
  lean_result alone;
};

// Compares bits, not doubles: as doubles, a NaN would differ from itself and -0.0 would equal
// +0.0. Two calls that both return no result match on status alone.
bool same(const lean_result &a, const lean_result &b) {
  if (a.status != b.status || a.has_result() != b.has_result())
    return false;
  if (!a.has_result())
    return true;
  if (a.rows != b.rows || a.cols != b.cols)
    return false;
  const std::size_t bytes = std::size_t(a.rows) * std::size_t(a.cols) * sizeof(double);
  // The size is tested first because memcmp may not be given a null pointer, even for zero bytes.
  return bytes == 0 || std::memcmp(a.data, b.data, bytes) == 0;
}

// A call made alone gives what the plain references give, for the functions
// they cover (DESIGN, DESIGNF, BLOCK).
void expect_as_the_reference(const call_kind &kind, prepared_call &c) {
  SCOPED_TRACE(kind.name);
  const lean_result &r = c.alone;
  // Compared as string_view, since == on two char pointers would compare addresses. HDIR matches
  // neither this branch nor the loop below, so nothing is checked for it here.
  if (std::string_view(kind.function) == "BLOCK") {
    const tests::reference::block_result want = tests::reference::block_of(c.arg_list);
    // The shape is asserted before the bytes, so that memcmp does not read past a smaller result.
    // A failed ASSERT leaves this function only; the test goes on.
    ASSERT_EQ(std::size_t(r.rows), want.rows);
    ASSERT_EQ(std::size_t(r.cols), want.cols);
    EXPECT_TRUE(want.bits.empty() ||
                std::memcmp(r.data, want.bits.data(), want.bits.size() * 8) == 0);
    return;
  }
  for (const auto &[function, full_rank] : tests::reference::design_functions) {
    if (std::string_view(kind.function) != function)
      continue;
    const tests::reference::design_result want = tests::reference::design_of(c.args[0], full_rank);
    // When the reference has zero columns, the call is expected to return RC_OK with no result at
    // all.
    ASSERT_EQ(r.has_result(), want.cols > 0);
    if (want.cols > 0) {
      ASSERT_EQ(r.rows, c.args[0].rows());
      ASSERT_EQ(r.cols, want.cols);
      EXPECT_TRUE(want.values.empty() ||
                  std::memcmp(r.data, want.values.data(), want.values.size() * 8) == 0);
    }
  }
}

// ---------------------------------------------------------------- threads

struct worker {
  int index = 0;
  std::vector<std::size_t> schedule; // indices of the prepared calls, in order
  // Counts calls that returned, so a thread stopped by an exception shows fewer than
  // calls_per_thread.
  std::size_t calls = 0;
  std::size_t mismatches = 0;
  std::string first_mismatch;
  std::string failure; // an exception that stopped the thread
};

// Shared by all threads. It owns neither the host nor the prepared calls, which must outlive them.
// Apart from the host's own state only `waiting` changes, and it is atomic; each thread writes its
// counts to its own worker.
struct load {
  hosts::layer::lean_host *host;
  const std::vector<std::unique_ptr<prepared_call>> *prepared;
  std::atomic<int> waiting{thread_count};

  void run(worker &w) {
    // Each thread counts itself down and then spins; the last to arrive brings the count to 0 and
    // releases the rest.
    waiting.fetch_sub(1);
    while (waiting.load() > 0) // start together
      yield();
    // An exception leaving a thread function would end the whole process, so it is kept as text
    // and reported after the threads are joined.
    try {
      for (const std::size_t i : w.schedule) {
        // Schedules repeat inputs, so several threads may be passing the same argument matrices at
        // the same moment.
        const prepared_call &c = *(*prepared)[i];
        const lean_result r = host->call(*c.function, c.arg_list);
        ++w.calls;
        // The increment runs only on a mismatch, and its old value is 0 only the first time, so
        // later mismatches are counted but not described.
        if (!same(r, c.alone) && w.mismatches++ == 0)
          w.first_mismatch = std::string(kinds[c.kind].name) + " (call " + std::to_string(i) + ")";
      }
    } catch (const std::exception &e) {
      w.failure = e.what();
    }
  }

  // A thread that could not be started: the others do not wait for it.
  void not_started(worker &w, std::string why) {
    w.failure = std::move(why);
    // Without this the started threads would spin for ever: with 7 of 8 started, the count would
    // stop at 1.
    waiting.fetch_sub(1);
  }

  // Gives up the processor while spinning, so that threads not yet running can arrive even when
  // there are fewer cores than threads.
  static void yield() {
#if defined(_WIN32)
    SwitchToThread();
#else
    sched_yield();
#endif
  }
};

struct thread_start {
  load *l;
  worker *w;
};

#if defined(_WIN32)
DWORD WINAPI thread_main(void *p) {
  const thread_start *s = static_cast<const thread_start *>(p);
  s->l->run(*s->w);
  return 0;
}

void run_threads(load &l, std::vector<worker> &workers) {
  // Filled completely before the first CreateThread, because each thread gets a pointer to its
  // element and a later push_back could move the elements.
  std::vector<thread_start> starts;
  for (worker &w : workers)
    starts.push_back({&l, &w});
  std::vector<HANDLE> handles;
  for (thread_start &s : starts) {
    HANDLE h = CreateThread(nullptr, 0, thread_main, &s, 0, nullptr);
    if (h == nullptr) {
      l.not_started(*s.w, "CreateThread failed: error " + std::to_string(GetLastError()));
      continue;
    }
    handles.push_back(h);
  }
  // WaitForMultipleObjects fails on a count of zero, which happens when no thread could be
  // started.
  if (!handles.empty()) {
    EXPECT_EQ(WaitForMultipleObjects(DWORD(handles.size()), handles.data(), TRUE, INFINITE),
              WAIT_OBJECT_0);
  }
  for (HANDLE h : handles)
    CloseHandle(h);
}
#else
void run_threads(load &l, std::vector<worker> &workers) {
  std::vector<std::thread> threads;
  for (worker &w : workers) {
    try {
      // The lambda holds references, so `l` and the elements of `workers` must stay in place until
      // the joins below.
      threads.emplace_back([&l, &w] { l.run(w); });
    } catch (const std::exception &e) {
      l.not_started(w, std::string("no thread: ") + e.what());
    }
  }
  for (std::thread &t : threads)
    t.join();
}
#endif

// Each thread's calls: every kind by its share, in a random order of its own.
std::vector<std::size_t> schedule_for(int thread,
                                      const std::vector<std::vector<std::size_t>> &by_kind) {
  int total_share = 0;
  for (const call_kind &k : kinds)
    total_share += k.share;
  // A fixed seed per thread gives each its own schedule, repeated on every run with the same
  // standard library; std::shuffle may order differently in another.
  rng g(1000 + std::uint64_t(thread));
  std::vector<std::size_t> s;
  std::size_t kind = 0;
  int covered = kinds[0].share;
  for (int i = 0; i < calls_per_thread; ++i) {
    // Moves on once i / calls_per_thread reaches covered / total_share, multiplied out to avoid
    // rounding. The shares sum to 982, so the first kind, with 200, gets i = 0 to 407: 408 calls.
    // At the last kind covered equals total_share and i stays below calls_per_thread, so the index
    // cannot run past the table.
    while (std::int64_t(i) * total_share >= std::int64_t(covered) * calls_per_thread)
      covered += kinds[++kind].share;
    const std::vector<std::size_t> &inputs = by_kind[kind];
    s.push_back(inputs[g() % inputs.size()]);
  }
  // Until here the calls are grouped by kind; shuffling makes different kinds overlap across
  // threads.
  std::shuffle(s.begin(), s.end(), g);
  return s;
}

TEST(load_test, ConcurrentCallsThroughOneToolkitMatchTheSameCallsMadeAlone) {
  // Declared before the module, which receives its toolkit record, so it is destroyed after it.
  // The prepared calls come later still and go first.
  hosts::layer::lean_host host;
  hosts::layer::loaded_module mod(host.toolkit_record(), hosts::layer::default_module_path());

  // Every input made and every call made alone before any thread starts.
  rng g(16);
  std::vector<std::unique_ptr<prepared_call>> prepared;
  std::vector<std::vector<std::size_t>> by_kind(std::size(kinds));
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    const call_kind &kind = kinds[k];
    for (int i = 0; i < kind.inputs; ++i) {
      auto c = std::make_unique<prepared_call>();
      c->kind = k;
      c->args = kind.make(g);
      for (matrix &m : c->args)
        c->arg_list.push_back(&m);
      c->function = &mod.checked(kind.function, c->arg_list.size());
      c->alone = host.call(*c->function, c->arg_list);
      // A wrong status ends the test here, before any thread could compare against a bad
      // expectation.
      ASSERT_EQ(c->alone.status, kind.status) << kind.name;
      if (kind.status == RC_OK)
        expect_as_the_reference(kind, *c);
      // Confirms that the kinds marked large really produce results of the size they are meant to
      // cover.
      if (kind.large) {
        ASSERT_GE(std::size_t(c->alone.rows) * std::size_t(c->alone.cols) * sizeof(double),
                  large_bytes)
            << kind.name;
      }
      // The size before the push is the index this call is about to get.
      by_kind[k].push_back(prepared.size());
      prepared.push_back(std::move(c));
    }
  }

  load l{&host, &prepared};
  std::vector<worker> workers(thread_count);
  for (int t = 0; t < thread_count; ++t) {
    workers[std::size_t(t)].index = t;
    workers[std::size_t(t)].schedule = schedule_for(t, by_kind);
  }
  // The time includes starting and joining the threads, but not making inputs or schedules.
  const auto start = std::chrono::steady_clock::now();
  run_threads(l, workers);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::size_t calls = 0, mismatches = 0;
  for (const worker &w : workers) {
    EXPECT_EQ(w.failure, "") << "thread " << w.index;
    EXPECT_EQ(w.mismatches, 0u) << "thread " << w.index << ", first: " << w.first_mismatch;
    EXPECT_EQ(w.calls, std::size_t(calls_per_thread)) << "thread " << w.index;
    calls += w.calls;
    mismatches += w.mismatches;
  }
  // Checked once all threads have ended: each scratch block taken during the calls must have been
  // given back.
  EXPECT_EQ(host.outstanding_scratch(), 0u);
  // Shows that scratch was used at all; otherwise the zero above would prove nothing.
  EXPECT_GE(host.peak_scratch(), 1u);

  const double per_second = seconds > 0 ? double(calls) / seconds : 0;
  std::printf("load: %d threads x %d calls: %.0f calls/s, %zu mismatches, peak %zu scratch "
              "blocks outstanding at once\n",
              thread_count, calls_per_thread, per_second, mismatches, host.peak_scratch());
  ::testing::Test::RecordProperty("threads", thread_count);
  ::testing::Test::RecordProperty("calls", int(calls));
  ::testing::Test::RecordProperty("calls_per_second", int(per_second));
  ::testing::Test::RecordProperty("mismatches", int(mismatches));
  ::testing::Test::RecordProperty("peak_scratch", int(host.peak_scratch()));
}

} // namespace
