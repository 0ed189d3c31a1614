// The lean host's result pool alone: blocks taken and given back, the best
// fit among the kept ones, the bounds on their count and bytes, the blocks
// given back to the system when asked and once idle (on a clock of the
// tests' own), and a block that outlives the pool's maker through its
// owners.
#include "hosts/layer/result_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tests {
namespace {

using hosts::layer::result_pool;

constexpr std::size_t mib = std::size_t(1) << 20;

// The pool's clock in these tests: it moves only when a step says so.
result_pool::clock::time_point test_now;
result_pool::clock::time_point test_clock() { return test_now; }

// One step of a case: a take of `mib` MiB as block `id` (from the kept block
// `reuses` when it is one, else fresh pages), a give back of block `id`, a
// new bound of `mib` MiB (less `less` bytes) on the kept bytes, `ms`
// milliseconds passing, a new
// idle time of `ms`, release_idle or release_kept; then what the pool keeps.
struct step {
  enum { take, give_back, bound, pass, idle, release_idle, release_kept } what;
  char id;
  std::size_t mib;
  char reuses; // 0: fresh pages, no kept block
  std::size_t kept_count, kept_mib;
  std::int64_t ms = 0;
  std::size_t less = 0;
};

constexpr step take(char id, std::size_t m, char reuses, std::size_t count, std::size_t kept) {
  return {step::take, id, m, reuses, count, kept};
}
constexpr step give(char id, std::size_t count, std::size_t kept) {
  return {step::give_back, id, 0, 0, count, kept};
}
constexpr step bound(std::size_t m, std::size_t count, std::size_t kept) {
  return {step::bound, 0, m, 0, count, kept};
}
constexpr step bound_less(std::size_t m, std::size_t less, std::size_t count, std::size_t kept) {
  return {step::bound, 0, m, 0, count, kept, 0, less};
}
constexpr step pass(std::int64_t ms, std::size_t count, std::size_t kept) {
  return {step::pass, 0, 0, 0, count, kept, ms};
}
constexpr step idle(std::int64_t ms, std::size_t count, std::size_t kept) {
  return {step::idle, 0, 0, 0, count, kept, ms};
}
constexpr step release_idle(std::size_t count, std::size_t kept) {
  return {step::release_idle, 0, 0, 0, count, kept};
}
constexpr step release_kept(std::size_t count, std::size_t kept) {
  return {step::release_kept, 0, 0, 0, count, kept};
}

struct pool_case {
  const char *name;
  std::vector<step> steps;
};

// Blocks are whole huge pages (2 MiB): 5 MiB asked for is 6 MiB kept.
const pool_case pool_cases[] = {
    {"a block given back is kept and taken again",
     {take('a', 8, 0, 0, 0), give('a', 1, 8), take('b', 8, 'a', 0, 0), give('b', 1, 8)}},
    {"a block is a whole number of huge pages",
     {take('a', 5, 0, 0, 0), give('a', 1, 6), take('b', 6, 'a', 0, 0)}},
    {"the smallest kept block that holds the request, not the most recent",
     {take('a', 16, 0, 0, 0), take('b', 8, 0, 0, 0), take('c', 12, 0, 0, 0), give('c', 1, 12),
      give('b', 2, 20), give('a', 3, 36), take('d', 10, 'c', 2, 24), take('e', 8, 'b', 1, 16),
      take('f', 9, 'a', 0, 0)}},
    {"a kept block too small is left kept",
     {take('a', 8, 0, 0, 0), give('a', 1, 8), take('b', 10, 0, 1, 8)}},
    {"of blocks alike, the most recently released",
     {take('a', 4, 0, 0, 0), take('b', 4, 0, 0, 0), give('a', 1, 4), give('b', 2, 8),
      take('c', 4, 'b', 1, 4), take('d', 4, 'a', 0, 0)}},
    {"at most four blocks: the oldest goes",
     {take('a', 4, 0, 0, 0), take('b', 4, 0, 0, 0), take('c', 4, 0, 0, 0), take('d', 4, 0, 0, 0),
      take('e', 4, 0, 0, 0), give('a', 1, 4), give('b', 2, 8), give('c', 3, 12), give('d', 4, 16),
      give('e', 4, 16), take('f', 4, 'e', 3, 12), take('g', 4, 'd', 2, 8), take('h', 4, 'c', 1, 4),
      take('i', 4, 'b', 0, 0)}},
    {"up to the bound on bytes, and past it the oldest go",
     {bound(16, 0, 0), take('a', 8, 0, 0, 0), take('b', 8, 0, 0, 0), take('c', 8, 0, 0, 0),
      give('a', 1, 8), give('b', 2, 16), give('c', 2, 16), take('d', 8, 'c', 1, 8),
      take('e', 8, 'b', 0, 0)}},
    {"a bound of exactly a block's bytes keeps it, a byte less lets it go",
     {take('a', 8, 0, 0, 0), give('a', 1, 8), bound(8, 1, 8), bound_less(8, 1, 0, 0),
      take('b', 8, 0, 0, 0), give('b', 0, 0), bound(8, 0, 0), take('c', 8, 0, 0, 0),
      give('c', 1, 8)}},
    {"a block larger than the bound is not kept",
     {bound(8, 0, 0), take('a', 10, 0, 0, 0), give('a', 0, 0)}},
    {"a bound of 0 keeps none",
     {take('a', 8, 0, 0, 0), give('a', 1, 8), bound(0, 0, 0), take('b', 8, 0, 0, 0),
      give('b', 0, 0)}},
    {"a lower bound that the kept blocks pass lets them all go",
     {take('a', 8, 0, 0, 0), take('b', 4, 0, 0, 0), give('a', 1, 8), give('b', 2, 12),
      bound(10, 0, 0), bound(100, 0, 0), take('c', 4, 0, 0, 0), give('c', 1, 4), bound(4, 1, 4)}},
    {"release_kept lets every kept block go",
     {take('a', 8, 0, 0, 0), take('b', 4, 0, 0, 0), give('a', 1, 8), give('b', 2, 12),
      release_kept(0, 0), take('c', 4, 0, 0, 0)}},
    {"a block unused for the idle time (10 s) goes at the next take",
     {take('a', 8, 0, 0, 0), give('a', 1, 8), pass(10000, 1, 8), take('b', 10, 0, 0, 0)}},
    {"a block unused for a moment less stays",
     {take('a', 8, 0, 0, 0), give('a', 1, 8), pass(9999, 1, 8), take('b', 10, 0, 1, 8),
      take('c', 8, 'a', 0, 0)}},
    {"at a give back, or release_idle, a moment less than the idle time keeps a block",
     {take('a', 8, 0, 0, 0), take('b', 4, 0, 0, 0), give('a', 1, 8), pass(9999, 1, 8),
      give('b', 2, 12), release_idle(2, 12), pass(1, 2, 12), release_idle(1, 4)}},
    {"an idle block that holds the request is taken, not let go",
     {take('a', 8, 0, 0, 0), give('a', 1, 8), pass(20000, 1, 8), take('b', 8, 'a', 0, 0)}},
    {"at a give back the idle blocks go, not the one given back",
     {take('a', 8, 0, 0, 0), take('b', 4, 0, 0, 0), give('a', 1, 8), pass(10000, 1, 8),
      give('b', 1, 4), take('c', 4, 'b', 0, 0)}},
    {"release_idle lets the idle ones go and keeps the others",
     {take('a', 8, 0, 0, 0), take('b', 4, 0, 0, 0), give('a', 1, 8), pass(6000, 1, 8),
      give('b', 2, 12), release_idle(2, 12), pass(4000, 2, 12), release_idle(1, 4),
      pass(6000, 1, 4), release_idle(0, 0)}},
    {"a block taken and given back again is no longer idle",
     {take('a', 8, 0, 0, 0), give('a', 1, 8), pass(9000, 1, 8), take('b', 8, 'a', 0, 0),
      give('b', 1, 8), pass(9000, 1, 8), release_idle(1, 8)}},
    {"a shorter idle time lets the blocks already past it go",
     {take('a', 8, 0, 0, 0), take('b', 4, 0, 0, 0), give('a', 1, 8), pass(3000, 1, 8),
      give('b', 2, 12), pass(2000, 2, 12), idle(5000, 1, 4), idle(0, 0, 0)}},
    {"an idle time of 0 keeps a block given back until the next take or release_idle",
     {idle(0, 0, 0), take('a', 8, 0, 0, 0), give('a', 1, 8), release_idle(0, 0),
      take('b', 8, 0, 0, 0), take('c', 4, 0, 0, 0), give('b', 1, 8), give('c', 1, 4),
      take('d', 2, 'c', 0, 0)}},
    {"the longest idle time keeps blocks till asked",
     {idle(INT64_MAX, 0, 0), take('a', 8, 0, 0, 0), give('a', 1, 8),
      pass(3000000000000, 1, 8) /* 95 years */, release_idle(1, 8), release_kept(0, 0)}},
};

TEST(result_pool, TakesGivesBackAndKeepsWithinItsBounds) {
  for (const pool_case &c : pool_cases) {
    SCOPED_TRACE(c.name);
    test_now = result_pool::clock::time_point();
    result_pool pool(test_clock);
    std::map<char, result_pool::block> live, released;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const step &s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      if (s.what == step::take) {
        const result_pool::block b = pool.take(s.mib * mib);
        ASSERT_NE(b.memory, nullptr);
        EXPECT_GE(b.capacity, s.mib * mib);
        EXPECT_EQ(b.capacity % result_pool::block_granule, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.memory) % result_pool::block_alignment, 0u);
        std::memset(b.memory, s.id, b.capacity); // all of it is the taker's
        if (s.reuses != 0) {
          ASSERT_EQ(released.count(s.reuses), 1u);
          EXPECT_EQ(b.memory, released[s.reuses].memory);
          EXPECT_EQ(b.capacity, released[s.reuses].capacity);
          released.erase(s.reuses);
        }
        live[s.id] = b;
      } else if (s.what == step::give_back) {
        pool.give_back(live.at(s.id));
        released[s.id] = live.at(s.id);
        live.erase(s.id);
      } else if (s.what == step::bound) {
        pool.set_kept_bytes(s.mib * mib - s.less);
      } else if (s.what == step::pass) {
        test_now += std::chrono::milliseconds(s.ms);
      } else if (s.what == step::idle) {
        pool.set_idle_time(std::chrono::milliseconds(s.ms));
      } else if (s.what == step::release_idle) {
        pool.release_idle();
      } else {
        pool.release_kept();
      }
      const result_pool::reserve k = pool.kept();
      EXPECT_EQ(k.count, s.kept_count);
      EXPECT_EQ(k.bytes, s.kept_mib * mib);
    }
    for (const auto &[id, b] : live)
      pool.give_back(b);
  }
}

// The owner of a lent block keeps the pool alive, after whoever made the
// pool has let it go, and gives the block back to it when the last copy of
// the owner goes; the pool then goes with its kept blocks.
TEST(result_pool, ALentBlockOutlivesThePoolsMakerThroughItsOwners) {
  auto pool = std::make_shared<result_pool>();
  const std::weak_ptr<result_pool> seen = pool;
  std::shared_ptr<void> owner = result_pool::lend(pool, 9 * mib);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(owner.get()) % result_pool::block_alignment, 0u);
  std::shared_ptr<void> copy = owner;
  pool.reset();
  ASSERT_FALSE(seen.expired());
  std::memset(owner.get(), 0x5A, 9 * mib);
  owner.reset();
  ASSERT_FALSE(seen.expired());
  EXPECT_EQ(seen.lock()->kept().count, 0u); // one owner is still there
  const auto *bytes = static_cast<const unsigned char *>(copy.get());
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(bytes[9 * mib - 1], 0x5A);
  {
    const std::shared_ptr<result_pool> alive = seen.lock();
    copy.reset();
    EXPECT_EQ(alive->kept().count, 1u); // given back
  }
  EXPECT_TRUE(seen.expired());
}

} // namespace
} // namespace tests
