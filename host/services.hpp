// The bridge to the host's services.
//
// The host hands `mcn_main` its toolkit; the module keeps it in the one global
// `host_toolkit` and reaches every service through a bridge stub below.
//
// Calling convention, for every entry point the module exports or hands out
// and for every host service: the platform's default C convention (cdecl on
// 32-bit x86). A stub marks its group used, then calls
//     service_vectors[group][slot](group, slot, arguments...)
// that is, the group and slot numbers travel as two leading 32-bit arguments
// ahead of the caller's own, and the service's result comes back unchanged.
// Nothing is cached: each call reads the toolkit afresh.
#pragma once

#include "host/records.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zolides {

extern toolkit *host_toolkit;

inline constexpr std::int32_t group_errors = 30;
inline constexpr std::int32_t group_matrices = 138;

inline constexpr std::int32_t slot_raise_error = 4;
inline constexpr std::int32_t slot_alloc_result = 5;
inline constexpr std::int32_t slot_alloc_scratch = 11;
inline constexpr std::int32_t slot_free_scratch = 13;
inline constexpr std::int32_t slot_check_numeric = 45;

inline constexpr std::uint32_t host_alloc_flags = 0x2006;
// The first argument of host_alloc_result: the functions ask for the one kind
// of result they make, a numeric matrix; what else the host serves is its own.
inline constexpr std::int32_t result_numeric_matrix = 1;
inline constexpr std::int32_t ERR_MODULE_TABLE_ALLOC = 1016;

template <std::int32_t group, std::int32_t slot, typename result, typename... args>
inline result call_service(args... a) noexcept {
  toolkit *tk = host_toolkit;
  // relaxed: calls on several threads may mark the group at once
  std::atomic_ref<unsigned char>(tk->group_used_flags[group]).store(1, std::memory_order_relaxed);
  auto fn = reinterpret_cast<result (*)(std::int32_t, std::int32_t, args...)>(
      tk->service_vectors[group][slot]);
  return fn(group, slot, a...);
}

// Reports a host error; only ERR_MODULE_TABLE_ALLOC is raised. May not return.
inline std::int32_t host_raise_error(std::int32_t number, std::int32_t zero) noexcept {
  return call_service<group_errors, slot_raise_error, std::int32_t>(number, zero);
}

// The calling function's numeric rows x cols result (row-major), or null.
inline double *host_alloc_result(std::int32_t kind, std::int32_t rows, std::int32_t cols) noexcept {
  return call_service<group_matrices, slot_alloc_result, double *>(kind, rows, cols);
}

// 0 when the function may compute with this numeric argument.
inline std::int32_t host_check_numeric(matrix_arg *arg) noexcept {
  return call_service<group_matrices, slot_check_numeric, std::int32_t>(arg);
}

// Sets *block to at least `bytes` bytes of scratch, or leaves it null.
inline std::int32_t host_alloc_scratch(void **block, std::size_t bytes) noexcept {
  return call_service<group_matrices, slot_alloc_scratch, std::int32_t>(block, bytes);
}

// Releases a block obtained from host_alloc_scratch.
inline std::int32_t host_free_scratch(void **block) noexcept {
  return call_service<group_matrices, slot_free_scratch, std::int32_t>(block);
}

// A block from the host's allocator, never freed by the module.
inline void *host_alloc(std::size_t size, std::uint32_t flags) noexcept {
  host_allocator *a = host_toolkit->allocator;
  return a->allocate(a, size, flags);
}

} // namespace zolides
