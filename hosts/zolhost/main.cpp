// zolhost: a command-line host for the zolides module.
#include "hosts/zolhost/cli.hpp"
#include "hosts/zolhost/line_input.hpp"
#include "hosts/zolhost/screen.hpp"

#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A standard descriptor that was closed is held by /dev/null opened for
// reading, so that no file opened later takes its place and writing to it
// still fails.
void hold_closed_descriptors() {
#if !defined(_WIN32)
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDONLY) != fd)
      break;
#endif
}

} // namespace

int main(int argc, char **argv) {
  hold_closed_descriptors();
#if defined(_WIN32)
  if (hosts::zolhost::screen::is_terminal(1))
    SetConsoleOutputCP(CP_UTF8); // character values are shown as UTF-8 text
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool interactive = hosts::zolhost::screen::is_terminal(0);
  const auto terminal = hosts::zolhost::terminal_lines(std::cin);
  return hosts::zolhost::run_cli(args, std::cin, interactive, std::cout, std::cerr, terminal.get());
}
