// The lean host: services that do only what a host must, with no record of
// calls, no guard bytes and no sentinel fill. zolhost, the Python package and
// the benchmarks serve the module's calls with it.
//
// Safe for calls from several threads at once through its one toolkit: each
// call's result goes to the thread that made it, and scratch comes from a
// shared pool of reused blocks, as a host's allocator would serve it. Large
// results come from the host's result pool (result_pool.hpp). Every lock it
// takes is fork-safe (fork_safe_mutex.hpp): the child of a fork made while
// another thread was in a call calls the module as well.
#pragma once

#include "hosts/layer/fork_safe_mutex.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/layer/result_pool.hpp"
#include "hosts/layer/reused_result.hpp"
#include "hosts/layer/services.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace hosts::layer {

// What a call gave back: its status and, if the function asked for one, its
// result (rows x cols doubles at `data`, kept alive by `owner`).
struct lean_result {
  std::int32_t status = 0;
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  const double *data = nullptr;
  std::shared_ptr<const void> owner;

  bool has_result() const { return data != nullptr; }
  // The result as an argument record over the same storage: no copy.
  matrix as_matrix() const;
};

class lean_host final : public service_provider {
public:
  lean_host();
  ~lean_host();
  lean_host(const lean_host &) = delete;
  lean_host &operator=(const lean_host &) = delete;

  void *toolkit_record() { return toolkit_.record(); }

  // Calls a function as the host does.
  lean_result call(const function_info &f, std::span<matrix *const> args);

  // Benchmark mode (reused_result.hpp): every result is written into one
  // reused, pre-touched buffer, valid until the next call; one thread only.
  void set_reuse_results(bool on);

  // Scratch blocks handed out and not yet released: now, and the most at once
  // (since the host was made, or since the peak was last reset to now).
  std::size_t outstanding_scratch() const;
  std::size_t peak_scratch() const;
  void reset_peak_scratch();

  // Released large result blocks kept for the next result, and their bytes.
  result_pool::reserve kept_result_blocks() const;
  // The most bytes kept: 512 MiB, or ZOLIDES_KEPT_RESULT_MIB MiB when the
  // environment says so as the host is made, until set; 0 keeps none, so
  // that every large result has fresh pages. Kept blocks past it go now.
  void set_kept_result_bytes(std::size_t most);
  // How long a kept block may lie unused (10 s unless set): one unused
  // longer goes back to the system at the host's next call (or the pool's
  // next take or give back); 0 lets them go at the next call.
  void set_kept_result_idle(std::chrono::milliseconds most);
  // Gives every kept block back to the system now (a process's host asks
  // when memory is short, or before it waits).
  void release_kept_results();

private:
  // The services, which only the toolkit calls. An error the module raises
  // is passed over and every numeric argument accepted: the
  // service_provider's own.
  void *alloc_result(std::int32_t g, std::int32_t s, std::int32_t kind, std::int32_t rows,
                     std::int32_t cols) noexcept override;
  std::int32_t alloc_scratch(std::int32_t g, std::int32_t s, void **ptr,
                             std::size_t bytes) noexcept override;
  std::int32_t free_scratch(std::int32_t g, std::int32_t s, void **ptr) noexcept override;
  void *alloc(void *self, std::size_t size, std::uint32_t flags) noexcept override;
  void unexpected(std::int32_t g, std::int32_t s) noexcept override;

  struct scratch_block {
    void *memory;
    std::size_t size;
  };

  // Storage for a result of `bytes` and room to align it: the owner's
  // pointer. Null when there is none; std::bad_alloc when the owner's record
  // cannot be made.
  std::shared_ptr<void> result_storage(std::size_t bytes);

  toolkit toolkit_{*this};
  std::shared_ptr<result_pool> large_results_; // shared with the results' owners
  mutable fork_safe_mutex mutex_;              // guards the pools below and the peak
  std::vector<scratch_block> free_scratch_;
  std::vector<scratch_block> live_scratch_;
  std::vector<void *> tables_;            // the module's handler records, freed with the host
  std::size_t peak_ = 0;                  // the most live scratch blocks at once
  std::unique_ptr<reused_result> reused_; // in benchmark mode
};

} // namespace hosts::layer
