// What a status means for the call that returned it, in words and with the
// shapes of the arguments involved: "HDIR: A has 2 rows, B has 3 (status 6,
// RC_NONCONFORM)".
#pragma once

#include "hosts/layer/loader.hpp"
#include "hosts/layer/matrix.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace hosts::catalog {

// The words alone: "A has 2 rows, B has 3". Every host we build says these.
std::string status_reason(const layer::function_info &f, std::int32_t status,
                          std::span<layer::matrix *const> args);

// The line zolhost shows: the function's name, the words, then the status.
std::string status_text(const layer::function_info &f, std::int32_t status,
                        std::span<layer::matrix *const> args);

} // namespace hosts::catalog
