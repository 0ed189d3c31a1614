#include "ourhost/lean_host.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ourhost {

namespace {

constexpr std::size_t result_alignment = 64; // a cache line
constexpr std::size_t kept_scratch = 4;      // free blocks the pool keeps for reuse

// The call a thread is making: where its result goes.
struct call_context {
  lean_host *host;
  lean_result *out;
};
// The services get no handle to the call they serve, so alloc_result reads it here. Null while the
// thread is in no call.
thread_local call_context *current_call = nullptr;

constexpr std::size_t large_result = std::size_t(4) << 20; // from here on, a block of its own
constexpr std::size_t huge_page = std::size_t(2) << 20;
constexpr std::size_t kept_blocks_most = 4;
constexpr std::size_t kept_bytes_default = std::size_t(512) << 20;

// Fresh pages for a large block, 2 MiB aligned and asked for as huge pages;
// null when the system has none.
void *map_block(std::size_t capacity) {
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
#else
  return std::malloc(capacity);
#endif
}

void unmap_block(void *block, std::size_t capacity) {
#if defined(__linux__)
  munmap(block, capacity);
#else
  (void)capacity;
  std::free(block);
#endif
}

} // namespace

// The large result blocks: handed out by the host, given back by the last
// owner of a result (in any thread, also after the host is gone), and kept
// for reuse up to a bound.
class lean_host::result_blocks {
public:
  struct block {
    void *memory;
    std::size_t capacity;
  };

  result_blocks() { kept_.reserve(kept_blocks_most + 1); }
  result_blocks(const result_blocks &) = delete;
  result_blocks &operator=(const result_blocks &) = delete;
  ~result_blocks() {
    for (const block &b : kept_)
      unmap_block(b.memory, b.capacity);
  }

  // A block of at least `bytes`: the smallest kept one that holds them, else
  // fresh pages (after letting the kept ones go, if the system has none).
  block take(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      std::size_t best = kept_.size();
      for (std::size_t i = 0; i < kept_.size(); ++i)
        if (kept_[i].capacity >= bytes &&
            (best == kept_.size() || kept_[i].capacity < kept_[best].capacity))
          best = i;
      if (best < kept_.size()) {
        const block b = kept_[best];
        kept_.erase(kept_.begin() + std::ptrdiff_t(best));
        kept_bytes_ -= b.capacity;
        return b;
      }
    }
    const std::size_t capacity = (bytes + huge_page - 1) / huge_page * huge_page;
    void *m = map_block(capacity);
    if (m == nullptr) {
      release_kept();
      m = map_block(capacity);
    }
    return {m, m == nullptr ? 0 : capacity};
  }

  // Keeps a released block, the most recent first; the oldest go past the bound.
  void give_back(block b) noexcept {
    block dropped[kept_blocks_most + 1];
    std::size_t drop = 0;
    {
      std::lock_guard lock(mutex_);
      kept_.insert(kept_.begin(), b); // within the capacity reserved: no allocation
      kept_bytes_ += b.capacity;
      while (!kept_.empty() && (kept_.size() > kept_blocks_most || kept_bytes_ > most_)) {
        dropped[drop++] = kept_.back();
        kept_bytes_ -= kept_.back().capacity;
        kept_.pop_back();
      }
    }
    for (std::size_t i = 0; i < drop; ++i)
      unmap_block(dropped[i].memory, dropped[i].capacity);
  }

  void release_kept() noexcept {
    std::lock_guard lock(mutex_);
    for (const block &b : kept_)
      unmap_block(b.memory, b.capacity);
    kept_.clear();
    kept_bytes_ = 0;
  }

  kept_blocks counts() const {
    std::lock_guard lock(mutex_);
    return {kept_.size(), kept_bytes_};
  }

  // A new bound; the kept blocks go if they are past it.
  void set_most(std::size_t most) noexcept {
    bool past;
    {
      std::lock_guard lock(mutex_);
      most_ = most;
      past = kept_bytes_ > most;
    }
    if (past)
      release_kept();
  }

private:
  mutable std::mutex mutex_;
  std::vector<block> kept_; // most recently released first
  std::size_t kept_bytes_ = 0;
  std::size_t most_ = kept_bytes_default;
};

matrix lean_result::as_matrix() const { return matrix::over('n', rows, cols, 8, owner, data); }

lean_host::lean_host() : large_results_(std::make_shared<result_blocks>()) {}

// Frees scratch the module never released as well as the kept blocks. Results are not touched:
// each lives as long as its owner.
lean_host::~lean_host() {
  for (const scratch_block &b : free_scratch_)
    std::free(b.memory);
  for (const scratch_block &b : live_scratch_)
    std::free(b.memory);
  for (void *t : tables_)
    std::free(t);
}

// The argument count is not held against the function's table row here; loaded_module::checked
// does that.
lean_result lean_host::call(const function_info &f, std::span<matrix *const> args) {
  lean_result out;
  call_context ctx{this, &out};
  // Saved and put back so that a call made from within another on the same thread leaves the outer
  // one's result slot in place.
  call_context *outer = current_call;
  current_call = &ctx;
  out.status = loaded_module::invoke(f, args, std::int32_t(args.size()));
  current_call = outer;
  return out;
}

std::size_t lean_host::outstanding_scratch() const {
  std::lock_guard lock(mutex_);
  return live_scratch_.size();
}

