// The matrix functions the module adds to the language, as the host calls them.
#pragma once

#include "host/records.hpp"
#include "host/status.hpp"

#include <cstdint>

namespace zolides {

status hdir_function(matrix_arg **args, std::int32_t *count) noexcept;
status design_function(matrix_arg **args, std::int32_t *count) noexcept;
status designf_function(matrix_arg **args, std::int32_t *count) noexcept;
status block_function(matrix_arg **args, std::int32_t *count) noexcept;

} // namespace zolides
