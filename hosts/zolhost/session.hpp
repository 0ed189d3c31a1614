// A session: texts read, their statements evaluated one by one and their
// values printed as soon as each is done, errors and times reported.
#pragma once

#include "hosts/layer/common.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/layer/outcome.hpp"
#include "hosts/zolhost/display.hpp"
#include "hosts/zolhost/evaluator.hpp"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace hosts::zolhost {

struct session_options {
  display::options display;
  bool time = false; // each statement's module time and total time, to the errors
  bool echo = false; // each statement's line before its value
  // Shows help's text in place of the output, through a pager at a
  // terminal: false when it did not, and the text goes to the output.
  std::function<bool(std::string_view text)> pager;
};

class session {
public:
  session(layer::loaded_module &m, layer::lean_host &h, session_options o, std::ostream &out,
          std::ostream &err)
      : module_(m), evaluator_(m, h), options_(o), out_(out), err_(err) {}

  // How a run of a text ended.
  enum class run_result {
    done,          // every statement ran
    failed,        // a statement failed; those after it did not run
    quit,          // quit or exit
    output_failed, // a value could not be written
  };

  // Reads a text whose first line is `first_line`, then runs its
  // statements. A syntax error anywhere stops it before anything runs; a
  // failing statement stops those after it, unless `keep_going`.
  run_result run(std::string_view text, std::int64_t first_line = 1, bool keep_going = false);

  evaluator &evaluation() { return evaluator_; }
  // Statements that failed so far, syntax errors included.
  int failures() const { return failures_; }

private:
  bool written();
  layer::outcome<void> help(const std::string &topic);

  layer::loaded_module &module_;
  evaluator evaluator_;
  session_options options_;
  std::ostream &out_;
  std::ostream &err_;
  int failures_ = 0;
};

} // namespace hosts::zolhost
