/*
 * Stands in for the host interpreter: it builds the toolkit record a module expects, loads the
 * module, walks its tables and calls its functions. A module reaches the services through plain
 * function pointers, which forward to the one active host; that host logs the call, applies
 * injected faults and hands out guarded memory. Matrix arguments are raw byte records, so the
 * module sees the interface's layout and not a C++ type. Create the host first, then the module,
 * then the matrices, and keep the host alive as long as the module. A call clears the last result,
 * runs the entry, and returns its status with whatever result block was requested.
 */
#include "hostlayer/host.hpp"
#include "hostlayer/abi.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace zolhost {

namespace {

constexpr std::size_t guard_size = 32;
constexpr unsigned char guard_byte = 0x5B;
// Must stay above the highest slot filled in the host constructor, which is 45.
constexpr std::size_t slots_per_group = 64;

// The services receive no context pointer, so this is how they find their host. The constructor
// sets it and the destructor clears it.
host *active_host = nullptr;

// Writes exactly sizeof(value) bytes, so the argument's type must match the field's width. The
// copy works at unaligned offsets too.
template <typename value> void put(void *base, std::size_t offset, value v) {
  std::memcpy(static_cast<unsigned char *>(base) + offset, &v, sizeof v);
}

// The service functions the toolkit hands out: each forwards to the active host.
std::int32_t raise_error_service(std::int32_t g, std::int32_t s, std::int32_t number,
                                 std::int32_t zero) {
  return host::current()->raise_error(g, s, number, zero);
}
void *alloc_result_service(std::int32_t g, std::int32_t s, std::int32_t one, std::int32_t rows,
                           std::int32_t cols) {
  return host::current()->alloc_result(g, s, one, rows, cols);
}
std::int32_t check_numeric_service(std::int32_t g, std::int32_t s, void *arg) {
  return host::current()->check_numeric(g, s, arg);
}
std::int32_t alloc_scratch_service(std::int32_t g, std::int32_t s, void **ptr, std::size_t bytes) {
  return host::current()->alloc_scratch(g, s, ptr, bytes);
}
std::int32_t free_scratch_service(std::int32_t g, std::int32_t s, void **ptr) {
  return host::current()->free_scratch(g, s, ptr);
}
void *allocator_function(void *self, std::size_t size, std::uint32_t flags) {
  return host::current()->alloc(self, size, flags);
}
// Fills the unassigned slots of the two known groups. It reads just the two leading arguments,
// whatever else the caller passed, and returns 0 so the run goes on with the problem noted.
std::int32_t unexpected_service(std::int32_t g, std::int32_t s) {
  host::current()->unexpected(g, s);
  return 0;
}

template <typename fn> void *as_pointer(fn f) { return reinterpret_cast<void *>(f); }

// Going through uintptr_t zero-extends a 32-bit address instead of spreading its top bit.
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
  // Reached only when the value is none of the enumerators.
  return "?";
}

// The readers copy bytes instead of casting the pointer, so foreign records need no particular
// alignment.
std::uint32_t read_u32(const void *p, std::size_t offset) {
  std::uint32_t v;
  std::memcpy(&v, static_cast<const unsigned char *>(p) + offset, sizeof v);
  return v;
}
std::int32_t read_i32(const void *p, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, static_cast<const unsigned char *>(p) + offset, sizeof v);
  return v;
}
std::int16_t read_i16(const void *p, std::size_t offset) {
  std::int16_t v;
  std::memcpy(&v, static_cast<const unsigned char *>(p) + offset, sizeof v);
  return v;
}
const unsigned char *read_ptr(const void *p, std::size_t offset) {
  const unsigned char *v;
  std::memcpy(&v, static_cast<const unsigned char *>(p) + offset, sizeof v);
  return v;
}

// ---------------------------------------------------------------- blocks

bool block::guards_intact() const {
  // A block without storage of its own, such as the reused benchmark block, has no guards to
  // check.
  if (!storage)
    return true;
  const unsigned char *lo = payload - guard_size;
  const unsigned char *hi = payload + size;
  // The upper guard begins right at payload + size, so even a one-byte overrun changes it.
  for (std::size_t i = 0; i < guard_size; ++i)
    if (lo[i] != guard_byte || hi[i] != guard_byte)
      return false;
  return true;
}

