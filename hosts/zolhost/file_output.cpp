#if defined(_WIN32)
#define _CRT_RAND_S // rand_s, for the temporary file's name
#endif
#include "hosts/zolhost/file_output.hpp"
#include "hosts/layer/wording.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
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

// Each system's own steps: close_descriptor(fd); sync_descriptor(fd),
// which puts a file's bytes on the disk; and replace(from, to), which puts
// the file `from` in the place of `to`; each gives 0 or an errno value.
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

// The file's bytes on the disk, before its name is the file's.
int sync_descriptor(int fd) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) ? 0
                                                                        : errno_of(GetLastError());
}

int replace(const std::string &from, const std::string &to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)
             ? 0
             : errno_of(GetLastError());
}

#else

int close_descriptor(int fd) { return ::close(fd); }

// A file system that cannot sync (EINVAL) has nothing more to put on the
// disk.
int sync_descriptor(int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }

int replace(const std::string &from, const std::string &to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The folder's entry for a file just renamed into it on the disk, so that
// a power cut leaves the new file under its name; 0 or an errno value. A
// folder the user may write but not read (a drop box, mode 0333) cannot be
// opened to be synced: the entry is left to the system, as the rename has
// put it.
int sync_folder(const std::string &folder) {
#if defined(__linux__)
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  const int error = sync_descriptor(fd);
  ::close(fd);
  return error;
#else
  (void)folder; // elsewhere a folder may not be opened, nor synced
  return 0;
#endif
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

// While a partial file is written: its name, for the handlers of SIGINT
// and SIGTERM, which remove it before the signal ends zolhost as it would
// have, and what the two signals did before. The name is set and cleared,
// and the file made, renamed and removed, while both signals are held back
// (signals_held), so that a handler never finds the file without its name
// here, nor a name that is no longer the file's. One write at a time is
// watched (zolhost writes one at a time).
std::atomic<const char *> partial_being_written{nullptr};
struct sigaction interrupt_before {
}, terminate_before{};
static_assert(std::atomic<const char *>::is_always_lock_free); // read in a handler

extern "C" void remove_partial_then_end(int signal, siginfo_t *info, void *context) {
  const int error = errno; // of what the signal came in
  const struct sigaction &before = signal == SIGINT ? interrupt_before : terminate_before;
  if (before.sa_handler != SIG_DFL) { // the program's own (at the terminal: a first Ctrl-C noted)
    if ((before.sa_flags & SA_SIGINFO) != 0)
      before.sa_sigaction(signal, info, context);
    else
      before.sa_handler(signal);
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
      errno = error;
      return; // zolhost goes on, and so does the write
    }
  }
  if (const char *name = partial_being_written.load(); name != nullptr)
    ::unlink(name);
  ::signal(signal, SIG_DFL);
  ::raise(signal); // held back until this returns: then it ends zolhost
}

class signals_held {
public:
  signals_held() {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &both, &before_);
  }
  ~signals_held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  signals_held(const signals_held &) = delete;
  signals_held &operator=(const signals_held &) = delete;

private:
  sigset_t before_;
};

// With the signals held: the handlers watch the file `name` from now on. A
// signal that was ignored stays ignored.
void watch(const std::string &name) {
  if (partial_being_written.load() != nullptr)
    return;
  partial_being_written = name.c_str();
  struct sigaction remove {};
  remove.sa_sigaction = remove_partial_then_end;
  remove.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&remove.sa_mask);
  sigaddset(&remove.sa_mask, SIGINT);
  sigaddset(&remove.sa_mask, SIGTERM);
  for (const auto &[signal, before] :
       {std::pair{SIGINT, &interrupt_before}, std::pair{SIGTERM, &terminate_before}}) {
    ::sigaction(signal, nullptr, before);
    if (before->sa_handler != SIG_IGN)
      ::sigaction(signal, &remove, nullptr);
  }
}

