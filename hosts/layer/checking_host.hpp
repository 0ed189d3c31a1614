// The checking host of the test suites: every service call recorded, faults
// injected on demand, every block it hands out fenced with guard bytes and
// filled with a sentinel, and scratch blocks counted until released.
// Single-threaded: one call at a time.
#pragma once

#include "hosts/layer/loader.hpp"
#include "hosts/layer/services.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::layer {

enum class service { raise_error, alloc_result, check_numeric, alloc_scratch, free_scratch, alloc };

const char *service_name(service s);

// One service call as the host saw it: its arguments, widened.
struct call_record {
  service which;
  std::int32_t group;
  std::int32_t slot;
  std::vector<std::int64_t> args;
};

// A block the host handed out: guard bytes on both sides, payload between.
struct host_block {
  unsigned char *payload = nullptr;
  std::size_t size = 0;
  service kind = service::alloc;
  std::int32_t rows = 0; // results only
  std::int32_t cols = 0;
  std::unique_ptr<unsigned char[]> storage;
  bool guards_intact() const;
};

inline constexpr unsigned char result_sentinel = 0xA5;  // fills a result before the call
inline constexpr unsigned char scratch_sentinel = 0xEE; // fills scratch when handed out

struct call_result {
  std::int32_t status;
  const host_block *result; // the result the function asked for, if any
};

class checking_host final : public service_provider {
public:
  checking_host();
  checking_host(const checking_host &) = delete;
  checking_host &operator=(const checking_host &) = delete;

  void *toolkit_record() { return toolkit_.record(); }
  unsigned char group_flag(std::int32_t group) const { return toolkit_.group_flag(group); }

  // Calls a function as the host does, the count held against its table row
  // first (std::invalid_argument when outside).
  call_result call(loaded_module &m, std::string_view name, std::span<matrix *const> args);
  // Calls entry `index` of the callback vector with any count.
  call_result call_entry(loaded_module &m, std::size_t index, std::span<matrix *const> args,
                         std::int32_t count);

  // Fault injection: the nth call (1-based, counted from now) of the service
  // fails; with `from_then_on`, every later call fails too. A failing
  // allocation returns null; a failing check_numeric refuses (returns 1).
  // Only those services can fail (std::invalid_argument for the others).
  void fail(service s, int nth, bool from_then_on = false);
  void clear_faults();

  // Results larger than this many bytes are refused (null), as a host that
  // runs out of memory would.
  void set_result_limit(std::size_t bytes) { result_limit_ = bytes; }
  // Offsets the next results by this many bytes (0 to 15) from 16-byte
  // alignment.
  void set_result_misalignment(std::size_t bytes);

  const std::vector<call_record> &calls() const { return calls_; }
  std::size_t count_calls(service s) const;
  void clear_calls() { calls_.clear(); }
  const std::vector<std::string> &faults_seen() const { return problems_; }

  // The state of the blocks handed out.
  std::size_t outstanding_scratch() const { return live_scratch_.size(); }
  bool all_guards_intact() const;
  // The last result handed out since the last call began, or null.
  const host_block *last_result() const { return last_result_; }
  void release_results();

private:
  // The services, which only the toolkit calls: each recorded, and the
  // allocations and the check failed on demand.
  std::int32_t raise_error(std::int32_t g, std::int32_t s, std::int32_t number,
                           std::int32_t zero) noexcept override;
  void *alloc_result(std::int32_t g, std::int32_t s, std::int32_t kind, std::int32_t rows,
                     std::int32_t cols) noexcept override;
  std::int32_t check_numeric(std::int32_t g, std::int32_t s, void *arg) noexcept override;
  std::int32_t alloc_scratch(std::int32_t g, std::int32_t s, void **ptr,
                             std::size_t bytes) noexcept override;
  std::int32_t free_scratch(std::int32_t g, std::int32_t s, void **ptr) noexcept override;
  void *alloc(void *self, std::size_t size, std::uint32_t flags) noexcept override;
  void unexpected(std::int32_t g, std::int32_t s) noexcept override;

  call_result run(const function_info &f, std::span<matrix *const> args, std::int32_t count);
  bool should_fail(service s);
  host_block *new_block(service kind, std::size_t size, unsigned char fill);

  toolkit toolkit_{*this};
  std::vector<call_record> calls_;
  std::vector<std::string> problems_;
  std::vector<std::unique_ptr<host_block>> blocks_;
  std::vector<unsigned char *> live_scratch_;
  const host_block *last_result_ = nullptr;
  struct fault {
    service which;
    std::size_t at; // call number (1-based) of that service
    bool from_then_on;
  };
  std::vector<fault> faults_;
  std::size_t service_calls_[6] = {};
  std::size_t result_limit_;
  std::size_t misalign_ = 0;
};

} // namespace hosts::layer
