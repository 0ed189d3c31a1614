#if defined(_WIN32)
#define _CRT_RAND_S // rand_s, for the temporary file's name
#endif
#include "hosts/zolhost/file_output.hpp"
#include "hosts/layer/wording.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hosts::zolhost {

namespace {

constexpr std::string_view partial = ".zolhost-partial-";

// The folder part of a path, with its last '/', or "" for a bare name.
std::string folder_of(const std::string &path) {
#if defined(_WIN32)
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string folder_named(const std::string &path) {
  const std::string f = folder_of(path);
  return f.empty() ? std::string(".") : f.size() == 1 ? f : f.substr(0, f.size() - 1);
}

std::string cannot_write(const std::string &path, int error) {
  return layer::cannot("write", layer::file_name(path), std::strerror(error));
}

// A file that may be written but not replaced, for the folder it is in.
std::string not_replaceable(const std::string &path, const std::string &target) {
  return layer::file_name(path) + ": the folder " + layer::file_name(folder_named(target)) +
         " is not writable, so the file cannot be replaced whole there";
}

// Each system's own steps: close_descriptor(fd), and replace(from, to),
// which puts the file `from` in the place of `to` and gives 0 or an errno
// value.
#if defined(_WIN32)

// An errno value for a Windows error of MoveFileEx.
int errno_of(DWORD e) {
  switch (e) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return EACCES;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  default:
    return EIO;
  }
}

int close_descriptor(int fd) { return _close(fd); }

int replace(const std::string &from, const std::string &to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)
             ? 0
             : errno_of(GetLastError());
}

#else

int close_descriptor(int fd) { return ::close(fd); }

int replace(const std::string &from, const std::string &to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The descriptor a name for a standard stream stands for, else -1.
int standard_descriptor(const std::string &path) {
  if (path == "/dev/stdout")
    return 1;
  if (path == "/dev/stderr")
    return 2;
  for (const std::string_view head :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (path.size() > head.size() && path.compare(0, head.size(), head) == 0) {
      int fd = 0;
      for (std::size_t i = head.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9' || fd > 100000)
          return -1;
        fd = fd * 10 + (path[i] - '0');
      }
      return fd;
    }
  }
  return -1;
}

// Follows symbolic links from `path` to the name they end at (which may not
// exist yet); false with errno set when they loop.
bool follow_links(std::string &path) {
  for (int hops = 0; hops < 40; ++hops) {
    if (path.compare(0, 6, "/proc/") == 0)
      return true; // the kernel's own links (/proc/self/fd/N): opened as they are
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return true;
    std::string link(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n < 0)
        return true; // gone meanwhile: the name is where to write
      if (std::size_t(n) < link.size()) {
        link.resize(std::size_t(n));
        break;
      }
      link.resize(2 * link.size());
    }
    path = link.front() == '/' ? link : folder_of(path) + link;
  }
  errno = ELOOP;
  return false;
}

#endif

} // namespace

file_output::~file_output() { discard(); }

void file_output::discard() {
  if (fd_ >= 0 && !borrowed_)
    close_descriptor(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
#if defined(_WIN32)
    DeleteFileA(temporary_.c_str());
#else
    ::unlink(temporary_.c_str());
#endif
    temporary_.clear();
  }
}

bool file_output::write(const char *bytes, std::size_t n) {
  while (error_ == 0 && n > 0) {
#if defined(_WIN32)
    const int part = _write(fd_, bytes, unsigned(std::min<std::size_t>(n, 1 << 30)));
#else
    const ssize_t part = ::write(fd_, bytes, n);
#endif
    if (part < 0) {
      if (errno != EINTR)
        error_ = errno;
      continue;
    }
    if (part == 0) {
      error_ = EIO;
      break;
    }
    bytes += part;
    n -= std::size_t(part);
  }
  return error_ == 0;
}

layer::outcome<void> file_output::commit() {
  int error = error_;
  if (!borrowed_ && fd_ >= 0 && close_descriptor(fd_) != 0 && error == 0)
    error = errno;
  fd_ = -1;
  if (error == 0 && !temporary_.empty())
    error = replace(temporary_, target_);
  if (error == 0)
    temporary_.clear();
  discard();
  if (error != 0)
    return layer::failure{cannot_write(path_, error)};
  return {};
}

#if !defined(_WIN32)

layer::outcome<void> file_output::open(const std::string &path) {
  discard();
  path_ = path;
  error_ = 0;
  const auto failed = [&](int error) {
    discard();
    return layer::outcome<void>(layer::failure{cannot_write(path, error)});
  };
  if (const int fd = standard_descriptor(path); fd >= 0) {
    if (fd <= 2) { // what zolhost wrote to it before goes first
      std::cout.flush();
      std::cerr.flush();
    }
    if (::fcntl(fd, F_GETFD) == -1)
      return failed(errno);
    fd_ = fd;
    borrowed_ = true;
    return {};
  }
  borrowed_ = false;
  target_ = path;
  if (!follow_links(target_))
    return failed(errno);
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    return failed(errno);
  if (exists && S_ISDIR(st.st_mode))
    return failed(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) { // a device, a FIFO, a socket: nothing to replace
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ >= 0 ? layer::outcome<void>() : failed(errno);
  }
  if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
    return failed(errno);

  // The new file, beside the target: an unpredictable name, created anew
  // (never through a link), readable by the user alone until it is whole.
  std::string name = target_ + std::string(partial) + "XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0 && errno == ENAMETOOLONG) {
    name = folder_of(target_) + std::string(partial) + "XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd_ < 0) {
    if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
      return layer::failure{not_replaceable(path, target_)};
    return failed(errno);
  }
  temporary_ = name;
  if (exists) {
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0 && ::fchown(fd_, uid_t(-1), st.st_gid) != 0) {
      // neither owner nor group may be given: the new file is the user's
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0)
      return failed(errno);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0)
      return failed(errno);
  }
  return {};
}

#else // Windows

layer::outcome<void> file_output::open(const std::string &path) {
  discard();
  path_ = target_ = path;
  error_ = 0;
  borrowed_ = false;
  const auto failed = [&](int error) {
    discard();
    return layer::outcome<void>(layer::failure{cannot_write(path, error)});
  };
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return failed(EISDIR);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return failed(EACCES); // as a write to it would be refused, whoever asks
  const int existing = _open(path.c_str(), _O_WRONLY | _O_BINARY);
  const bool exists = existing >= 0;
  if (!exists && errno != ENOENT)
    return failed(errno);
  if (exists) {
    struct _stat st;
    if (_fstat(existing, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) {
      fd_ = existing; // NUL, CON: nothing to replace
      return {};
    }
    _close(existing);
  }
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = path + std::string(partial);
    for (int i = 0; i < 6; ++i) {
      unsigned int r = 0;
      rand_s(&r);
      name += letters[r % (sizeof letters - 1)];
    }
    fd_ = _open(name.c_str(), _O_WRONLY | _O_BINARY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    if (fd_ >= 0)
      temporary_ = name;
    else if (errno != EEXIST)
      break;
  }
  if (fd_ < 0) {
    if (exists && errno == EACCES)
      return layer::failure{not_replaceable(path, path)};
    return failed(errno);
  }
  return {};
}

#endif

} // namespace hosts::zolhost