// ---------------------------------------------------------------- matrix

matrix::matrix(unsigned char type, std::int32_t rows, std::int32_t cols, std::int32_t width,
               std::size_t data_size, bool with_data)
    : record_(new unsigned char[abi::arg_size]) {
  std::memset(record_.get(), 0x3C, abi::arg_size); // the host's own bytes: not zero
  // A matrix with no elements still gets one byte, so its data pointer is not null; a null data
  // pointer marks a fake matrix.
  if (with_data)
    data_.reset(new unsigned char[data_size == 0 ? 1 : data_size]);
  // The type code is one byte wide, so the three bytes after it keep the filler.
  put(record_.get(), abi::arg_type_code, type);
  put(record_.get(), abi::arg_elem_width, width);
  put(record_.get(), abi::arg_nrow, rows);
  put(record_.get(), abi::arg_ncol, cols);
  // The record holds the address of the element storage. Moving a matrix moves ownership but not
  // the heap blocks, so this pointer stays good.
  put(record_.get(), abi::arg_data, static_cast<void *>(data_.get()));
}

matrix matrix::numeric(std::int32_t rows, std::int32_t cols, std::span<const double> values) {
  return numeric_bytes(rows, cols, values.data(), values.size());
}

// Takes raw bit patterns, so NaN payloads and signed zeros reach the module unchanged.
matrix matrix::numeric_bits(std::int32_t rows, std::int32_t cols,
                            std::span<const std::uint64_t> bits) {
  return numeric_bytes(rows, cols, bits.data(), bits.size());
}

matrix matrix::numeric_bytes(std::int32_t rows, std::int32_t cols, const void *elements,
                             std::size_t count) {
  // A 2 by 3 matrix needs 6 values and 48 bytes of storage; any other count is rejected before
  // anything is built.
  const std::size_t n = std::size_t(rows) * std::size_t(cols);
  if (count != n)
    throw std::invalid_argument("numeric matrix: wrong number of values");
  matrix m('n', rows, cols, 8, n * sizeof(double), true);
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0)
    std::memcpy(m.data_.get(), elements, n * sizeof(double)); // as bytes: no x87 trip
  return m;
}

matrix matrix::character(std::int32_t rows, std::int32_t cols, std::int32_t width,
                         std::string_view bytes) {
  // Width counts bytes per element: 2 rows, 3 columns and width 4 need 24 bytes.
  const std::size_t n = std::size_t(rows) * std::size_t(cols) * std::size_t(width);
  if (bytes.size() != n)
    throw std::invalid_argument("character matrix: wrong number of bytes");
  matrix m('c', rows, cols, width, n, true);
  if (n > 0)
    std::memcpy(m.data_.get(), bytes.data(), n);
  return m;
}

matrix matrix::fake(unsigned char type_code, std::int32_t rows, std::int32_t cols,
                    std::int32_t width) {
  // No storage is made, so huge dimensions cost nothing, but the module must not read any element
  // of it.
  return matrix(type_code, rows, cols, width, 0, false);
}

unsigned char matrix::type_code() const { return record_[abi::arg_type_code]; }
// Dimensions are read back from the record, not from separate copies, so a module that overwrote
// them is noticed.
std::int32_t matrix::rows() const { return read_i32(record_.get(), abi::arg_nrow); }
std::int32_t matrix::cols() const { return read_i32(record_.get(), abi::arg_ncol); }
// Changes the label alone; the element width, dimensions and data stay as built.
void matrix::set_type_code(unsigned char code) { record_[abi::arg_type_code] = code; }

// ---------------------------------------------------------------- host

