// zolhost's command line, as a function of its arguments and streams.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zolhost {

// argv without the program name. Returns the exit status: 0 success, 1 an
// evaluation error, 2 bad usage.
int run_cli(const std::vector<std::string> &argv, std::istream &in, bool interactive,
            std::ostream &out, std::ostream &err);

} // namespace zolhost
