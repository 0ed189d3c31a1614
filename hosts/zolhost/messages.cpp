/*
 * Reports to the user on the error stream and turns a failed flush into a message.
 */
#include "hosts/zolhost/messages.hpp"
#include "hosts/layer/wording.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace hosts::zolhost {

void print_message(std::ostream &err, std::string_view text) {
  layer::print_message(err, "zolhost", text);
}

bool flush_output(std::ostream &out, std::ostream &err) {
  // Cleared so that an older error is not given as this flush's reason.
  errno = 0;
  out.flush();
  if (out)
    return true;
  const int why = errno;
  print_message(err, std::string("cannot write the output") + (why != 0 ? ": " : "") +
                         (why != 0 ? std::strerror(why) : ""));
  err.flush();
  return false;
}

} // namespace hosts::zolhost
