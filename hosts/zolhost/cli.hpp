// zolhost's command line, as a function of its arguments and streams.
#pragma once

#include "hosts/zolhost/line_input.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace hosts::zolhost {

// argv without the program name. Returns the exit status, as zolhost's page
// gives them (0 success, 1 a statement that failed or output that could not
// be written, 2 bad usage or what could not be read or loaded).
// With `interactive` (standard input is a terminal) and no statements given
// otherwise, statements come from `terminal`, or without prompts from `in`
// when it is null; the session goes on after an error and its status is
// that of the last statement.
int run_cli(const std::vector<std::string> &argv, std::istream &in, bool interactive,
            std::ostream &out, std::ostream &err, line_reader *terminal = nullptr);

} // namespace hosts::zolhost
