/*
 * Runs module functions and supplies their memory with little overhead. call publishes a
 * per-thread context, and alloc_result, reached from inside the module, uses it to place the
 * storage in the right lean_result. Results belong to their shared owners and so leave the host
 * with the caller, whereas scratch and table blocks belong to the host. Scratch moves between a
 * live and a free list under mutex_, which also guards the tables and the peak.
 */
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/broken_protocol.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/outcome.hpp"
#include "hosts/layer/wording.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>

namespace hosts::layer {

namespace {

constexpr std::size_t result_alignment = 64; // a cache line
constexpr std::size_t kept_scratch = 4;      // free blocks the pool keeps for reuse
// Lets alloc_result round a pool block's address up without moving it, so pool blocks need no
// padding.
static_assert(result_pool::block_alignment % result_alignment == 0);

// The call a thread is making: where its result goes.
struct call_context {
  lean_host *host;
  lean_result *out;
};
// One pointer per thread, so threads calling at the same time each fill their own result.
thread_local call_context *current_call = nullptr;

// ZOLIDES_KEPT_RESULT_MIB: the most MiB of released large results kept, in
// bytes, a whole number (0 keeps none); none when it is not set, or empty.
outcome<std::optional<std::size_t>> kept_bytes_from_environment() {
  const char *text = std::getenv("ZOLIDES_KEPT_RESULT_MIB");
  if (text == nullptr || *text == '\0')
    return std::nullopt;
  const std::string_view v(text);
  std::size_t mib = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), mib);
  // The whole text must be digits, and the bound keeps the shift from overflowing. "64" gives
  // 67108864 bytes; "64x" stops at the x and is a failure, as is " 64", since from_chars skips no
  // blanks.
  if (r.ec == std::errc() && r.ptr == v.data() + v.size() &&
      mib <= (std::numeric_limits<std::size_t>::max() >> 20))
    return std::optional<std::size_t>(mib << 20);
  return failure{takes("ZOLIDES_KEPT_RESULT_MIB", "a whole number of MiB", quoted(v))};
}

} // namespace

matrix lean_result::as_matrix() const {
  // Owner and data are passed separately because data may lie past the start of the owned memory,
  // moved there for alignment.
  return matrix::over(numeric_code, rows, cols, 8, owner, data);
}

lean_host::lean_host() : large_results_(std::make_shared<result_pool>()) {
  // A bad setting does not stop construction: it is reported and the pool keeps its own default.
  const outcome<std::optional<std::size_t>> most = kept_bytes_from_environment();
  if (!most)
    print_message(std::cerr, "zolides", most.reason() + ": the default is kept");
  else if (*most)
    large_results_->set_kept_bytes(**most);
}

// Scratch that the module never released is freed here as well. Results are not touched, since
// their owners free them.
lean_host::~lean_host() {
  for (const scratch_block &b : free_scratch_)
    std::free(b.memory);
  for (const scratch_block &b : live_scratch_)
    std::free(b.memory);
  for (void *t : tables_)
    std::free(t);
}

lean_result lean_host::call(const function_info &f, std::span<matrix *const> args) {
  lean_result out;
  call_context ctx{this, &out};
  // The outer context is saved and put back, so a call made while another is running on the same
  // thread does not lose the outer call's destination.
  call_context *outer = current_call;
  current_call = &ctx;
  out.status = loaded_module::invoke(f, args, std::int32_t(args.size()));
  current_call = outer;
  large_results_->release_idle();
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
  // The peak restarts from the blocks still live, not from zero, so it is never below the current
  // count.
  peak_ = live_scratch_.size();
}

result_pool::reserve lean_host::kept_result_blocks() const { return large_results_->kept(); }

void lean_host::set_kept_result_bytes(std::size_t most) { large_results_->set_kept_bytes(most); }

void lean_host::set_kept_result_idle(std::chrono::milliseconds most) {
  large_results_->set_idle_time(most);
}

void lean_host::release_kept_results() { large_results_->release_kept(); }

// Turning it on twice keeps the existing storage; turning it off drops the host's hold on it.
void lean_host::set_reuse_results(bool on) {
  if (!on)
    reused_.reset();
  else if (!reused_)
    reused_ = std::make_unique<reused_result>();
}

