// The host's records as the module sees them.
//
// The host owns these records; the module only reads the members named here.
// Every other byte belongs to the host and is kept as an explicit reserved
// member so that the layout reads off the declaration. The 32-bit layout is
// the binary interface and is pinned member by member below; 64-bit builds
// keep the same members in the same order with natural alignment, pinned too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolides {

inline constexpr bool abi32 = sizeof(void *) == 4;

// Pins one member of a shared record: its offset in 32-bit and in 64-bit builds.
#define ZOLIDES_PIN(record, member, off32, off64)                                                  \
  static_assert(offsetof(record, member) == (abi32 ? (off32) : (off64)), #record "." #member)
#define ZOLIDES_PIN_SIZE(record, size32, size64)                                                   \
  static_assert(sizeof(record) == (abi32 ? (size32) : (size64)), "sizeof " #record)

// One matrix argument. Numeric elements are 8-byte doubles; a character
// element is `elem_width` bytes, blank-padded on the right, no terminator.
// Element (i, j) is element number i*ncol + j (row-major).
struct matrix_arg {
  unsigned char reserved_0[16];
  unsigned char type_code; // 'n' numeric, 'c' character
  unsigned char reserved_17[3];
  std::int32_t elem_width;
  std::int32_t nrow;
  std::int32_t ncol;
  std::uint32_t reserved_32;
  void *data;
};
ZOLIDES_PIN(matrix_arg, type_code, 16, 16);
ZOLIDES_PIN(matrix_arg, elem_width, 20, 20);
ZOLIDES_PIN(matrix_arg, nrow, 24, 24);
ZOLIDES_PIN(matrix_arg, ncol, 28, 28);
ZOLIDES_PIN(matrix_arg, reserved_32, 32, 32);
ZOLIDES_PIN(matrix_arg, data, 36, 40);
ZOLIDES_PIN_SIZE(matrix_arg, 40, 48);

inline constexpr unsigned char type_numeric = 'n';
inline constexpr unsigned char type_character = 'c';

// A host service as stored in a service vector; the bridge stubs cast it to
// the real signature before the call (host/services.hpp).
using service_fn = void (*)();

// The host's allocator object: its first member is its allocation function,
// which receives the object itself, the byte count and the flags.
struct host_allocator {
  void *(*allocate)(host_allocator *self, std::size_t size, std::uint32_t flags);
};
ZOLIDES_PIN(host_allocator, allocate, 0, 0);
ZOLIDES_PIN_SIZE(host_allocator, 4, 8);

struct toolkit {
  service_fn **service_vectors;    // indexed by group, then by slot
  unsigned char *group_used_flags; // indexed by group
  std::uint32_t reserved_8[8];
  host_allocator *allocator;
};
ZOLIDES_PIN(toolkit, service_vectors, 0, 0);
ZOLIDES_PIN(toolkit, group_used_flags, 4, 8);
ZOLIDES_PIN(toolkit, reserved_8, 8, 16);
ZOLIDES_PIN(toolkit, allocator, 40, 48);
ZOLIDES_PIN_SIZE(toolkit, 44, 56);

} // namespace zolides
