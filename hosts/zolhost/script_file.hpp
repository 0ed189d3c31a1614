// The text of a script file, as zolhost reads statements from it: text
// only (a NUL byte refuses it), at most max_statement_bytes, its UTF-8
// byte-order mark dropped.
#pragma once

#include <string>

namespace hosts::zolhost {

// The whole file, or false with the reason it cannot be read.
bool read_script(const std::string &path, std::string &text, std::string &why);

// Drops a UTF-8 byte-order mark from the start of a text.
void skip_byte_order_mark(std::string &text);

} // namespace hosts::zolhost
