/*
 * Serves a module's requests while keeping evidence of how it behaved. A call goes through run,
 * which invokes the function; the module then calls back into the service methods, which log the
 * request, consult the planned faults and hand out blocks from new_block. blocks_ owns the memory,
 * while live_scratch_ and last_result_ only point into it, so they must be updated whenever a
 * block is erased. Misuse by the module is added to problems_ and the call goes on, so that a test
 * can inspect it afterwards.
 */
#include "hosts/layer/checking_host.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hosts::layer {

namespace {

constexpr std::size_t guard_size = 32;
constexpr unsigned char guard_byte = 0x5B;

// Pointers are logged as plain numbers, so a record stays readable after the memory it names is
// gone.
std::int64_t widen(const void *p) { return std::int64_t(reinterpret_cast<std::uintptr_t>(p)); }

} // namespace

const char *service_name(service s) {
  switch (s) {
  case service::raise_error:
    return "raise_error";
  case service::alloc_result:
    return "alloc_result";
  case service::check_numeric:
    return "check_numeric";
  case service::alloc_scratch:
    return "alloc_scratch";
  case service::free_scratch:
    return "free_scratch";
  case service::alloc:
    return "alloc";
  }
  return "?";
}

// Both fences are compared byte by byte, so a write up to 32 bytes before or after the payload is
// noticed unless it happens to store the guard value. A block without storage has no fences to
// read and counts as intact.
bool host_block::guards_intact() const {
  if (!storage)
    return true;
  const unsigned char *lo = payload - guard_size;
  const unsigned char *hi = payload + size;
  for (std::size_t i = 0; i < guard_size; ++i)
    if (lo[i] != guard_byte || hi[i] != guard_byte)
      return false;
  return true;
}

// The default limit on one result is 1 GiB in 32-bit builds and 4 GiB in 64-bit ones.
checking_host::checking_host()
    : result_limit_(abi::is32 ? std::size_t(1) << 30 : std::size_t(4) << 30) {}

call_result checking_host::call(loaded_module &m, std::string_view name,
                                std::span<matrix *const> args) {
  return run(m.checked(name, args.size()), args, std::int32_t(args.size()));
}

// Unlike call, this does not hold the count against the table row, so a test can pass a count that
// the function does not accept.
call_result checking_host::call_entry(loaded_module &m, std::size_t index,
                                      std::span<matrix *const> args, std::int32_t count) {
  return run(m.functions().at(index), args, count);
}

call_result checking_host::run(const function_info &f, std::span<matrix *const> args,
                               std::int32_t count) {
  // Cleared first, so that a call which allocates nothing cannot report the result of the call
  // before it. If a function asks for several results, the last one granted is reported.
  last_result_ = nullptr;
  const std::int32_t status = loaded_module::invoke(f, args, count);
  return {status, last_result_};
}

void checking_host::fail(service s, int nth, bool from_then_on) {
  if (s == service::raise_error || s == service::free_scratch)
    throw std::invalid_argument(std::string(service_name(s)) + " cannot fail: its result is "
                                                               "not looked at");
  // The call number is stored as an absolute one. After three alloc_scratch calls, nth = 2 is
  // stored as 5: the fourth call succeeds and the fifth fails.
  faults_.push_back({s, service_calls_[int(s)] + std::size_t(nth), from_then_on});
}

void checking_host::clear_faults() { faults_.clear(); }

void checking_host::set_result_misalignment(std::size_t bytes) {
  if (bytes > 15)
    throw std::invalid_argument("a result is offset by 0 to 15 bytes");
  misalign_ = bytes;
}

bool checking_host::should_fail(service s) {
  // The counter moves on each query, so a service must ask exactly once per call. It is separate
  // from calls_, which clear_calls may empty without disturbing planned faults.
  const std::size_t n = ++service_calls_[int(s)];
  for (const fault &f : faults_)
    if (f.which == s && (n == f.at || (f.from_then_on && n > f.at)))
      return true;
  return false;
}

std::size_t checking_host::count_calls(service s) const {
  return std::size_t(std::count_if(calls_.begin(), calls_.end(),
                                   [s](const call_record &c) { return c.which == s; }));
}

host_block *checking_host::new_block(service kind, std::size_t size, unsigned char fill) {
  auto b = std::make_unique<host_block>();
  // room to align the payload to 16 and then offset it by up to 15 bytes
  const std::size_t total = guard_size + 32 + size + guard_size;
  b->storage.reset(new unsigned char[total]);
  unsigned char *base = b->storage.get();
  // payload 16-byte aligned, plus the requested misalignment for results
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base) + guard_size;
  at = (at + 15) & ~std::uintptr_t(15);
  if (kind == service::alloc_result)
    at += misalign_;
  b->payload = reinterpret_cast<unsigned char *>(at);
  b->size = size;
  b->kind = kind;
  // The guards sit directly against the payload, wherever alignment put it, and not at the ends of
  // the storage. A payload of size 0 still gets both.
  std::memset(b->payload - guard_size, guard_byte, guard_size);
  std::memset(b->payload, fill, size);
  std::memset(b->payload + size, guard_byte, guard_size);
  blocks_.push_back(std::move(b));
  return blocks_.back().get();
}

