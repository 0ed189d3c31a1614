// zolhost's own functions, beside the module's: one row each, with its
// argument counts, what help lists of it, and its entry point. Their pages
// are sections of docs/zolhost.md ("### read_csv").
#pragma once

#include "hosts/layer/loader.hpp"
#include "hosts/layer/matrix.hpp"
#include "hosts/layer/outcome.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hosts::zolhost {

// What a call of an own function is handed: its arguments, as many as its
// row allows, and what the session lets it do.
struct own_arguments {
  std::span<layer::matrix *const> args;
  bool files = true;          // it may read and write files (read_csv, write_csv)
  std::size_t most_range = 0; // the most values a range may have
  std::size_t most_bytes = 0; // the most bytes a value made here may take
  // the module, for the words of its statuses (levels)
  layer::loaded_module *module = nullptr;
  // the folder of the script being run, where read_csv also looks for a
  // relative name that is not in the current folder; empty: none
  std::string_view script_folder = {};
  // Whether Ctrl-C came while the statement runs (none: it cannot come):
  // write_csv then leaves its file as it was, if it has not begun, and
  // says in `file_note` what became of the file, for the message of the
  // interrupted statement ("out.csv is as it was").
  const std::function<bool()> *interrupted = nullptr;
  std::string *file_note = nullptr;
};

// The value a call gives (none for write_csv), or why it failed.
using own_entry = layer::outcome<std::optional<layer::matrix>> (*)(const own_arguments &a);

struct own_function {
  std::string_view name;
  std::int32_t min_args, max_args;
  std::string_view call;    // "read_csv(FILE, COLUMN)"
  std::string_view summary; // one line
  own_entry entry;
};

std::span<const own_function> own_functions();

// The row of an own function named in any case, or null.
const own_function *find_own(std::string_view name);

} // namespace hosts::zolhost
