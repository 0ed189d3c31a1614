// The interface between the host and the module as the host sees it: the
// byte offsets of the shared records, the service group and slot numbers,
// the status codes and the other numbers that cross the boundary. Written out
// here from the interface itself, never taken from the module's own
// declarations, so that a fault on either side shows.
// 32-bit builds use the interface's layout; 64-bit builds the same members in
// the same order with natural alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hosts::layer::abi {

inline constexpr std::size_t ptr = sizeof(void *);
inline constexpr bool is32 = ptr == 4;

// image_info, returned by mcn_main
inline constexpr std::size_t image_marker = 0;
inline constexpr std::size_t image_magic = 24;
inline constexpr std::size_t image_word_8 = 28;
inline constexpr std::size_t image_release = 32;
inline constexpr std::size_t image_build_id = 38;
inline constexpr std::size_t image_build_date = 58;
inline constexpr std::size_t image_zero = 70;
inline constexpr std::size_t image_module_list = is32 ? 84 : 88;
inline constexpr std::size_t image_legal_notice = is32 ? 88 : 96;
inline constexpr std::size_t image_format = is32 ? 92 : 104;
inline constexpr std::size_t image_size = is32 ? 96 : 112;

inline constexpr std::size_t module_list_slots = 8;

// module_descriptor, in module_list slot 0, and the word after it
inline constexpr std::size_t desc_leading = 0;
inline constexpr std::size_t desc_word_4 = 4;
inline constexpr std::size_t desc_word_8 = 8;
inline constexpr std::size_t desc_name = 12;
inline constexpr std::size_t desc_zero = 20;
inline constexpr std::size_t desc_handler = 24;
inline constexpr std::size_t desc_word_one = is32 ? 28 : 32;
inline constexpr std::size_t desc_id_1 = is32 ? 32 : 36;
inline constexpr std::size_t desc_id_2 = is32 ? 36 : 40;
inline constexpr std::size_t desc_trailing = is32 ? 40 : 48;

// function_entry rows of the function table
inline constexpr std::size_t entry_size = 40;
inline constexpr std::size_t entry_name = 0;
inline constexpr std::size_t entry_name_width = 24;
inline constexpr std::size_t entry_min = 24;
inline constexpr std::size_t entry_max = 26;
inline constexpr std::size_t entry_code_1 = 28;
inline constexpr std::size_t entry_code_2 = 32;
inline constexpr std::size_t entry_code_3 = 36;

// names_header (handler request 1) and callback_vector (request 2)
inline constexpr std::size_t names_count = 0;
inline constexpr std::size_t names_table = ptr;
inline constexpr std::size_t names_size = 2 * ptr;
inline constexpr std::size_t callback_entries = ptr;
inline constexpr std::size_t callback_size(std::size_t count) { return ptr + ptr * count; }

// matrix_arg, the host's argument record
inline constexpr std::size_t arg_type_code = 16;
inline constexpr std::size_t arg_elem_width = 20;
inline constexpr std::size_t arg_nrow = 24;
inline constexpr std::size_t arg_ncol = 28;
inline constexpr std::size_t arg_data = is32 ? 36 : 40;
inline constexpr std::size_t arg_size = is32 ? 40 : 48;

// toolkit, passed to mcn_main
inline constexpr std::size_t tk_service_vectors = 0;
inline constexpr std::size_t tk_group_used_flags = ptr;
inline constexpr std::size_t tk_allocator = is32 ? 40 : 48;
inline constexpr std::size_t tk_size = is32 ? 44 : 56;

// ---------------------------------------------------------------- numbers

// Service groups and slots: service_vectors[group][slot].
inline constexpr std::int32_t group_errors = 30;
inline constexpr std::int32_t group_matrices = 138;
inline constexpr std::int32_t slot_raise_error = 4;    // group_errors
inline constexpr std::int32_t slot_alloc_result = 5;   // group_matrices
inline constexpr std::int32_t slot_alloc_scratch = 11; // group_matrices
inline constexpr std::int32_t slot_free_scratch = 13;  // group_matrices
inline constexpr std::int32_t slot_check_numeric = 45; // group_matrices

inline constexpr std::uint32_t alloc_flags = 0x2006;         // every host_alloc
inline constexpr std::int32_t result_numeric_matrix = 1;     // host_alloc_result's first argument
inline constexpr std::int32_t err_module_table_alloc = 1016; // raised when a table is refused

inline constexpr char image_marker_text[] = "ZOL_Image_Information=";
inline constexpr std::uint32_t image_magic_value = 0xB0BDEBEDu;

// The statuses the matrix functions return.
enum status : std::int32_t {
  RC_OK = 0,
  RC_NO_MEMORY = 1,
  RC_NONCONFORM = 6,
  RC_WRONG_TYPE = 13,
  RC_REFUSED = 17,
  RC_TOO_LARGE = 18,
};

// "RC_OK" ... for a known status, null for any other number.
inline const char *status_name(std::int32_t s) {
  switch (s) {
  case RC_OK:
    return "RC_OK";
  case RC_NO_MEMORY:
    return "RC_NO_MEMORY";
  case RC_NONCONFORM:
    return "RC_NONCONFORM";
  case RC_WRONG_TYPE:
    return "RC_WRONG_TYPE";
  case RC_REFUSED:
    return "RC_REFUSED";
  case RC_TOO_LARGE:
    return "RC_TOO_LARGE";
  default:
    return nullptr;
  }
}

// A little-endian value of foreign bytes at `offset`.
template <typename T> T read(const void *p, std::size_t offset = 0) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char *>(p) + offset, sizeof v);
  return v;
}

template <typename T> void write(void *p, std::size_t offset, T v) {
  std::memcpy(static_cast<unsigned char *>(p) + offset, &v, sizeof v);
}

} // namespace hosts::layer::abi