bool checking_host::all_guards_intact() const {
  return std::all_of(blocks_.begin(), blocks_.end(),
                     [](const std::unique_ptr<host_block> &b) { return b->guards_intact(); });
}

// Results live until this is called or the host is destroyed. Pointers to them in earlier
// call_result values dangle afterwards, which is why last_result_ is reset too.
void checking_host::release_results() {
  last_result_ = nullptr;
  std::erase_if(blocks_, [](const std::unique_ptr<host_block> &b) {
    return b->kind == service::alloc_result;
  });
}

std::int32_t checking_host::raise_error(std::int32_t g, std::int32_t s, std::int32_t number,
                                        std::int32_t zero) noexcept {
  calls_.push_back({service::raise_error, g, s, {number, zero}});
  return 0;
}

void *checking_host::alloc_result(std::int32_t g, std::int32_t s, std::int32_t kind,
                                  std::int32_t rows, std::int32_t cols) noexcept {
  calls_.push_back({service::alloc_result, g, s, {kind, rows, cols}});
  // The fault is asked about before the dimensions, so a request with negative dimensions still
  // uses up a call number.
  if (should_fail(service::alloc_result) || rows < 0 || cols < 0)
    return nullptr;
  // Computed in double because integers could wrap: 65536 by 65536 is 0 in 32 bits, but here gives
  // 34359738368 bytes and is refused under the default limit.
  const double bytes = double(rows) * double(cols) * 8.0;
  if (bytes > double(result_limit_))
    return nullptr;
  host_block *b = new_block(service::alloc_result, std::size_t(bytes), result_sentinel);
  b->rows = rows;
  b->cols = cols;
  last_result_ = b;
  return b->payload;
}

std::int32_t checking_host::check_numeric(std::int32_t g, std::int32_t s, void *arg) noexcept {
  calls_.push_back({service::check_numeric, g, s, {widen(arg)}});
  return should_fail(service::check_numeric) ? 1 : 0;
}

std::int32_t checking_host::alloc_scratch(std::int32_t g, std::int32_t s, void **ptr,
                                          std::size_t bytes) noexcept {
  calls_.push_back({service::alloc_scratch, g, s, {widen(ptr), std::int64_t(bytes)}});
  if (*ptr != nullptr)
    problems_.push_back("alloc_scratch: the pointer was not null on entry");
  // The return value is 0 either way. A refusal shows only in *ptr, which is left as it came in.
  if (should_fail(service::alloc_scratch))
    return 0;
  host_block *b = new_block(service::alloc_scratch, bytes, scratch_sentinel);
  live_scratch_.push_back(b->payload);
  *ptr = b->payload;
  return 0;
}

// Only blocks from alloc_scratch that are still live are accepted, so a second release, a result
// or a table is noted as a problem and nothing is freed.
std::int32_t checking_host::free_scratch(std::int32_t g, std::int32_t s, void **ptr) noexcept {
  calls_.push_back({service::free_scratch, g, s, {widen(ptr)}});
  auto it =
      std::find(live_scratch_.begin(), live_scratch_.end(), static_cast<unsigned char *>(*ptr));
  if (it == live_scratch_.end()) {
    problems_.push_back("free_scratch: not a live scratch block");
    return 0;
  }
  live_scratch_.erase(it);
  // The search cannot come up empty: a live scratch payload keeps its entry in blocks_ until the
  // erase below, and release_results removes only results.
  auto b =
      std::find_if(blocks_.begin(), blocks_.end(), [ptr](const std::unique_ptr<host_block> &x) {
        return x->payload == static_cast<unsigned char *>(*ptr);
      });
  // The guards must be read before the erase, which frees the memory they lie in.
  if (!(*b)->guards_intact())
    problems_.push_back("free_scratch: the block's guard bytes were overwritten");
  blocks_.erase(b);
  *ptr = nullptr;
  return 0;
}

void *checking_host::alloc(void *self, std::size_t size, std::uint32_t flags) noexcept {
  calls_.push_back({service::alloc, 0, 0, {widen(self), std::int64_t(size), std::int64_t(flags)}});
  if (self != toolkit_.allocator_object())
    problems_.push_back("alloc: called with another object");
  if (should_fail(service::alloc))
    return nullptr;
  // No service takes such a block back; it stays in blocks_ for the life of the host, and
  // all_guards_intact goes on checking it.
  return new_block(service::alloc, size, result_sentinel)->payload;
}

void checking_host::unexpected(std::int32_t g, std::int32_t s) noexcept {
  problems_.push_back("unexpected service " + std::to_string(g) + "/" + std::to_string(s));
}

} // namespace hosts::layer
