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

static_assert(std::size(function_rows) == function_count);

constexpr std::array<function_entry, function_count> table_of_rows() noexcept {
  std::array<function_entry, function_count> table{};
  for (std::size_t i = 0; i < function_count; ++i)
    table[i] = function_rows[i].entry;
  return table;
}

// Static data the host reads through the names header; the module never writes it.
constinit std::array<function_entry, function_count> function_table = table_of_rows();

template <typename value> void store(void *record, std::size_t offset, value v) noexcept {
  std::memcpy(static_cast<unsigned char *>(record) + offset, &v, sizeof v);
}

// A record for the host, allocated from it; the host is told when it has none.
void *host_record(std::size_t size) noexcept {
  void *record = host_alloc(size, host_alloc_flags);
  if (record == nullptr)
    host_raise_error(ERR_MODULE_TABLE_ALLOC, 0);
  return record;
}

void *names_record() noexcept {
  void *record = host_record(sizeof(names_header));
  if (record != nullptr) {
    store(record, offsetof(names_header, count), std::int32_t(function_count));
    store(record, offsetof(names_header, table), function_table.data());
  }
  return record;
}

void *callback_record() noexcept {
  void *record = host_record(sizeof(callback_vector));
  if (record != nullptr)
    for (std::size_t i = 0; i < function_count; ++i) // word 0 stays as allocated
      store(record, offsetof(callback_vector, entries) + sizeof(entry_point) * i,
            function_rows[i].function);
  return record;
}

} // namespace

void *module_handler(std::int32_t request) noexcept {
  switch (request) {
  case 1:
    return names_record();
  case 2:
    return callback_record();
  default:
    return nullptr;
  }
}

} // namespace zolides
