// What a host sees of the module before any call: the identification block,
// the module's name and the function table, its code words told in words.
#pragma once

#include "hosts/layer/loader.hpp"

#include <ostream>

namespace hosts::zolhost {

void describe(const layer::loaded_module &m, std::ostream &out);

} // namespace hosts::zolhost
