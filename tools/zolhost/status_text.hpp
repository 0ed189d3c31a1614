// What a status means for the call that returned it, in words and with the
// shapes of the arguments involved: "HDIR: status 6 (RC_NONCONFORM): A has 2
// rows, B has 3".
#pragma once

#include "hostlayer/loader.hpp"
#include "hostlayer/matrix.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace zolhost {

std::string status_text(const hostlayer::function_info &f, std::int32_t status,
                        std::span<hostlayer::matrix *const> args);

} // namespace zolhost