host::host()
    : toolkit_(abi::tk_size, 0x3C),
      result_limit_(abi::is32 ? std::size_t(1) << 30 : std::size_t(4) << 30) {
  // Thrown before active_host is touched, so the host already running keeps its services.
  if (active_host != nullptr)
    throw std::logic_error("only one host at a time");
  active_host = this;
  for (std::size_t g = 0; g < 256; ++g) {
    if (g != std::size_t(group_errors) && g != std::size_t(group_matrices))
      continue; // groups the module has no business with stay null
    // Fill first, then overwrite the known slots below. The vectors must not be resized
    // afterwards, because the module is given the address of their data.
    group_slots_[g].assign(slots_per_group, as_pointer(unexpected_service));
    service_vectors_[g] = group_slots_[g].data();
  }
  group_slots_[group_errors][4] = as_pointer(raise_error_service);
  group_slots_[group_matrices][5] = as_pointer(alloc_result_service);
  group_slots_[group_matrices][11] = as_pointer(alloc_scratch_service);
  group_slots_[group_matrices][13] = as_pointer(free_scratch_service);
  group_slots_[group_matrices][45] = as_pointer(check_numeric_service);
  // The allocator object is a single word holding its function's address; the module passes the
  // object back as the first argument.
  allocator_object_[0] = as_pointer(allocator_function);
  // The toolkit points into this host's own members, which is one reason a host cannot be copied.
  // Toolkit bytes not set here keep the 0x3C filler.
  put(toolkit_.data(), abi::tk_service_vectors, static_cast<void *>(service_vectors_));
  put(toolkit_.data(), abi::tk_group_used_flags, static_cast<void *>(group_flags_));
  put(toolkit_.data(), abi::tk_allocator, static_cast<void *>(allocator_object_));
}

host::~host() { active_host = nullptr; }

host *host::current() {
  // Aborts instead of throwing, since an exception would have to unwind through the module's
  // frames.
  if (active_host == nullptr)
    std::abort(); // a module called a service with no host alive
  return active_host;
}

// Stores an absolute call number. After three alloc_result calls, nth = 2 gives 3 + 2 = 5, so the
// fifth call fails.
void host::fail(service s, int nth, bool from_then_on) {
  faults_.push_back({s, service_calls_[int(s)] + std::size_t(nth), from_then_on});
}

void host::clear_faults() { faults_.clear(); }

// Advances the service's call number, so a service must ask exactly once per call. The numbers
// keep growing when calls or faults are cleared, so a one-time fault cannot fire twice.
bool host::should_fail(service s) {
  const std::size_t n = ++service_calls_[int(s)];
  for (const fault &f : faults_)
    if (f.which == s && (n == f.at || (f.from_then_on && n > f.at)))
      return true;
  return false;
}

// Counts the logged calls, so clear_calls() resets this but not the numbers that faults are
// matched against.
std::size_t host::count_calls(service s) const {
  return std::size_t(std::count_if(calls_.begin(), calls_.end(),
                                   [s](const call_record &c) { return c.which == s; }));
}

block *host::new_block(service kind, std::size_t size, unsigned char fill) {
  auto b = std::make_unique<block>();
  // The 16 spare bytes must cover the alignment padding and the misalignment together. With a base
  // at 0x1008, the payload moves from 0x1028 to 0x1030, using 8 and leaving 8 for the
  // misalignment.
  const std::size_t total = guard_size + 16 + size + guard_size;
  b->storage.reset(new unsigned char[total]);
  unsigned char *base = b->storage.get();
  // payload 16-byte aligned, plus the requested misalignment for results
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base) + guard_size;
  at = (at + 15) & ~std::uintptr_t(15);
  // Scratch and allocator blocks keep their 16-byte alignment; only results are shifted.
  if (kind == service::alloc_result)
    at += misalign_;
  b->payload = reinterpret_cast<unsigned char *>(at);
  b->size = size;
  b->kind = kind;
  std::memset(b->payload - guard_size, guard_byte, guard_size);
  std::memset(b->payload, fill, size);
  std::memset(b->payload + size, guard_byte, guard_size);
  // The vector holds pointers to blocks, so the address returned here survives later growth of the
  // vector.
  blocks_.push_back(std::move(b));
  return blocks_.back().get();
}

// A count above zero after a call means the function left scratch unfreed.
std::size_t host::outstanding_scratch() const { return live_scratch_.size(); }

bool host::all_guards_intact() const {
  return std::all_of(blocks_.begin(), blocks_.end(),
                     [](const std::unique_ptr<block> &b) { return b->guards_intact(); });
}

void host::release_results() {
  // Cleared first because it may point at a block about to be erased. Result pointers kept from
  // earlier calls become invalid here too, while scratch and allocator blocks stay.
  last_result_ = nullptr;
  std::erase_if(blocks_,
                [](const std::unique_ptr<block> &b) { return b->kind == service::alloc_result; });
}

