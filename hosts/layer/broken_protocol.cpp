/*
 * Prints one line to standard error and aborts, running no destructors.
 */
#include "hosts/layer/broken_protocol.hpp"

#include <cstdio>
#include <cstdlib>

namespace hosts::layer {

void broken_protocol(const char *what) noexcept {
  std::fprintf(stderr, "lean host: %s\n", what);
  std::abort();
}

} // namespace hosts::layer
