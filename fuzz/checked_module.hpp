// The module as the function fuzzers call it: through the checking host,
// loaded at the first run and kept for the life of the process.
#pragma once

#include "hosts/layer/checking_host.hpp"
#include "hosts/layer/loader.hpp"

struct checked_module {
  hosts::layer::checking_host host;
  hosts::layer::loaded_module module{host.toolkit_record(), hosts::layer::default_module_path()};

  static checked_module &get() {
    static auto *const made = new checked_module;
    return *made;
  }
};
