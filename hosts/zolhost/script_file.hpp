// The text of a script file, as zolhost reads statements from it: text
// only (a NUL byte refuses it), at most max_statement_bytes, its UTF-8
// byte-order mark dropped.
#pragma once

#include "hosts/layer/outcome.hpp"

#include <string>

namespace hosts::zolhost {

// The whole file, or the reason it cannot be read.
layer::outcome<std::string> read_script(const std::string &path);

// Drops a UTF-8 byte-order mark from the start of a text.
void skip_byte_order_mark(std::string &text);

} // namespace hosts::zolhost
