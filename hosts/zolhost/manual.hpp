// zolhost's own page, docs/zolhost.md, embedded at build time, and the
// parts of it that help and --help show: a section is a heading line
// ("## Command line", "### read_csv") and what follows it up to the next
// heading of its level or above.
#pragma once

#include <string_view>

namespace hosts::zolhost::manual {

// The whole page.
std::string_view page();

// What help shows first: the page's text between its title and its first
// section.
std::string_view summary();

// The section headed `title` at `level` (2 for "##"), heading included;
// empty when the page has none.
std::string_view section(std::string_view title, int level = 2);

} // namespace hosts::zolhost::manual
