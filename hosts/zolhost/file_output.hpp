// Writing a file whole or not at all, as the shell's `>` would write it,
// but never leaving a file half written where a whole one was.
//
//   file_output out;
//   if (!out.open("x.csv")) ...      // refused: the file stays as it is
//   out.write(bytes, n); ...
//   if (!out.commit()) ...           // failed: the file stays as it is
//
// Where the name leads (a symbolic link is followed to its target, as `>`
// follows it):
// - a regular file, or nothing yet: the bytes go to a new file beside it,
//   named as the file with ".zolhost-partial-" and six random characters
//   after it (made with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600), which takes
//   the old file's mode, and its owner and group where the process may give
//   them, and is synced to the disk and renamed onto the name when it is
//   whole, and the folder synced after it: a power cut leaves the old file
//   or the new one, whole. A file the user may not write is refused, as `>`
//   refuses it; so is a writable file in a folder the user may not write,
//   and another user's file in a sticky folder, since neither can be
//   replaced whole there (`>` writes the latter in place). SIGINT and
//   SIGTERM while the new file is written remove it and then end the
//   process as they would have (a handler of the program's own runs first);
//   a write that is killed otherwise (SIGKILL, a power cut) leaves that new
//   file behind and the old one as it was.
// - a device, a FIFO, /dev/stdout, /dev/stderr or /dev/fd/N: written
//   directly, since there is no file to replace.
// On Windows the new file has the same kind of name, is created exclusively
// (CREATE_NEW), flushed (FlushFileBuffers) and replaces the old one with
// MoveFileEx; devices (NUL, CON) are written directly.
#pragma once

#include "hosts/layer/outcome.hpp"

#include <cstddef>
#include <string>

namespace hosts::zolhost {

class file_output {
public:
  file_output() = default;
  file_output(const file_output &) = delete;
  file_output &operator=(const file_output &) = delete;
  ~file_output(); // an output not committed leaves no new file

  // Fails ("PATH: ...") when the file cannot be written.
  layer::outcome<void> open(const std::string &path);
  // false once a write has failed; commit() then says why.
  bool write(const char *bytes, std::size_t n);
  layer::outcome<void> commit();

private:
  void discard();

  std::string path_;      // as given, for messages
  std::string target_;    // the file the name leads to
  std::string temporary_; // empty when written directly
  int fd_ = -1;
  int error_ = 0;         // of the first write that failed
  bool borrowed_ = false; // fd_ is a standard descriptor, not ours to close
};

} // namespace hosts::zolhost
