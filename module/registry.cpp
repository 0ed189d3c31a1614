// The function registry: the table of the module's functions and the handler
// that hands the host its header and the vector of entry points.
#include "functions/functions.hpp"
#include "host/services.hpp"
#include "module/records.hpp"

#include <cstring>
#include <iterator>

namespace zolides {

namespace {

inline constexpr std::uint32_t code_matrix = 0x49;

inline constexpr entry_point entry_points[] = {
    hdir_function,
    design_function,
    designf_function,
    block_function,
};

template <typename value> void store(void *record, std::size_t offset, value v) noexcept {
  std::memcpy(static_cast<unsigned char *>(record) + offset, &v, sizeof v);
}

} // namespace

// Row order is the order of the callback vector's entry points.
// clang-format off
constinit function_entry function_table[4] = {
    // name      min  max  code_1       code_2  code_3
    {"HDIR",     2,   2,   code_matrix, 0,      9},
    {"DESIGN",   1,   1,   code_matrix, 0,      1},
    {"DESIGNF",  1,   1,   code_matrix, 0,      1},
    {"BLOCK",    1,   15,  code_matrix, 0,      code_matrix},
};
// clang-format on
static_assert(std::size(entry_points) == std::size(function_table));

void *build_module_table(std::int32_t request, std::int32_t count, function_entry *table,
                         const entry_point *entries) noexcept {
  std::size_t size;
  if (request == 1)
    size = sizeof(names_header);
  else if (request == 2)
    size = offsetof(callback_vector, entries) + sizeof(entry_point) * std::size_t(count);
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
      store(record, offsetof(callback_vector, entries) + sizeof(entry_point) * std::size_t(i),
            entries[i]);
  }
  return record;
}

void *module_handler(std::int32_t request) noexcept {
  constexpr auto count = std::int32_t(std::size(function_table));
  switch (request) {
  case 1:
    return build_module_table(1, count, function_table, nullptr);
  case 2:
    return build_module_table(2, count, nullptr, entry_points);
  default:
    return nullptr;
  }
}

} // namespace zolides
