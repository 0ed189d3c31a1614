#include "hosts/zolhost/screen.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/zolhost/messages.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace hosts::zolhost::screen {

namespace {

// A positive whole number from the environment, or 0.
std::size_t from_environment(const char *name) {
  const char *text = std::getenv(name);
  if (text == nullptr)
    return 0;
  std::size_t n = 0;
  const std::string_view v(text);
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  return r.ec == std::errc() && r.ptr == v.data() + v.size() ? n : 0;
}

// What the terminal says of its window: columns and lines, 0 where it says
// nothing.
struct window_size {
  std::size_t columns = 0, lines = 0;
};

window_size window() {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return {std::size_t(info.srWindow.Right - info.srWindow.Left + 1),
            std::size_t(info.srWindow.Bottom - info.srWindow.Top + 1)};
#else
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
    return {size.ws_col, size.ws_row};
#endif
  return {};
}

#if !defined(_WIN32)

// Whether `program` is a file that may be run in a folder of PATH.
bool on_path(std::string_view program) {
  const char *path = std::getenv("PATH");
  for (std::string_view rest = path != nullptr ? path : ""; !rest.empty();) {
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    const std::string file =
        std::string(colon == 0 ? "." : rest.substr(0, colon)) + "/" + std::string(program);
    struct stat s {};
    if (stat(file.c_str(), &s) == 0 && S_ISREG(s.st_mode) && access(file.c_str(), X_OK) == 0)
      return true;
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  return false;
}

// Runs `command` through the shell with `text` on its standard input and
// waits for it. zolhost ignores Ctrl-C and a closed pipe meanwhile (the
// pager has both to itself: quitting it early ends the text); the pager
// gets them as usual. Gives the shell's wait status, or -1 when the shell
// could not be started.
int run_pager(const std::string &command, std::string_view text) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  struct sigaction ignore {
  }, interrupt_before{}, pipe_before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &interrupt_before);
  sigaction(SIGPIPE, &ignore, &pipe_before);
  std::string shell_command = command; // posix_spawn takes its arguments as char *
  char shell[] = "/bin/sh", flag[] = "-c";
  char *arguments[] = {shell, flag, shell_command.data(), nullptr};
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, shell, &actions, &attributes, arguments, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipe_ends[0]);
  for (std::size_t done = 0; started && done < text.size();) {
    const ssize_t n = write(pipe_ends[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break; // the pager has ended
    done += std::size_t(n);
  }
  close(pipe_ends[1]);
  int status = 0;
  while (started && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGPIPE, &pipe_before, nullptr);
  sigaction(SIGINT, &interrupt_before, nullptr);
  return started ? status : -1;
}

// Whether the pager's end says it showed the text as far as its user
// wanted: it exited with 0 (less does also when quit before the end, so
// zolhost cannot tell a pager that shows nothing, as true, from a person
// who quit at once, and takes its word), or the person stopped it (Ctrl-C,
// Ctrl-\). Else it failed, and zolhost says so and shows the text itself.
bool shown_by(const std::string &command, int status) {
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return true;
  if (status != -1 && WIFSIGNALED(status) &&
      (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT))
    return true;
  const std::string pager = "the pager " + layer::quoted(command);
  std::string what = status == -1 ? pager + " could not be started"
                     : WIFSIGNALED(status)
                         ? pager + " ended by signal " + std::to_string(WTERMSIG(status))
                     : WEXITSTATUS(status) == 127
                         ? pager + " was not found (status 127)"
                         : pager + " failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
  print_message(std::cerr, what + ": the text is shown without it");
  return false;
}

#endif

} // namespace

bool is_terminal(int fd) {
#if defined(_WIN32)
  return _isatty(fd) != 0;
#else
  return isatty(fd) != 0;
#endif
}

std::size_t width() {
  if (const std::size_t n = from_environment("COLUMNS"); n > 0)
    return n;
  return window().columns;
}

std::size_t height() {
  if (const std::size_t n = from_environment("LINES"); n > 0)
    return n;
  return window().lines;
}

bool page(std::string_view text) {
#if defined(_WIN32)
  (void)text;
  return false; // the console scrolls back
#else
  const std::size_t lines = std::size_t(std::count(text.begin(), text.end(), '\n'));
  const std::size_t rows = height();
  if (!is_terminal(STDOUT_FILENO) || rows == 0 || lines < rows) // the prompt takes a line
    return false;
  std::string command = "less -FRX";
  if (const char *chosen = std::getenv("PAGER"); chosen != nullptr)
    command = chosen; // "" and "cat": no pager
  else if (!on_path("less"))
    return false;
  if (command.empty() || command == "cat")
    return false;
  std::cout.flush(); // what came before shows before the pager
  return shown_by(command, run_pager(command, text));
#endif
}

} // namespace hosts::zolhost::screen
