// zolhost: a command-line host for the zolides module.
#include "tools/zolhost/cli.hpp"

#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define ZOLHOST_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define ZOLHOST_ISATTY(fd) isatty(fd)
#endif

// Drops the program's name from the arguments; descriptor 0 is standard input, so run_cli learns
// whether a terminal feeds it.
int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zolhost::run_cli(args, std::cin, ZOLHOST_ISATTY(0) != 0, std::cout, std::cerr);
}
