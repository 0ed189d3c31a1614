#include "hosts/zolhost/manual.hpp"

#include "embedded/zolhost_page.hpp"

#include <string>

namespace hosts::zolhost::manual {

namespace {

// Where the line after the one at `at` begins, or the text's end.
std::size_t next_line(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  return end == std::string_view::npos ? text.size() : end + 1;
}

// The level of a heading line ("## ..." is 2), 0 for any other line.
int heading_level(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && text[at + n] == '#')
    ++n;
  return n > 0 && at + n < text.size() && text[at + n] == ' ' ? int(n) : 0;
}

// From the line at `from` up to the next heading of `level` or above.
std::string_view up_to_heading(std::string_view text, std::size_t from, int level) {
  std::size_t at = from;
  while (at < text.size()) {
    const int l = heading_level(text, at);
    if (l > 0 && l <= level && at != from)
      break;
    at = next_line(text, at);
  }
  std::string_view s = text.substr(from, at - from);
  while (s.ends_with("\n\n")) // the blank line before the next heading
    s.remove_suffix(1);
  return s;
}

} // namespace

std::string_view page() { return embedded::zolhost_zolhost; }

std::string_view summary() {
  const std::string_view text = page();
  const std::size_t title_end = next_line(text, 0);
  std::string_view s = up_to_heading(text, title_end, 2);
  while (s.starts_with("\n"))
    s.remove_prefix(1);
  return s;
}

std::string_view section(std::string_view title, int level) {
  const std::string_view text = page();
  const std::string heading =
      std::string(std::size_t(level), '#') + " " + std::string(title) + "\n";
  for (std::size_t at = 0; at < text.size(); at = next_line(text, at))
    if (text.substr(at, heading.size()) == heading)
      return up_to_heading(text, at, level);
  return {};
}

} // namespace hosts::zolhost::manual
