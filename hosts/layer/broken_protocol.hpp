// What a host does when the module breaks the protocol of its services (it
// releases a block it was not given, or calls a slot that serves nothing):
// it says so and ends the process, since nothing the module holds can be
// trusted from then on. Our programs say it on standard error and abort
// (broken_protocol.cpp); a host that runs inside another program ends it
// that program's own way with a definition of its own in place of that
// file (the R package: R CMD check holds compiled code to R's way).
#pragma once

namespace hosts::layer {

[[noreturn]] void broken_protocol(const char *what) noexcept;

} // namespace hosts::layer
