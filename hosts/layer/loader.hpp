// The module as a host loads it: the library opened, its only export mcn_main
// called with a toolkit, and the records it hands back walked by byte offset
// (hosts/layer/abi.hpp), the way the host interpreter does.
#pragma once

#include "hosts/layer/matrix.hpp"
#include "hosts/layer/outcome.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::layer {

struct load_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One row of the module's function table, with its entry point.
struct function_info {
  std::string name;
  std::int16_t min_args;
  std::int16_t max_args;
  std::uint32_t code_1, code_2, code_3;
  void *entry; // from the callback vector
};

class loaded_module {
public:
  // Loads the file and enters it with `toolkit` (a toolkit record);
  // load_error when the file is no module.
  loaded_module(void *toolkit, const std::string &path);
  ~loaded_module();
  loaded_module(const loaded_module &) = delete;
  loaded_module &operator=(const loaded_module &) = delete;

  // Calls mcn_main again, as a host may, with another toolkit record.
  void enter(void *toolkit);

  const unsigned char *image() const { return image_; }
  const unsigned char *descriptor() const { return descriptor_; }
  const std::vector<function_info> &functions() const { return functions_; }
  // Field text of the image block, up to its first NUL.
  std::string field(std::size_t offset, std::size_t width) const;
  std::string legal_notice() const;
  std::string module_name() const;

  void *handler(std::int32_t request) const;
  // Case-insensitive; null when there is no such function.
  const function_info *find(std::string_view name) const;
  // The function named, its argument count held against its table row
  // (std::invalid_argument when there is no such function or the count is
  // outside its range).
  const function_info &checked(std::string_view name, std::size_t count) const;
  // Calls an entry point with the argument records and a count, as the host
  // does; returns the function's status.
  static std::int32_t invoke(const function_info &f, std::span<matrix *const> args,
                             std::int32_t count);

private:
  void *library_ = nullptr;
  void *entry_ = nullptr;
  const unsigned char *image_ = nullptr;
  const unsigned char *descriptor_ = nullptr;
  std::vector<function_info> functions_;
};

// The module at `path`, entered with `toolkit`, or why it cannot be loaded
// (load_error's words): the loader's failures as a value, for a host that
// takes them so (zolhost). std::bad_alloc passes through.
outcome<std::unique_ptr<loaded_module>> load_module(void *toolkit, const std::string &path);

// The module file next to the running executable.
std::string default_module_path();

} // namespace hosts::layer
