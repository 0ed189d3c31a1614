// design's and designf's results as the Matrix package's dgCMatrix, the
// form R users pick for many levels: from each row's level, as the host
// layer finds the levels with the module's own ordering code
// (hosts/layer/levels.hpp), so that the levels, their order and the values
// are those of the dense result. A column's row indices ascend, as a
// dgCMatrix keeps them; designf's rows of the last level are -1 in every
// column.
#pragma once

#include "r_api.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace hosts::r {

// The dgCMatrix of n rows whose codes (each 0 to levels - 1) are `codes`:
// one column a level (design), or one a level but the last (designf,
// full_rank), with the dimnames list(rows, cols). R_NilValue when R has no
// memory for it; a failure when it would hold more values than a
// dgCMatrix indexes.
SEXP sparse_design(const std::int32_t *codes, std::size_t n, std::size_t levels, bool full_rank,
                   SEXP rows, SEXP cols, kept &keep, const std::string &function);

} // namespace hosts::r
