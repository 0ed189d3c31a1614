// The module as one of our hosts holds it for the life of its process: a
// lean host serving its calls, the module loaded through its one export
// with that host's toolkit, and the module's function for each row of the
// catalog (bind). The Python and the R packages each keep one.
#pragma once

#include "hosts/catalog/functions.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"

#include <string>

namespace hosts::catalog {

struct hosted_module {
  layer::lean_host host;
  layer::loaded_module module;
  bound_functions functions;

  // layer::load_error when the file is no module or lacks a row's function:
  // the Python and R packages speak in exceptions.
  explicit hosted_module(const std::string &path)
      : module(host.toolkit_record(), path), functions(bound(module)) {}

private:
  static bound_functions bound(const layer::loaded_module &m) {
    layer::outcome<bound_functions> b = bind(m);
    if (!b)
      throw layer::load_error(b.reason());
    return *b;
  }
};

} // namespace hosts::catalog
