// The script `zolhost example` runs, statement by statement: all four of
// the module's functions, on values small enough to check by eye.
#pragma once

#include <string_view>

namespace hosts::zolhost {

inline constexpr std::string_view example_script =
    R"(# The design matrix of a column vector, and its full-rank form
v = {3, 1, 3, 2, 1};
DESIGN(v)
DESIGNF(v)
# Character values sort by their bytes, blank-padded
DESIGN({"b", "a", "b"})
# Row-wise Kronecker product
HDIR({1 2, 3 4}, {10 20 30, 5 6 7})
# Block-diagonal matrices, also of results
BLOCK({1 2, 3 4}, {5 6 7})
BLOCK(DESIGN(v), {5})
)";

} // namespace hosts::zolhost
