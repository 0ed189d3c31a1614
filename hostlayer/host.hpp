// Our own small host: the services the module calls and the loader that walks
// the module's records the way the host interpreter does. Used by the tests,
// the benchmarks, the fuzzers and zolhost.
//
// Services follow the module's convention: the platform's default C calling
// convention, the group and slot numbers as two leading 32-bit arguments.
// Everything the module hands over is read by byte offset (hostlayer/abi.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zolhost {

inline constexpr std::int32_t group_errors = 30;
inline constexpr std::int32_t group_matrices = 138;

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
struct block {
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

// A matrix argument: the host's record (bytes laid out per abi) and its own
// exactly sized element storage.
class matrix {
public:
  static matrix numeric(std::int32_t rows, std::int32_t cols, std::span<const double> values);
  static matrix numeric_bits(std::int32_t rows, std::int32_t cols,
                             std::span<const std::uint64_t> bits);
  // Character matrix of `width`-byte elements given back to back (row-major).
  static matrix character(std::int32_t rows, std::int32_t cols, std::int32_t width,
                          std::string_view bytes);
  // A record with dimensions only and no element storage, for size tests.
  static matrix fake(unsigned char type_code, std::int32_t rows, std::int32_t cols,
                     std::int32_t width = 8);

  void *record() { return record_.get(); }
  unsigned char type_code() const;
  std::int32_t rows() const;
  std::int32_t cols() const;
  const unsigned char *data() const { return data_.get(); }
  void set_type_code(unsigned char code);

private:
  matrix(unsigned char type, std::int32_t rows, std::int32_t cols, std::int32_t width,
         std::size_t data_size, bool with_data);
  static matrix numeric_bytes(std::int32_t rows, std::int32_t cols, const void *elements,
                              std::size_t count);
  std::unique_ptr<unsigned char[]> record_;
  std::unique_ptr<unsigned char[]> data_;
};

// The host: toolkit, service vectors, allocator, call record, fault injection.
// One host is active at a time (the services are plain functions).
class host {
public:
  host();
  ~host();
  host(const host &) = delete;
  host &operator=(const host &) = delete;

  void *toolkit_record() { return toolkit_.data(); }
  unsigned char group_flag(std::int32_t group) const { return group_flags_[std::size_t(group)]; }

  // Fault injection: the nth call (1-based, counted from now) of the service
  // fails; with `from_then_on`, every later call fails too. A failing
  // allocation returns null; a failing check_numeric refuses (returns 1).
  void fail(service s, int nth, bool from_then_on = false);
  void clear_faults();

  // Results larger than this many bytes are refused (null), as a host that
  // runs out of memory would.
  void set_result_limit(std::size_t bytes) { result_limit_ = bytes; }
  // Offsets the next results by this many bytes from 16-byte alignment.
  void set_result_misalignment(std::size_t bytes) { misalign_ = bytes; }
  // Benchmark mode: results come from one reused, pre-touched buffer,
  // without guards or sentinel.
  void set_reuse_results(bool on) { reuse_results_ = on; }

  const std::vector<call_record> &calls() const { return calls_; }
  std::size_t count_calls(service s) const;
  void clear_calls() { calls_.clear(); }
  const std::vector<std::string> &faults_seen() const { return problems_; }

  // The state of the blocks handed out.
  std::size_t outstanding_scratch() const;
  bool all_guards_intact() const;
  // The last result handed out since begin_call(), or null.
  const block *last_result() const { return last_result_; }
  void begin_call() { last_result_ = nullptr; }
  void release_results();

  // Service entry points (called by the module through the service vectors).
  std::int32_t raise_error(std::int32_t g, std::int32_t s, std::int32_t number, std::int32_t zero);
  void *alloc_result(std::int32_t g, std::int32_t s, std::int32_t one, std::int32_t rows,
                     std::int32_t cols);
  std::int32_t check_numeric(std::int32_t g, std::int32_t s, void *arg);
  std::int32_t alloc_scratch(std::int32_t g, std::int32_t s, void **ptr, std::size_t bytes);
  std::int32_t free_scratch(std::int32_t g, std::int32_t s, void **ptr);
  void *alloc(void *self, std::size_t size, std::uint32_t flags);
  void unexpected(std::int32_t g, std::int32_t s);

  static host *current();

private:
  bool should_fail(service s);
  block *new_block(service kind, std::size_t size, unsigned char fill);

  std::vector<unsigned char> toolkit_;
  std::vector<void *> group_slots_[256];
  void *service_vectors_[256] = {};
  unsigned char group_flags_[256] = {};
  void *allocator_object_[1] = {};
  std::vector<call_record> calls_;
  std::vector<std::string> problems_;
  std::vector<std::unique_ptr<block>> blocks_;
  std::vector<unsigned char *> live_scratch_;
  const block *last_result_ = nullptr;
  struct fault {
    service which;
    std::size_t at; // call number (1-based) of that service
    bool from_then_on;
  };
  std::vector<fault> faults_;
  std::size_t service_calls_[6] = {};
  std::size_t result_limit_;
  std::size_t misalign_ = 0;
  bool reuse_results_ = false;
  std::unique_ptr<unsigned char[]> reuse_buffer_;
  std::size_t reuse_size_ = 0;
  block reuse_block_;
};

struct load_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct function_info {
  std::string name;
  std::int16_t min_args;
  std::int16_t max_args;
  std::uint32_t code_1, code_2, code_3;
  const unsigned char *row; // the row in the module's table
  void *entry;              // from the callback vector
};

struct call_result {
  std::int32_t status;
  const block *result; // the result the function asked for, if any
};

// The module as loaded by a host: opened through its only export, mcn_main
// called with the host's toolkit, and its records walked.
class module {
public:
  module(host &h, const std::string &path);
  ~module();
  module(const module &) = delete;
  module &operator=(const module &) = delete;

  const unsigned char *image() const { return image_; }
  const unsigned char *descriptor() const { return descriptor_; }
  const unsigned char *names_header() const { return names_; }
  const unsigned char *callback_vector() const { return callbacks_; }
  const std::vector<function_info> &functions() const { return functions_; }
  // Field text of the image block, up to its first NUL.
  std::string field(std::size_t offset, std::size_t width) const;
  std::string legal_notice() const;
  std::string module_name() const;

  void *handler(std::int32_t request) const;
  // Case-insensitive; null when there is no such function.
  const function_info *find(std::string_view name) const;
  // Calls a function as the host does, the count held against its table row
  // first (std::invalid_argument when outside).
  call_result call(std::string_view name, std::span<matrix *const> args);
  // Calls entry `index` of the callback vector with any count.
  call_result call_entry(std::size_t index, std::span<matrix *const> args, std::int32_t count);

private:
  host &host_;
  void *library_ = nullptr;
  const unsigned char *image_ = nullptr;
  const unsigned char *descriptor_ = nullptr;
  const unsigned char *names_ = nullptr;
  const unsigned char *callbacks_ = nullptr;
  std::vector<function_info> functions_;
};

// The module file next to the running executable.
std::string default_module_path();

// Little-endian reads of foreign bytes.
std::uint32_t read_u32(const void *p, std::size_t offset = 0);
std::int32_t read_i32(const void *p, std::size_t offset = 0);
std::int16_t read_i16(const void *p, std::size_t offset = 0);
const unsigned char *read_ptr(const void *p, std::size_t offset = 0);

} // namespace zolhost