std::int32_t host::raise_error(std::int32_t g, std::int32_t s, std::int32_t number,
                               std::int32_t zero) {
  // The error is only logged; tests find its number as the first argument in calls().
  calls_.push_back({service::raise_error, g, s, {number, zero}});
  return 0;
}

void *host::alloc_result(std::int32_t g, std::int32_t s, std::int32_t one, std::int32_t rows,
                         std::int32_t cols) {
  calls_.push_back({service::alloc_result, g, s, {one, rows, cols}});
  // should_fail comes first so that a call with negative dimensions is still counted.
  if (should_fail(service::alloc_result) || rows < 0 || cols < 0)
    return nullptr;
  // Computed in double because the product can overflow a 32-bit size: 65536 by 65536 elements
  // need 2^35 bytes, which would wrap to 0.
  const double bytes = double(rows) * double(cols) * 8.0;
  if (bytes > double(result_limit_))
    return nullptr;
  const std::size_t size = std::size_t(bytes);
  if (reuse_results_) {
    // The buffer grows but does not shrink, and touching it here keeps first-use page faults out
    // of the later calls that fit in it.
    if (size > reuse_size_) {
      reuse_buffer_.reset(new unsigned char[size + 16]);
      std::memset(reuse_buffer_.get(), 0, size + 16); // touch every page once
      reuse_size_ = size;
    }
    // Rounding up moves the address by at most 15 bytes, which the 16 extra bytes cover.
    std::uintptr_t at =
        (reinterpret_cast<std::uintptr_t>(reuse_buffer_.get()) + 15) & ~std::uintptr_t(15);
    reuse_block_.payload = reinterpret_cast<unsigned char *>(at);
    reuse_block_.size = size;
    reuse_block_.kind = service::alloc_result;
    reuse_block_.rows = rows;
    reuse_block_.cols = cols;
    // Each reused result shares this one block, so an earlier call's result pointer now describes
    // the newest result.
    last_result_ = &reuse_block_;
    return reuse_block_.payload;
  }
  block *b = new_block(service::alloc_result, size, result_sentinel);
  b->rows = rows;
  b->cols = cols;
  last_result_ = b;
  return b->payload;
}

std::int32_t host::check_numeric(std::int32_t g, std::int32_t s, void *arg) {
  calls_.push_back({service::check_numeric, g, s, {widen(arg)}});
  // The argument's record is not examined: the answer depends on injected faults alone.
  return should_fail(service::check_numeric) ? 1 : 0;
}

std::int32_t host::alloc_scratch(std::int32_t g, std::int32_t s, void **ptr, std::size_t bytes) {
  calls_.push_back({service::alloc_scratch, g, s, {widen(ptr), std::int64_t(bytes)}});
  if (*ptr != nullptr)
    problems_.push_back("alloc_scratch: the pointer was not null on entry");
  // Failure also returns 0 and is shown only by the pointer staying as it was. That is why it has
  // to be null on entry.
  if (should_fail(service::alloc_scratch))
    return 0;
  block *b = new_block(service::alloc_scratch, bytes, scratch_sentinel);
  live_scratch_.push_back(b->payload);
  *ptr = b->payload;
  return 0;
}

std::int32_t host::free_scratch(std::int32_t g, std::int32_t s, void **ptr) {
  calls_.push_back({service::free_scratch, g, s, {widen(ptr)}});
  should_fail(service::free_scratch);
  // Looking the address up before using it turns a null, foreign or already freed pointer into a
  // recorded problem instead of a crash.
  auto it =
      std::find(live_scratch_.begin(), live_scratch_.end(), static_cast<unsigned char *>(*ptr));
  if (it == live_scratch_.end()) {
    problems_.push_back("free_scratch: not a live scratch block");
    return 0;
  }
  live_scratch_.erase(it);
  // Always found: a live scratch payload has its block in blocks_, and release_results() removes
  // result blocks only.
  auto b = std::find_if(blocks_.begin(), blocks_.end(), [ptr](const std::unique_ptr<block> &x) {
    return x->payload == static_cast<unsigned char *>(*ptr);
  });
  // The guards go away with the block, so this is the last moment to check them.
  if (!(*b)->guards_intact())
    problems_.push_back("free_scratch: the block's guard bytes were overwritten");
  // The search above reads *ptr, so it is nulled only after this. The null then lets the same
  // variable pass the entry check of alloc_scratch.
  blocks_.erase(b);
  *ptr = nullptr;
  return 0;
}

