// The records the host reads to find the module's functions.
//
// mcn_main returns the image_info block; from it the host reaches the module
// list, the descriptor and its handler, which hands out the names header (the
// function table) and the callback vector (the entry points). The 32-bit
// layout is the binary interface, pinned below each record; 64-bit builds keep
// the same members in the same order with natural alignment.
#pragma once

#include "host/records.hpp"
#include "host/status.hpp"

#include <cstddef>
#include <cstdint>

namespace zolides {

// A matrix function: the host's argument array and a pointer to the count.
using entry_point = status (*)(matrix_arg **args, std::int32_t *count);

struct module_descriptor {
  std::uint32_t leading; // 0xFFFF0000
  std::uint32_t word_4;  // 1024
  std::uint32_t word_8;  // 1024
  char name[8];          // "zolides ", no terminator
  std::uint32_t zero;
  void *(*handler)(std::int32_t request);
  std::uint32_t word_one; // 1
  std::uint32_t id_1;
  std::uint32_t id_2;
};
ZOLIDES_PIN(module_descriptor, leading, 0, 0);
ZOLIDES_PIN(module_descriptor, word_4, 4, 4);
ZOLIDES_PIN(module_descriptor, word_8, 8, 8);
ZOLIDES_PIN(module_descriptor, name, 12, 12);
ZOLIDES_PIN(module_descriptor, zero, 20, 20);
ZOLIDES_PIN(module_descriptor, handler, 24, 24);
ZOLIDES_PIN(module_descriptor, word_one, 28, 32);
ZOLIDES_PIN(module_descriptor, id_1, 32, 36);
ZOLIDES_PIN(module_descriptor, id_2, 36, 40);
ZOLIDES_PIN_SIZE(module_descriptor, 40, 48);

// In the module's static data the descriptor is followed by a word holding 15.
struct descriptor_record {
  module_descriptor descriptor;
  std::uint32_t trailing; // 15
};
ZOLIDES_PIN(descriptor_record, descriptor, 0, 0);
ZOLIDES_PIN(descriptor_record, trailing, 40, 48);
ZOLIDES_PIN_SIZE(descriptor_record, 44, 56);

// The module list: slot 0 holds the descriptor, the other slots are null.
inline constexpr int module_list_slots = 8;

struct image_info {
  char marker[24]; // "ZOL_Image_Information=" and two NULs
  std::uint32_t magic;
  std::uint32_t word_8;
  char release[6];
  char build_id[20];
  char build_date[12];
  unsigned char zero[14];
  module_descriptor **module_list;
  const char *legal_notice;
  char format[4]; // "001"
};
ZOLIDES_PIN(image_info, marker, 0, 0);
ZOLIDES_PIN(image_info, magic, 24, 24);
ZOLIDES_PIN(image_info, word_8, 28, 28);
ZOLIDES_PIN(image_info, release, 32, 32);
ZOLIDES_PIN(image_info, build_id, 38, 38);
ZOLIDES_PIN(image_info, build_date, 58, 58);
ZOLIDES_PIN(image_info, zero, 70, 70);
ZOLIDES_PIN(image_info, module_list, 84, 88);
ZOLIDES_PIN(image_info, legal_notice, 88, 96);
ZOLIDES_PIN(image_info, format, 92, 104);
ZOLIDES_PIN_SIZE(image_info, 96, 112);

struct function_entry {
  char name[24]; // upper case, NUL-padded
  std::int16_t min_args;
  std::int16_t max_args;
  std::uint32_t code_1;
  std::uint32_t code_2;
  std::uint32_t code_3;
};
ZOLIDES_PIN(function_entry, name, 0, 0);
ZOLIDES_PIN(function_entry, min_args, 24, 24);
ZOLIDES_PIN(function_entry, max_args, 26, 26);
ZOLIDES_PIN(function_entry, code_1, 28, 28);
ZOLIDES_PIN(function_entry, code_2, 32, 32);
ZOLIDES_PIN(function_entry, code_3, 36, 36);
ZOLIDES_PIN_SIZE(function_entry, 40, 40);

// Handed to the host by request 1; allocated per request, owned by the host.
struct names_header {
  std::int32_t count;
  function_entry *table;
};
ZOLIDES_PIN(names_header, count, 0, 0);
ZOLIDES_PIN(names_header, table, 4, 8);
ZOLIDES_PIN_SIZE(names_header, 8, 16);

// The module's functions, one row each in the function table.
inline constexpr std::size_t function_count = 4;

// Handed to the host by request 2: word 0 is left as the allocator gave it,
// then one entry point per row of the function table, in row order.
struct callback_vector {
  std::uint32_t word_0;
  entry_point entries[function_count];
};
ZOLIDES_PIN(callback_vector, word_0, 0, 0);
ZOLIDES_PIN(callback_vector, entries, 4, 8);
ZOLIDES_PIN_SIZE(callback_vector, 20, 40);

extern image_info module_image;

void *module_handler(std::int32_t request) noexcept;

} // namespace zolides

#if defined(_WIN32)
#define ZOLIDES_EXPORT __declspec(dllexport)
#else
#define ZOLIDES_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ZOLIDES_EXPORT zolides::image_info *mcn_main(zolides::toolkit *tk,
                                                        std::int32_t value) noexcept;
