#include "hosts/layer/services.hpp"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace hosts::layer {

namespace {

constexpr std::size_t slots_per_group = 64;

// The provider behind each toolkit index; the trampolines of index N read
// entry N. Set before the toolkit is handed out, cleared after it is gone.
std::atomic<service_provider *> providers[toolkit::capacity];

template <std::size_t N> service_provider &provider() noexcept { return *providers[N].load(); }

// The C functions the service vectors hold, one set per toolkit index.
template <std::size_t N> struct trampolines {
  static std::int32_t raise_error(std::int32_t g, std::int32_t s, std::int32_t number,
                                  std::int32_t zero) noexcept {
    return provider<N>().raise_error(g, s, number, zero);
  }
  static void *alloc_result(std::int32_t g, std::int32_t s, std::int32_t kind, std::int32_t rows,
                            std::int32_t cols) noexcept {
    return provider<N>().alloc_result(g, s, kind, rows, cols);
  }
  static std::int32_t check_numeric(std::int32_t g, std::int32_t s, void *arg) noexcept {
    return provider<N>().check_numeric(g, s, arg);
  }
  static std::int32_t alloc_scratch(std::int32_t g, std::int32_t s, void **ptr,
                                    std::size_t bytes) noexcept {
    return provider<N>().alloc_scratch(g, s, ptr, bytes);
  }
  static std::int32_t free_scratch(std::int32_t g, std::int32_t s, void **ptr) noexcept {
    return provider<N>().free_scratch(g, s, ptr);
  }
  static void *alloc(void *self, std::size_t size, std::uint32_t flags) noexcept {
    return provider<N>().alloc(self, size, flags);
  }
  static std::int32_t unexpected(std::int32_t g, std::int32_t s) noexcept {
    provider<N>().unexpected(g, s);
    return 0;
  }
};

template <typename fn> void *as_pointer(fn f) { return reinterpret_cast<void *>(f); }

struct service_set {
  void *raise_error, *alloc_result, *check_numeric, *alloc_scratch, *free_scratch, *alloc,
      *unexpected;
};

template <std::size_t N> constexpr service_set set_for() {
  using t = trampolines<N>;
  return {as_pointer(&t::raise_error),   as_pointer(&t::alloc_result),
          as_pointer(&t::check_numeric), as_pointer(&t::alloc_scratch),
          as_pointer(&t::free_scratch),  as_pointer(&t::alloc),
          as_pointer(&t::unexpected)};
}

template <std::size_t... N> service_set set_at(std::size_t i, std::index_sequence<N...>) {
  const service_set sets[] = {set_for<N>()...};
  return sets[i];
}

std::size_t claim(service_provider &p) {
  for (std::size_t i = 0; i < toolkit::capacity; ++i) {
    service_provider *none = nullptr;
    if (providers[i].compare_exchange_strong(none, &p))
      return i;
  }
  throw std::length_error("too many toolkits alive at once");
}

} // namespace

toolkit::toolkit(service_provider &p) : index_(claim(p)), record_(abi::tk_size, 0x3C) {
  const service_set set = set_at(index_, std::make_index_sequence<capacity>());
  for (const std::int32_t g : {abi::group_errors, abi::group_matrices}) {
    // groups the module has no business with stay null
    group_slots_[g].assign(slots_per_group, set.unexpected);
    service_vectors_[g] = group_slots_[g].data();
  }
  group_slots_[abi::group_errors][abi::slot_raise_error] = set.raise_error;
  group_slots_[abi::group_matrices][abi::slot_alloc_result] = set.alloc_result;
  group_slots_[abi::group_matrices][abi::slot_alloc_scratch] = set.alloc_scratch;
  group_slots_[abi::group_matrices][abi::slot_free_scratch] = set.free_scratch;
  group_slots_[abi::group_matrices][abi::slot_check_numeric] = set.check_numeric;
  allocator_object_[0] = set.alloc;
  abi::write(record_.data(), abi::tk_service_vectors, static_cast<void *>(service_vectors_));
  abi::write(record_.data(), abi::tk_group_used_flags, static_cast<void *>(group_flags_));
  abi::write(record_.data(), abi::tk_allocator, static_cast<void *>(allocator_object_));
}

toolkit::~toolkit() { providers[index_].store(nullptr); }

} // namespace hosts::layer
