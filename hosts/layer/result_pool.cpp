#include "hosts/layer/result_pool.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

namespace hosts::layer {

namespace {

constexpr std::size_t huge_page = result_pool::block_granule;

// Fresh pages for a large block, 2 MiB aligned and asked for as huge pages
// (elsewhere than on Linux, heap storage at a cache line); null when the
// system has none.
void *map_block(std::size_t capacity) noexcept {
#if defined(__linux__)
  const std::size_t span = capacity + huge_page;
  void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED)
    return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t start = (at + huge_page - 1) & ~std::uintptr_t(huge_page - 1);
  if (start > at)
    munmap(m, start - at);
  if (start + capacity < at + span)
    munmap(reinterpret_cast<void *>(start + capacity), at + span - (start + capacity));
  void *block = reinterpret_cast<void *>(start);
  madvise(block, capacity, MADV_HUGEPAGE); // advice only: plain pages where there are none
  return block;
#elif defined(_WIN32)
  return _aligned_malloc(capacity, result_pool::block_alignment);
#else
  return std::aligned_alloc(result_pool::block_alignment, capacity); // a multiple of it
#endif
}

void unmap_block(void *block, std::size_t capacity) noexcept {
#if defined(__linux__)
  munmap(block, capacity);
#elif defined(_WIN32)
  (void)capacity;
  _aligned_free(block);
#else
  (void)capacity;
  std::free(block);
#endif
}

} // namespace

result_pool::result_pool(clock_reading now) : now_(now) { kept_.reserve(most_kept + 1); }

result_pool::~result_pool() {
  for (const kept_block &b : kept_)
    unmap_block(b.memory, b.capacity);
}

std::size_t result_pool::take_out_past_bounds(kept_block *dropped, clock::rep now,
                                              std::size_t fresh) noexcept {
  const clock::rep idle = idle_.load(std::memory_order_relaxed);
  std::size_t n = 0;
  while (!kept_.empty()) {
    const kept_block &oldest = kept_.back();
    const bool idle_past = kept_.size() > fresh && now - oldest.released >= idle;
    if (kept_.size() <= most_kept && kept_bytes_ <= most_bytes_ && !idle_past)
      break;
    dropped[n++] = oldest;
    kept_bytes_ -= oldest.capacity;
    kept_.pop_back();
  }
  return n;
}

void result_pool::note_oldest() noexcept {
  oldest_released_.store(kept_.empty() ? none_kept : kept_.back().released,
                         std::memory_order_relaxed);
}

result_pool::block result_pool::take(std::size_t bytes) noexcept {
  kept_block dropped[most_kept + 1];
  std::size_t drop = 0;
  block got{nullptr, 0};
  {
    std::lock_guard lock(mutex_);
    if (const auto b = take_best_fit(kept_, bytes, &kept_block::capacity)) {
      kept_bytes_ -= b->capacity;
      got = {b->memory, b->capacity};
    }
    drop = take_out_past_bounds(dropped, now_().time_since_epoch().count(), 0);
    note_oldest();
  }
  for (std::size_t i = 0; i < drop; ++i)
    unmap_block(dropped[i].memory, dropped[i].capacity);
  if (got.memory != nullptr)
    return got;
  const std::size_t capacity = (bytes + huge_page - 1) / huge_page * huge_page;
  void *m = map_block(capacity);
  if (m == nullptr) {
    release_kept();
    m = map_block(capacity);
  }
  return {m, m == nullptr ? 0 : capacity};
}

void result_pool::give_back(block b) noexcept {
  kept_block dropped[most_kept + 1];
  std::size_t drop = 0;
  {
    std::lock_guard lock(mutex_);
    const clock::rep now = now_().time_since_epoch().count();
    kept_.insert(kept_.begin(), {b.memory, b.capacity, now}); // within the capacity reserved
    kept_bytes_ += b.capacity;
    drop = take_out_past_bounds(dropped, now, 1); // the block given back is not idle
    note_oldest();
  }
  for (std::size_t i = 0; i < drop; ++i)
    unmap_block(dropped[i].memory, dropped[i].capacity);
}

void result_pool::release_kept() noexcept {
  std::lock_guard lock(mutex_);
  for (const kept_block &b : kept_)
    unmap_block(b.memory, b.capacity);
  kept_.clear();
  kept_bytes_ = 0;
  note_oldest();
}

void result_pool::release_idle() noexcept {
  const clock::rep oldest = oldest_released_.load(std::memory_order_relaxed);
  if (oldest == none_kept)
    return;
  const clock::rep now = now_().time_since_epoch().count();
  if (now - oldest < idle_.load(std::memory_order_relaxed))
    return;
  kept_block dropped[most_kept + 1];
  std::size_t drop = 0;
  {
    std::lock_guard lock(mutex_);
    drop = take_out_past_bounds(dropped, now, 0);
    note_oldest();
  }
  for (std::size_t i = 0; i < drop; ++i)
    unmap_block(dropped[i].memory, dropped[i].capacity);
}

void result_pool::set_idle_time(std::chrono::milliseconds most) noexcept {
  const auto longest =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock::duration::max());
  const clock::rep idle = most >= longest
                              ? clock::duration::max().count() // never idle: kept till asked
                              : std::chrono::duration_cast<clock::duration>(
                                    std::max(most, std::chrono::milliseconds(0)))
                                    .count();
  idle_.store(idle, std::memory_order_relaxed);
  release_idle();
}

result_pool::reserve result_pool::kept() const {
  std::lock_guard lock(mutex_);
  return {kept_.size(), kept_bytes_};
}

void result_pool::set_kept_bytes(std::size_t most) noexcept {
  bool past;
  {
    std::lock_guard lock(mutex_);
    most_bytes_ = most;
    past = kept_bytes_ > most;
  }
  if (past)
    release_kept();
}

std::shared_ptr<void> result_pool::lend(const std::shared_ptr<result_pool> &pool,
                                        std::size_t bytes) {
  const block b = pool->take(bytes);
  if (b.memory == nullptr)
    return nullptr;
  // Given back by the last owner; also if the owner's record cannot be made.
  return std::shared_ptr<void>(b.memory, [pool, b](void *) { pool->give_back(b); });
}

} // namespace hosts::layer