void *host::alloc(void *self, std::size_t size, std::uint32_t flags) {
  // This service belongs to no group, so group and slot are logged as 0.
  calls_.push_back({service::alloc, 0, 0, {widen(self), std::int64_t(size), std::int64_t(flags)}});
  if (self != static_cast<void *>(allocator_object_))
    problems_.push_back("alloc: called with another object");
  if (should_fail(service::alloc))
    return nullptr;
  // These blocks have no matching free and live until the host is destroyed.
  return new_block(service::alloc, size, result_sentinel)->payload;
}

void host::unexpected(std::int32_t g, std::int32_t s) {
  problems_.push_back("unexpected service " + std::to_string(g) + "/" + std::to_string(s));
}

// ---------------------------------------------------------------- module

namespace {

constexpr char image_marker_text[] = "ZOL_Image_Information=";
constexpr std::uint32_t image_magic_value = 0xB0BDEBEDu;

// A field that fills its whole width has no NUL, so the width bounds both the search and the copy.
std::string bounded_text(const unsigned char *p, std::size_t width) {
  const void *nul = std::memchr(p, 0, width);
  const std::size_t n = nul ? std::size_t(static_cast<const unsigned char *>(nul) - p) : width;
  return std::string(reinterpret_cast<const char *>(p), n);
}

using mcn_main_fn = void *(*)(void *, std::int32_t);
using handler_fn = void *(*)(std::int32_t);
using entry_fn = std::int32_t (*)(void **, std::int32_t *);

#if defined(_WIN32)
void *open_library(const std::string &path) {
  return reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
}
void *find_symbol(void *lib, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void close_library(void *lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
std::string open_error() { return "error " + std::to_string(GetLastError()); }
#else
// RTLD_NOW makes an unresolved symbol fail here and not in the middle of a call; RTLD_LOCAL keeps
// the module's symbols from resolving those of libraries loaded later.
void *open_library(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void *find_symbol(void *lib, const char *name) { return dlsym(lib, name); }
void close_library(void *lib) { dlclose(lib); }
std::string open_error() {
  const char *e = dlerror();
  return e ? e : "unknown error";
}
#endif

} // namespace

module::module(host &h, const std::string &path) :host_(h) {
  // Stays outside the try block: if loading fails there is no library to close.
  library_ = open_library(path);
  if (library_ == nullptr)
    throw load_error("cannot load module " + path + ": " + open_error());
  try {
    void *entry = find_symbol(library_, "mcn_main");
    if (entry == nullptr)
      throw load_error("module " + path + " does not export mcn_main");
    // The toolkit must be complete by now, since the module may use it from this call on.
    image_ = static_cast<const unsigned char *>(
        reinterpret_cast<mcn_main_fn>(entry)(h.toolkit_record(), 0));
    if (image_ == nullptr)
      throw load_error("mcn_main returned no image block");
    // The size includes the closing NUL, so 23 bytes are compared, ending just before the magic at
    // offset 24.
    if (std::memcmp(image_ + abi::image_marker, image_marker_text, sizeof image_marker_text) != 0 ||
        read_u32(image_, abi::image_magic) != image_magic_value)
      throw load_error("malformed image block: marker or magic is wrong");
    const unsigned char *list = read_ptr(image_, abi::image_module_list);
    // Only slot 0 of the list is read; the descriptor found there serves the whole module.
    if (list == nullptr || (descriptor_ = read_ptr(list, 0)) == nullptr)
      throw load_error("malformed image block: no module descriptor");
    if (read_ptr(descriptor_, abi::desc_handler) == nullptr)
      throw load_error("malformed module descriptor: no handler");

    // handler() reads its address from the descriptor, so both requests must follow the checks
    // above.
    names_ = static_cast<const unsigned char *>(handler(1));
    callbacks_ = static_cast<const unsigned char *>(handler(2));
    if (names_ == nullptr || callbacks_ == nullptr)
      throw load_error("the module handler returned no function table");
    const std::int32_t count = read_i32(names_, abi::names_count);
    const unsigned char *table = read_ptr(names_, abi::names_table);
    // The bound keeps a garbage count from sending the loop below far outside the table.
    if (count < 1 || count > 256 || table == nullptr)
      throw load_error("malformed function table");
    for (std::int32_t i = 0; i < count; ++i) {
      const unsigned char *row = table + std::size_t(i) * abi::entry_size;
      function_info f;
      f.name = bounded_text(row + abi::entry_name, abi::entry_name_width);
      f.min_args = read_i16(row, abi::entry_min);
      f.max_args = read_i16(row, abi::entry_max);
      f.code_1 = read_u32(row, abi::entry_code_1);
      f.code_2 = read_u32(row, abi::entry_code_2);
      f.code_3 = read_u32(row, abi::entry_code_3);
      f.row = row;
      // Row i and callback i belong together. The vector's first word is skipped, so with 8-byte
      // pointers entry 2 lies at 8 + 16 = 24.
      f.entry = const_cast<unsigned char *>(
          read_ptr(callbacks_, abi::callback_entries + abi::ptr * std::size_t(i)));
      functions_.push_back(std::move(f));
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the library has to be closed here.
    close_library(library_);
    throw;
  }
}

// The image, table rows and entry addresses lie in the library, so copies of those pointers are
// dead after this.
module::~module() { close_library(library_); }

std::string module::field(std::size_t offset, std::size_t width) const {
  return bounded_text(image_ + offset, width);
}

std::string module::legal_notice() const {
  const unsigned char *p = read_ptr(image_, abi::image_legal_notice);
  return p ? std::string(reinterpret_cast<const char *>(p)) : std::string();
}

std::string module::module_name() const {
  // Takes exactly 8 bytes, so any padding in the name is kept, unlike in field().
  return std::string(reinterpret_cast<const char *>(descriptor_ + abi::desc_name), 8);
}

void *module::handler(std::int32_t request) const {
  auto fn = reinterpret_cast<handler_fn>(
      const_cast<unsigned char *>(read_ptr(descriptor_, abi::desc_handler)));
  return fn(request);
}

const function_info *module::find(std::string_view name) const {
  auto same = [name](const std::string &s) {
    // Comparing sizes first keeps std::equal from reading past the end of the name.
    return s.size() == name.size() &&
           std::equal(s.begin(), s.end(), name.begin(), [](char a, char b) {
             // toupper is undefined for negative values, which a plain char can hold, hence the
             // casts.
             return std::toupper(static_cast<unsigned char>(a)) ==
                    std::toupper(static_cast<unsigned char>(b));
           });
  };
  for (const function_info &f : functions_)
    if (same(f.name))
      return &f;
  return nullptr;
}

call_result module::call(std::string_view name, std::span<matrix *const> args) {
  const function_info *f = find(name);
  if (f == nullptr)
    throw std::invalid_argument("no function " + std::string(name));
  const auto n = std::int32_t(args.size());
  if (n < f->min_args || n > f->max_args)
    throw std::invalid_argument(f->name + ": wrong number of arguments");
  // find() returns a pointer into functions_, so the difference is the row's index.
  return call_entry(std::size_t(f - functions_.data()), args, n);
}

call_result module::call_entry(std::size_t index, std::span<matrix *const> args,
                               std::int32_t count) {
  std::vector<void *> records;
  for (matrix *m : args)
    records.push_back(m->record());
  // A null ends the list, which also gives a call without arguments a valid array to point at.
  records.push_back(nullptr);
  // Without this, a function that asks for no result would appear to return the previous call's
  // block.
  host_.begin_call();
  auto fn = reinterpret_cast<entry_fn>(functions_.at(index).entry);
  // The count goes by address and may differ from the number of records, which lets tests pass
  // counts that call() would refuse.
  const std::int32_t status = fn(records.data(), &count);
  // The block is reported whatever the status is. It belongs to the host and lasts until
  // release_results() or the host's end.
  return {status, host_.last_result()};
}

std::string default_module_path() {
#if defined(_WIN32)
  char buf[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string exe(buf, n);
  const std::size_t slash = exe.find_last_of("\\/");
  // A path without a slash falls back to the current directory.
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "\\zolides.dll";
#else
  char buf[4096];
  // readlink does not add a NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // If the link cannot be read, "./x" leads to "./zolides.so" in the current directory.
  std::string exe = n > 0 ? std::string(buf, std::size_t(n)) : std::string("./x");
  return exe.substr(0, exe.find_last_of('/')) + "/zolides.so";
#endif
}

} // namespace zolhost
