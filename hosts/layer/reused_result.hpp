// The benchmarks' result storage: every result is written into one reused
// buffer, touched once when it grows, so that a call's time is the module's
// own, with no page faults and no allocation. Each result is valid until the
// next call; one thread only. A lean host uses it when asked to
// (lean_host::set_reuse_results), and serves no one else that way.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace hosts::layer {

class reused_result {
public:
  // At least `bytes`, the buffer's owner sharing it; std::bad_alloc when it
  // must grow and cannot.
  std::shared_ptr<unsigned char[]> storage(std::size_t bytes) {
    if (bytes > size_ || !buffer_) {
      buffer_.reset(new unsigned char[bytes]);
      std::memset(buffer_.get(), 0, bytes); // touch every page once
      size_ = bytes;
    }
    return buffer_;
  }

private:
  std::shared_ptr<unsigned char[]> buffer_;
  std::size_t size_ = 0;
};

} // namespace hosts::layer
