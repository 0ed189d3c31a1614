// The manual's page of each module function, as docs/functions holds it:
// one source for zolhost's help, the Python docstrings and the user guide.
// Each page has text every host shows and sections of each host's own; a
// host's page is the first with the second of that host (the build picks
// them: cmake/page_text.cmake).
#pragma once

#include "hosts/catalog/functions.hpp"

#include <string_view>

namespace hosts::catalog {

// The page of a function named in any case, as host `h` shows it, or an
// empty text.
std::string_view page(std::string_view name, host h = host::zolhost);

} // namespace hosts::catalog
