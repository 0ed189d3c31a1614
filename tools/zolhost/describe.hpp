// What a host sees of the module before any call: the identification block,
// the module's name and the function table, its code words told in words.
#pragma once

#include "ourhost/loader.hpp"

#include <ostream>

namespace zolhost {

void describe(const ourhost::loaded_module &m, std::ostream &out);

} // namespace zolhost
