// The R package's own end of a broken protocol of the host's services
// (hosts/layer/broken_protocol.hpp), in place of the layer's: R's, which
// says so on R's console and ends the session. A package's compiled code
// does not write to standard error or abort R itself.
#include "hosts/layer/broken_protocol.hpp"

#include <Rinterface.h>

namespace hosts::layer {

void broken_protocol(const char *what) noexcept { R_Suicide(what); }

} // namespace hosts::layer
