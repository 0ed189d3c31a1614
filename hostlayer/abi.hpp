// Byte offsets of the records shared between the host and the module, as the
// host reads them. Written out here from the interface itself, never taken
// from the module's own declarations, so that a layout fault in either shows.
// 32-bit builds use the interface's layout; 64-bit builds the same members in
// the same order with natural alignment.
#pragma once

#include <cstddef>

namespace zolhost::abi {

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

} // namespace zolhost::abi
