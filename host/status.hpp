// Status codes returned by the matrix functions to the host.
#pragma once

#include <cstdint>

namespace zolides {

enum status : std::int32_t {
  RC_OK = 0,          // a result was written, or none was needed
  RC_NO_MEMORY = 1,   // the host returned no storage for the result or scratch
  RC_NONCONFORM = 6,  // row counts differ (HDIR); not one column (DESIGN, DESIGNF)
  RC_WRONG_TYPE = 13, // an argument is not numeric (HDIR, BLOCK)
  RC_REFUSED = 17,    // the host's numeric check refused an argument
  RC_TOO_LARGE = 18,  // a result dimension would exceed 2147483647
};

inline constexpr double max_dimension = 2147483647.0;

} // namespace zolides
