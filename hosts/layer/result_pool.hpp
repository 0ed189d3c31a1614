// The large result blocks of a host.
//
// A large result (4 MiB and more) would cost a page fault every 4 KiB on its
// first writes, which can take longer than the module's own writes. Such a
// result gets pages of its own, 2 MiB aligned and asked for as transparent
// huge pages, and when its last owner lets it go the block is kept for the
// next large result (the most recently released first, up to a few blocks
// and a bound on their bytes), so that a result of the size just released is
// written without a fault.
//
// Kept blocks are given back to the system when the pool's owner asks
// (release_kept, or a bound of 0), and once they have lain unused for the
// idle time: such a block goes at the pool's next take or give back, or
// when its owner calls release_idle (the lean host does at each call). The
// pool has no thread of its own: an idle process keeps its blocks until
// one of these comes.
//
// Safe for threads: blocks are taken by calls in any thread and given back
// by a result's last owner in any thread, also after the host that made the
// pool is gone, since every owner keeps the pool alive. Its lock is
// fork-safe; after a fork the kept blocks are the child's own.
#pragma once

#include "hosts/layer/fork_safe_mutex.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace hosts::layer {

// Takes out of `blocks` the smallest whose `size` holds `bytes`, if one
// does: how the lean host's pools (result blocks and scratch) pick a kept
// block.
template <typename block_type>
std::optional<block_type> take_best_fit(std::vector<block_type> &blocks, std::size_t bytes,
                                        std::size_t block_type::*size) noexcept {
  auto best = blocks.end();
  for (auto i = blocks.begin(); i != blocks.end(); ++i)
    if ((*i).*size >= bytes && (best == blocks.end() || (*i).*size < (*best).*size))
      best = i;
  if (best == blocks.end())
    return std::nullopt;
  const block_type taken = *best;
  blocks.erase(best);
  return taken;
}

class result_pool {
public:
  static constexpr std::size_t large_result = std::size_t(4) << 20;  // from here on, a block
  static constexpr std::size_t block_granule = std::size_t(2) << 20; // a huge page
  static constexpr std::size_t block_alignment = 64;                 // at least; 2 MiB on Linux
  static constexpr std::size_t most_kept = 4;                        // blocks kept at once
  static constexpr std::size_t default_kept_bytes = std::size_t(512) << 20;
  static constexpr std::chrono::milliseconds default_idle{10000}; // unused longer: given back

  using clock = std::chrono::steady_clock;
  using clock_reading = clock::time_point (*)(); // the tests' own clock

  struct block {
    void *memory; // null when there is none
    std::size_t capacity;
  };

  // The blocks kept for the next results: how many, and their bytes.
  struct reserve {
    std::size_t count;
    std::size_t bytes;
  };

  explicit result_pool(clock_reading now = clock::now);
  ~result_pool();
  result_pool(const result_pool &) = delete;
  result_pool &operator=(const result_pool &) = delete;

  // A block of at least `bytes`: the smallest kept one that holds them, else
  // fresh pages, a whole number of huge pages (after letting the kept blocks
  // go, if the system has none). Aligned to block_alignment: a result starts
  // at the block's start.
  block take(std::size_t bytes) noexcept;

  // Keeps a block taken from this pool, the most recently released first;
  // the oldest go past the bounds, and those unused for the idle time.
  void give_back(block b) noexcept;

  // Lets every kept block go.
  void release_kept() noexcept;

  // The blocks kept now, and their bytes.
  reserve kept() const;

  // The most bytes kept (default_kept_bytes unless set; 0 keeps none, so
  // that every large result has fresh pages). Kept blocks past a new bound
  // all go.
  void set_kept_bytes(std::size_t most) noexcept;

  // How long a kept block may lie unused (default_idle unless set; 0: it
  // goes at the next take, give back or release_idle; milliseconds::max():
  // kept till asked).
  void set_idle_time(std::chrono::milliseconds most) noexcept;

  // Lets the kept blocks go that have lain unused for the idle time. Costs
  // an atomic load when nothing is kept, and a clock reading else.
  void release_idle() noexcept;

  // A block of at least `bytes` as a result's storage: the owner's pointer
  // is the block, given back to `pool` when the last owner lets go, which
  // keeps the pool alive till then. Null when there is no memory;
  // std::bad_alloc when the owner's record cannot be made (the block is then
  // given back).
  static std::shared_ptr<void> lend(const std::shared_ptr<result_pool> &pool, std::size_t bytes);

private:
  struct kept_block {
    void *memory;
    std::size_t capacity;
    clock::rep released; // when it was given back
  };

  // Takes out of kept_ the oldest blocks past the bounds and those unused
  // for the idle time (but for the first `fresh`, just given back), into
  // `dropped` (room for most_kept + 1); gives their count. Under the lock.
  std::size_t take_out_past_bounds(kept_block *dropped, clock::rep now, std::size_t fresh) noexcept;
  void note_oldest() noexcept; // under the lock

  clock_reading now_;
  mutable fork_safe_mutex mutex_; // guards what follows
  std::vector<kept_block> kept_;  // the most recently released first
  std::size_t kept_bytes_ = 0;
  std::size_t most_bytes_ = default_kept_bytes;
  // Read without the lock by release_idle: when the oldest kept block was
  // released (none_kept when there is none), and the idle time.
  static constexpr clock::rep none_kept = clock::duration::max().count();
  std::atomic<clock::rep> oldest_released_{none_kept};
  std::atomic<clock::rep> idle_{std::chrono::duration_cast<clock::duration>(default_idle).count()};
};

} // namespace hosts::layer
