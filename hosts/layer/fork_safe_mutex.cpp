#include "hosts/layer/fork_safe_mutex.hpp"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace hosts::layer {

#if !defined(_WIN32)

namespace {

// The process's fork-safe locks, the most recently made first, and the
// list's own lock, which is taken before any of them.
constinit std::mutex list_lock;
constinit fork_safe_mutex *first = nullptr;
constinit bool handlers_registered = false; // pthread_atfork cannot take them back

} // namespace

struct fork_locks {
  static void before_fork() noexcept {
    list_lock.lock();
    for (fork_safe_mutex *m = first; m != nullptr; m = m->next_)
      m->mutex_.lock();
  }

  // In the parent and in the child alike: the forking thread took them all.
  static void after_fork() noexcept {
    for (fork_safe_mutex *m = first; m != nullptr; m = m->next_)
      m->mutex_.unlock();
    list_lock.unlock();
  }
};

fork_safe_mutex::fork_safe_mutex() noexcept {
  std::lock_guard hold(list_lock);
  if (!handlers_registered)
    handlers_registered = pthread_atfork(fork_locks::before_fork, fork_locks::after_fork,
                                         fork_locks::after_fork) == 0;
  next_ = first;
  if (next_ != nullptr)
    next_->previous_ = this;
  first = this;
}

fork_safe_mutex::~fork_safe_mutex() {
  std::lock_guard hold(list_lock);
  if (previous_ != nullptr)
    previous_->next_ = next_;
  else
    first = next_;
  if (next_ != nullptr)
    next_->previous_ = previous_;
}

#else

fork_safe_mutex::fork_safe_mutex() noexcept = default;
fork_safe_mutex::~fork_safe_mutex() = default;

#endif

} // namespace hosts::layer