// With the signals held: the handlers as they were before watch().
void unwatch(const std::string &name) {
  if (partial_being_written.load() != name.c_str())
    return;
  for (const auto &[signal, before] :
       {std::pair{SIGINT, &interrupt_before}, std::pair{SIGTERM, &terminate_before}})
    ::sigaction(signal, before, nullptr);
  partial_being_written = nullptr;
}

// Whether the user may replace a file in its folder if that is sticky
// (such as /tmp), where only the file's owner, the folder's or root may
// remove or replace a file; else why not: the file is another user's. A
// process that is root is taken to be let (it may lack the right in a
// container: then the rename fails, and this is asked again).
layer::outcome<void> check_sticky_folder(const std::string &path, const std::string &target,
                                         const struct stat &file, bool root_may) {
  const std::string folder = folder_named(target);
  struct stat f;
  if (::stat(folder.c_str(), &f) != 0 || (f.st_mode & S_ISVTX) == 0)
    return {};
  const uid_t me = ::geteuid();
  if (file.st_uid == me || f.st_uid == me || (root_may && me == 0))
    return {};
  std::string owner = "user " + std::to_string(file.st_uid);
  if (const struct passwd *pw = ::getpwuid(file.st_uid); pw != nullptr && pw->pw_name != nullptr)
    owner = layer::escaped(pw->pw_name);
  return layer::failure{layer::cannot(
      "write", layer::file_name(path),
      "it is " + owner + "'s, in the sticky folder " + layer::file_name(folder) +
          ", where only a file's owner may replace it, and write_csv writes a file whole or not "
          "at all, never in place")};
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
    const signals_held held;
    ::unlink(temporary_.c_str());
    unwatch(temporary_);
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

// A new file is on the disk before it takes the name, and the folder's
// entry after: a power cut leaves the old file or the new one, whole.
layer::outcome<void> file_output::commit() {
  const bool replacing = !temporary_.empty();
  int error = error_;
  if (error == 0 && replacing && fd_ >= 0)
    error = sync_descriptor(fd_);
  if (!borrowed_ && fd_ >= 0 && close_descriptor(fd_) != 0 && error == 0)
    error = errno;
  fd_ = -1;
  if (error == 0 && replacing) {
#if !defined(_WIN32)
    const signals_held held;
#endif
    error = replace(temporary_, target_);
    if (error == 0) {
#if !defined(_WIN32)
      unwatch(temporary_);
#endif
      temporary_.clear();
    }
  }
#if !defined(_WIN32)
  if (error == EPERM && replacing)
    if (struct stat st; ::stat(target_.c_str(), &st) == 0)
      if (layer::outcome<void> sticky = check_sticky_folder(path_, target_, st, false); !sticky) {
        discard();
        return sticky;
      }
#endif
  discard();
  if (error != 0)
    return layer::failure{cannot_write(path_, error)};
#if !defined(_WIN32)
  if (replacing)
    if (const int folder_error = sync_folder(folder_named(target_)); folder_error != 0)
      return layer::failure{layer::cannot("sync", layer::file_name(folder_named(target_)),
                                          std::strerror(folder_error)) +
                            ": " + layer::file_name(path_) +
                            " is written, but a power cut may yet leave the old file"};
#endif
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

  if (exists)
    if (layer::outcome<void> sticky = check_sticky_folder(path, target_, st, true); !sticky)
      return sticky;

  // The new file, beside the target: an unpredictable name, created anew
  // (never through a link), readable by the user alone until it is whole,
  // and watched from its making on (SIGINT and SIGTERM remove it).
  {
    const signals_held held;
    std::string name = target_ + std::string(partial) + "XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0 && errno == ENAMETOOLONG) {
      name = folder_of(target_) + std::string(partial) + "XXXXXX";
      fd_ = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd_ >= 0) {
      temporary_ = std::move(name);
      watch(temporary_);
    }
  }
  if (fd_ < 0) {
    if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
      return layer::failure{not_replaceable(path, target_)};
    return failed(errno);
  }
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
