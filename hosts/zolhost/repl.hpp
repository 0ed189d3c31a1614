// Where a session's statements come from: a whole text (a script, -e), or
// lines read one at a time (a terminal, a pipe), each statement run as soon
// as its last line has come.
#pragma once

#include "hosts/layer/loader.hpp"
#include "hosts/zolhost/line_input.hpp"
#include "hosts/zolhost/session.hpp"

#include <ostream>
#include <string_view>

namespace hosts::zolhost {

// A whole text: 1 when anything failed, else 0.
int run_whole(session &s, std::string_view text, bool keep_going);

// One loop for a terminal and for a stream: lines are read until the reader
// finds the statement complete, then it runs, its value shown before the
// next line is read. At a terminal an error leaves the session going, and
// the status is the last statement's; from a stream an error ends it, unless
// `keep_going`. Returns the exit status.
int read_eval_print(session &s, const layer::loaded_module &m, line_reader &lines, bool at_terminal,
                    bool keep_going, std::ostream &err);

// The greeting at the terminal: zolhost's version, the module's and how to
// get help, on one line of at most 80 columns.
std::string banner(const layer::loaded_module &m);

} // namespace hosts::zolhost
