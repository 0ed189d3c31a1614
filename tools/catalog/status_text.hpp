// What a status means for the call that returned it, in words and with the
// shapes of the arguments involved: "HDIR: A has 2 rows, B has 3 (status 6,
// RC_NONCONFORM)".
#pragma once

#include "ourhost/loader.hpp"
#include "ourhost/matrix.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace catalog {

// The words alone: "A has 2 rows, B has 3". Every host we build says these.
std::string status_reason(const ourhost::function_info &f, std::int32_t status,
                          std::span<ourhost::matrix *const> args);

// The line zolhost shows: the function's name, the words, then the status.
std::string status_text(const ourhost::function_info &f, std::int32_t status,
                        std::span<ourhost::matrix *const> args);

} // namespace catalog
