// What zolhost tells its user on standard error, apart from the output:
// its messages, one line each headed by its name, and the output's flush,
// which says so when the output cannot be written.
#pragma once

#include <ostream>
#include <string_view>

namespace hosts::zolhost {

// zolhost's message to its user: one line on `err`, "zolhost: text".
void print_message(std::ostream &err, std::string_view text);

// Flushes `out`; when it cannot be written, says so on `err` in one line
// ("zolhost: cannot write the output: ...") and returns false.
bool flush_output(std::ostream &out, std::ostream &err);

} // namespace hosts::zolhost
