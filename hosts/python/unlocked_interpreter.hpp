// The interpreter lock, released for a scope, as pybind11's
// gil_scoped_release releases it, and safe at the interpreter's shutdown.
//
// A thread that takes the lock back while the interpreter is shutting down
// (a daemon thread still in a call when the program returns) is ended there
// by the interpreter, with pthread_exit, which unwinds the thread's stack as
// an exception would: out of a destructor, which may not throw, that ends
// the whole process (std::terminate, SIGABRT). Such a thread is held here
// instead, until the process is gone, as later interpreters hold their own
// threads; nothing of the interpreter's is touched again from it.
#pragma once

#include <pybind11/pybind11.h>

#if defined(__GLIBC__)
#include <cxxabi.h>
#include <unistd.h>
#endif

namespace hosts::python {

class unlocked_interpreter {
public:
  unlocked_interpreter() : thread_(PyEval_SaveThread()) {}
  ~unlocked_interpreter() {
#if defined(__GLIBC__)
    try {
      PyEval_RestoreThread(thread_);
    } catch (abi::__forced_unwind &) {
      for (;;)
        pause();
    }
#else
    PyEval_RestoreThread(thread_);
#endif
  }
  unlocked_interpreter(const unlocked_interpreter &) = delete;
  unlocked_interpreter &operator=(const unlocked_interpreter &) = delete;

private:
  PyThreadState *thread_;
};

} // namespace hosts::python
