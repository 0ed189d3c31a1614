// A lock that a fork never leaves held.
//
// Only the forking thread goes on in a child: a lock that another thread of
// the parent held at that moment would be held in the child forever, and the
// child's first call that takes it would wait for good. The process keeps a
// list of its fork-safe locks under a lock of the list's own. Handlers
// registered once with pthread_atfork take the list's lock and then every
// lock on it before the fork, and release them all after it, in the parent
// and in the child, so that what each lock guards is whole on both sides of
// the fork; in the child it is the child's own, as the rest of its memory.
// No code holds one of these locks while it takes another, so taking them
// all in the list's order cannot deadlock with a thread that takes one.
//
// Windows has no fork: there it is a plain mutex.
#pragma once

#include <mutex>

namespace hosts::layer {

class fork_safe_mutex {
public:
  fork_safe_mutex() noexcept;
  ~fork_safe_mutex();
  fork_safe_mutex(const fork_safe_mutex &) = delete;
  fork_safe_mutex &operator=(const fork_safe_mutex &) = delete;

  void lock() { mutex_.lock(); }
  void unlock() noexcept { mutex_.unlock(); }

private:
  std::mutex mutex_;
#if !defined(_WIN32)
  friend struct fork_locks;
  fork_safe_mutex *previous_ = nullptr; // in the process's list of fork-safe locks
  fork_safe_mutex *next_ = nullptr;
#endif
};

} // namespace hosts::layer