void *lean_host::alloc_result(std::int32_t, std::int32_t, std::int32_t, std::int32_t rows,
                              std::int32_t cols) noexcept {
  call_context *ctx = current_call;
  // A request outside a call, or during a call on another host, has no lean_result to fill and is
  // refused.
  if (ctx == nullptr || ctx->host != this || rows < 0 || cols < 0)
    return nullptr;
  const double bytes = double(rows) * double(cols) * 8.0; // in double: cannot wrap
  if (bytes > double(std::numeric_limits<std::size_t>::max() / 2))
    return nullptr;
  lean_result &r = *ctx->out;
  try {
    std::shared_ptr<void> storage = result_storage(std::size_t(bytes));
    if (!storage)
      return nullptr;
    // Rounds up to the next multiple of 64: 0x1010 becomes 0x1040, and 0x1040 stays put.
    const std::uintptr_t at =
        (reinterpret_cast<std::uintptr_t>(storage.get()) + result_alignment - 1) &
        ~std::uintptr_t(result_alignment - 1);
    // If the function asks for a second result in one call, this replaces the first and lets go of
    // its storage.
    r.owner = std::move(storage);
    r.rows = rows;
    r.cols = cols;
    r.data = reinterpret_cast<const double *>(at);
    return reinterpret_cast<void *>(at);
  } catch (...) {
    return nullptr; // no memory for the owner's record: as good as no result
  }
}

// Reuse, when on, takes precedence over the pool whatever the size. The reused and malloc paths
// ask for 64 extra bytes because the caller rounds the address up.
std::shared_ptr<void> lean_host::result_storage(std::size_t bytes) {
  if (reused_)
    return reused_->storage(bytes + result_alignment);
  if (bytes >= result_pool::large_result)
    return result_pool::lend(large_results_, bytes); // aligned: no room needed
  void *m = std::malloc(bytes + result_alignment);
  if (m == nullptr)
    return nullptr;
  return std::shared_ptr<void>(m, std::free); // freed if the owner's record cannot be made
}

std::int32_t lean_host::alloc_scratch(std::int32_t, std::int32_t, void **ptr,
                                      std::size_t bytes) noexcept {
  try {
    std::lock_guard lock(mutex_);
    scratch_block got{nullptr, 0};
    if (const auto kept = take_best_fit(free_scratch_, bytes, &scratch_block::size)) {
      got = *kept;
    } else {
      // malloc(0) may return null, which would look like running out of memory, so one byte is
      // requested instead.
      got = {std::malloc(bytes == 0 ? 1 : bytes), bytes};
      if (got.memory == nullptr)
        return 0;
    }
    live_scratch_.push_back(got);
    *ptr = got.memory;
    peak_ = std::max(peak_, live_scratch_.size());
  } catch (...) {
  }
  // Zero is returned even on failure; the module learns of it because *ptr was not set.
  return 0;
}

std::int32_t lean_host::free_scratch(std::int32_t, std::int32_t, void **ptr) noexcept {
  try {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < live_scratch_.size(); ++i) {
      if (live_scratch_[i].memory != *ptr)
        continue;
      const scratch_block b = live_scratch_[i];
      // The last entry fills the gap, so removal shifts nothing; the order of the live list
      // carries no meaning.
      live_scratch_[i] = live_scratch_.back();
      live_scratch_.pop_back();
      free_scratch_.push_back(b);
      // With free sizes 64, 16, 32 and 128, releasing a block of 8 makes five, and the 8 is freed.
      // Larger blocks are kept because they can serve more requests.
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
  // Reached when no live block matches, as with a null pointer or a second release. It does not
  // return, so no status is needed.
  broken_protocol("the module released a block it was not given");
}

void *lean_host::alloc(void *, std::size_t size, std::uint32_t) noexcept {
  try {
    std::lock_guard lock(mutex_);
    void *p = std::malloc(size == 0 ? 1 : size);
    // Tables have no release service, so they are remembered here for the destructor to free.
    if (p != nullptr)
      tables_.push_back(p);
    return p;
  } catch (...) {
    return nullptr;
  }
}

void lean_host::unexpected(std::int32_t g, std::int32_t s) noexcept {
  // The longest text, with two 11-character numbers, takes 72 bytes including the terminator.
  char what[80];
  std::snprintf(what, sizeof what, "the module called service %d/%d, which serves nothing", int(g),
                int(s));
  broken_protocol(what);
}

} // namespace hosts::layer
