// The words for the statuses of each of the module's functions, with the
// shapes of the arguments involved: the `reason` of each catalog row. Each
// is empty for a status, or a count of arguments, that has no words of the
// function's own; catalog::status_reason then says what the status means
// whatever the function.
#pragma once

#include "hosts/layer/matrix.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace hosts::catalog::reasons {

std::string hdir(std::int32_t status, std::span<layer::matrix *const> args);
std::string design(std::int32_t status, std::span<layer::matrix *const> args); // and DESIGNF
std::string block(std::int32_t status, std::span<layer::matrix *const> args);

} // namespace hosts::catalog::reasons