std::size_t lean_host::peak_scratch() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void lean_host::reset_peak_scratch() {
  std::lock_guard lock(mutex_);
  peak_ = live_scratch_.size();
}

lean_host::kept_blocks lean_host::kept_result_blocks() const { return large_results_->counts(); }

void lean_host::set_kept_result_bytes(std::size_t most) { large_results_->set_most(most); }

std::int32_t lean_host::raise_error(std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t) noexcept {
  return 0;
}

void *lean_host::alloc_result(std::int32_t, std::int32_t, std::int32_t, std::int32_t rows,
                              std::int32_t cols) noexcept {
  call_context *ctx = current_call;
  if (ctx == nullptr || ctx->host != this || rows < 0 || cols < 0)
    return nullptr;
  const double bytes = double(rows) * double(cols) * 8.0; // in double: cannot wrap
  if (bytes > double(std::numeric_limits<std::size_t>::max() / 2))
    return nullptr;
  const std::size_t size = std::size_t(bytes);
  lean_result &r = *ctx->out;
  try {
    unsigned char *base;
    if (reuse_results_) {
      if (size > reuse_size_ || !reuse_buffer_) {
        reuse_buffer_.reset(new unsigned char[size + result_alignment]);
        std::memset(reuse_buffer_.get(), 0, size + result_alignment); // touch every page once
        reuse_size_ = size;
      }
      base = reuse_buffer_.get();
      r.owner = reuse_buffer_;
    } else if (size >= large_result) {
      const result_blocks::block b = large_results_->take(size);
      if (b.memory == nullptr)
        return nullptr;
      base = static_cast<unsigned char *>(b.memory); // 2 MiB aligned
      // Given back by the last owner; also if the owner's record cannot be made.
      r.owner = std::shared_ptr<void>(
          b.memory, [blocks = large_results_, b](void *) { blocks->give_back(b); });
    } else {
      base = static_cast<unsigned char *>(std::malloc(size + result_alignment));
      if (base == nullptr)
        return nullptr;
      r.owner = std::shared_ptr<void>(base, std::free);
    }
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(base) + result_alignment - 1) &
                              ~std::uintptr_t(result_alignment - 1);
    r.rows = rows;
    r.cols = cols;
    r.data = reinterpret_cast<const double *>(at);
    return reinterpret_cast<void *>(at);
  } catch (...) {
    return nullptr; // no memory for the owner's record: as good as no result
  }
}

std::int32_t lean_host::check_numeric(std::int32_t, std::int32_t, void *) noexcept { return 0; }

std::int32_t lean_host::alloc_scratch(std::int32_t, std::int32_t, void **ptr,
                                      std::size_t bytes) noexcept {
  try {
    std::lock_guard lock(mutex_);
    scratch_block got{nullptr, 0};
    std::size_t best = free_scratch_.size();
    for (std::size_t i = 0; i < free_scratch_.size(); ++i)
      if (free_scratch_[i].size >= bytes &&
          (best == free_scratch_.size() || free_scratch_[i].size < free_scratch_[best].size))
        best = i;
    if (best < free_scratch_.size()) {
      got = free_scratch_[best];
      free_scratch_.erase(free_scratch_.begin() + std::ptrdiff_t(best));
    } else {
      got = {std::malloc(bytes == 0 ? 1 : bytes), bytes};
      if (got.memory == nullptr)
        return 0;
    }
    live_scratch_.push_back(got);
    *ptr = got.memory;
    peak_ = std::max(peak_, live_scratch_.size());
  } catch (...) {
  }
  return 0;
}

// Finds the block by its address among the live ones. An address not on that list, null included,
// ends the process, since going on would mean working with corrupt bookkeeping.
std::int32_t lean_host::free_scratch(std::int32_t, std::int32_t, void **ptr) noexcept {
  try {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < live_scratch_.size(); ++i) {
      if (live_scratch_[i].memory != *ptr)
        continue;
      // Copied before the last element overwrites its slot; the order of the live list carries no
      // meaning.
      const scratch_block b = live_scratch_[i];
      live_scratch_[i] = live_scratch_.back();
      live_scratch_.pop_back();
      free_scratch_.push_back(b);
      // With 100, 300, 50 and 200 bytes kept, releasing a block of 80 makes five, and the one of
      // 50 is freed.
      if (free_scratch_.size() > kept_scratch) { // drop the smallest
        std::size_t smallest = 0;
        for (std::size_t j = 1; j < free_scratch_.size(); ++j)
          if (free_scratch_[j].size < free_scratch_[smallest].size)
            smallest = j;
        std::free(free_scratch_[smallest].memory);
        free_scratch_.erase(free_scratch_.begin() + std::ptrdiff_t(smallest));
      }
      *ptr = nullptr;
      return 0;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "lean host: the module released a block it was not given\n");
  std::abort();
}

// Blocks from here have no release service; they stay on tables_ until the host is destroyed.
void *lean_host::alloc(void *, std::size_t size, std::uint32_t) noexcept {
  try {
    std::lock_guard lock(mutex_);
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr)
      tables_.push_back(p);
    return p;
  } catch (...) {
    return nullptr;
  }
}

void lean_host::unexpected(std::int32_t g, std::int32_t s) noexcept {
  std::fprintf(stderr, "lean host: the module called service %d/%d, which serves nothing\n", int(g),
               int(s));
  std::abort();
}

} // namespace ourhost
