// The function registry: one row per function, from which the function table
// and the vector of entry points are both built, and the handler that hands
// the host a header for the table and the vector.
#include "functions/functions.hpp"
#include "host/services.hpp"
#include "module/records.hpp"

#include <array>
#include <cstring>
#include <iterator>

namespace zolides {

namespace {

inline constexpr std::uint32_t code_matrix = 0x49;

struct function_row {
  function_entry entry; // as the host reads it in the function table
  entry_point function;
};

// The host finds a function's entry point at its row's index.
// clang-format off
inline constexpr function_row function_rows[] = {
    //  name      min  max  code_1       code_2  code_3        entry point
    {{"HDIR",     2,   2,   code_matrix, 0,      9},           hdir_function},
    {{"DESIGN",   1,   1,   code_matrix, 0,      1},           design_function},
    {{"DESIGNF",  1,   1,   code_matrix, 0,      1},           designf_function},
    {{"BLOCK",    1,   15,  code_matrix, 0,      code_matrix}, block_function},
};
// clang-format on

inline constexpr std::size_t function_count = std::size(function_rows);

constexpr std::array<function_entry, function_count> table_of_rows() noexcept {
  std::array<function_entry, function_count> table{};
  for (std::size_t i = 0; i < function_count; ++i)
    table[i] = function_rows[i].entry;
  return table;
}

constexpr std::array<entry_point, function_count> entry_points_of_rows() noexcept {
  std::array<entry_point, function_count> entries{};
  for (std::size_t i = 0; i < function_count; ++i)
    entries[i] = function_rows[i].function;
  return entries;
}

// Static data the host reads through the names header; the module never writes it.
constinit std::array<function_entry, function_count> function_table = table_of_rows();
inline constexpr std::array<entry_point, function_count> entry_points = entry_points_of_rows();

using module_callback_vector = callback_vector<function_count>;

template <typename value> void store(void *record, std::size_t offset, value v) noexcept {
  std::memcpy(static_cast<unsigned char *>(record) + offset, &v, sizeof v);
}

void *build_module_table(std::int32_t request, std::int32_t count, function_entry *table,
                         const entry_point *entries) noexcept {
  std::size_t size;
  if (request == 1)
    size = sizeof(names_header);
  else if (request == 2)
    size = offsetof(module_callback_vector, entries) + sizeof(entry_point) * std::size_t(count);
  else
    return nullptr;

  void *record = host_alloc(size, host_alloc_flags);
  if (record == nullptr) {
    host_raise_error(ERR_MODULE_TABLE_ALLOC, 0);
    return nullptr;
  }
  if (request == 1) {
    store(record, offsetof(names_header, count), count);
    store(record, offsetof(names_header, table), table);
  } else {
    for (std::int32_t i = 0; i < count; ++i) // word 0 stays as allocated
      store(record,
            offsetof(module_callback_vector, entries) + sizeof(entry_point) * std::size_t(i),
            entries[i]);
  }
  return record;
}

} // namespace

void *module_handler(std::int32_t request) noexcept {
  constexpr auto count = std::int32_t(function_count);
  switch (request) {
  case 1:
    return build_module_table(1, count, function_table.data(), nullptr);
  case 2:
    return build_module_table(2, count, nullptr, entry_points.data());
  default:
    return nullptr;
  }
}

} // namespace zolides
