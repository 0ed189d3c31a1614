// The services a host hands the module, as C functions in a toolkit record.
//
// A service follows the module's convention: the platform's default C calling
// convention, the group and slot numbers as two leading 32-bit arguments
// ahead of the service's own. The C functions themselves are trampolines: each
// forwards to the service_provider its toolkit was made for. Several toolkits
// may be alive at once (each bound to its own provider), and a provider may
// be called from several threads at once if it says it can.
#pragma once

#include "hosts/layer/abi.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosts::layer {

// What a host does when the module calls one of its services. A host that
// has nothing to say of an error the module raises, nor of a numeric
// argument, keeps the first two as they are: the error is passed over and
// every numeric argument accepted.
class service_provider {
public:
  virtual std::int32_t raise_error(std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t) noexcept {
    return 0;
  }
  virtual std::int32_t check_numeric(std::int32_t, std::int32_t, void *) noexcept { return 0; }
  virtual void *alloc_result(std::int32_t g, std::int32_t s, std::int32_t kind, std::int32_t rows,
                             std::int32_t cols) noexcept = 0;
  virtual std::int32_t alloc_scratch(std::int32_t g, std::int32_t s, void **ptr,
                                     std::size_t bytes) noexcept = 0;
  virtual std::int32_t free_scratch(std::int32_t g, std::int32_t s, void **ptr) noexcept = 0;
  // The allocator object's function; `self` is the object it was called on.
  virtual void *alloc(void *self, std::size_t size, std::uint32_t flags) noexcept = 0;
  // A slot of a known group that serves nothing.
  virtual void unexpected(std::int32_t g, std::int32_t s) noexcept = 0;

protected:
  ~service_provider() = default;
};

// The toolkit record handed to mcn_main, with its service vectors, group
// flags and allocator object, bound to one provider for its lifetime.
class toolkit {
public:
  explicit toolkit(service_provider &p); // std::length_error when too many are alive
  ~toolkit();
  toolkit(const toolkit &) = delete;
  toolkit &operator=(const toolkit &) = delete;

  void *record() { return record_.data(); }
  const void *allocator_object() const { return allocator_object_; }
  unsigned char group_flag(std::int32_t group) const { return group_flags_[std::size_t(group)]; }

  // How many toolkits can be alive at once.
  static constexpr std::size_t capacity = 8;

private:
  std::size_t index_;
  std::vector<unsigned char> record_;
  std::vector<void *> group_slots_[256];
  void *service_vectors_[256] = {};
  unsigned char group_flags_[256] = {};
  void *allocator_object_[1] = {};
};

} // namespace hosts::layer
