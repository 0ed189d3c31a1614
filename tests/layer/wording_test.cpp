// The words our hosts compose their messages of: each kind of message one
// way, wherever it is said (zolhost's evaluator, reader and describe, the
// catalog, the Python package, the loader). Where two places once worded a
// fact differently, the row says which wording stands.
#include "hosts/layer/wording.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace tests {
namespace {

namespace layer = hosts::layer;

TEST(wording, EachKindOfMessageIsWordedOneWay) {
  struct row {
    const char *name;
    std::string got;
    std::string want;
  };
  const row rows[] = {
      {"one, in the singular", layer::counted(1, "row", "rows"), "1 row"},
      {"none, in the plural", layer::counted(0, "row", "rows"), "0 rows"},
      {"a shape", layer::shape(1, 3), "1 x 3"},
      {"a character value's shape", layer::shape(2, 1, 'c'), "2 x 1 character"},
      {"a numeric value's shape", layer::shape(2, 1, 'n'), "2 x 1"},
      {"a place with a column", layer::line_column(3000000001, 4), "line 3000000001, column 4"},
      {"a place without one", layer::line_column(7), "line 7"},
      {"one argument", layer::argument_counts(1, 1), "1 argument"},
      {"two counts in a row: or (describe and Python once said to)", layer::argument_counts(2, 3),
       "2 or 3 arguments"},
      {"a range of counts", layer::argument_counts(1, 15), "1 to 15 arguments"},
      {"a count outside the range (the loader once said 'wrong number of arguments')",
       layer::takes_arguments("BLOCK", 1, 15, 16), "BLOCK takes 1 to 15 arguments, not 16"},
      {"the first argument too many", layer::one_argument_too_many("DESIGN", 1),
       "DESIGN takes at most 1 argument; this is argument 2"},
      {"what an option takes", layer::takes("'skip'", "a number of lines"),
       "'skip' takes a number of lines"},
      {"and what it was given", layer::takes("--digits", "a number from 1 to 17", "'18'"),
       "--digits takes a number from 1 to 17, not '18'"},
      {"a file (CSV files once said 'NAME: cannot read it: ...')",
       layer::cannot("read", layer::file_name("d/x.csv"), "No such file or directory"),
       "cannot read d/x.csv: No such file or directory"},
      {"a file's name with a control byte", layer::file_name("a\x1b.csv"), "\"a\\x1b.csv\""},
      {"a Windows name as it is", layer::file_name("C:\\d\\\"x\".csv"), "C:\\d\\\"x\".csv"},
      {"a long excerpt of a script, cut after characters",
       layer::escaped_excerpt(std::string(3, 'a') + "\xc3\xa9" + "bc", 4), "aaa\xc3\xa9..."},
      {"a long excerpt of a file, cut at a character's start",
       layer::quoted_excerpt(std::string(3, 'a') + "\xc3\xa9" + "bc", 4), "\"aaa\"... (7 bytes)"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
}

// An unbuffered stream, as std::cerr is, that keeps each write apart.
class writes_kept : public std::streambuf {
public:
  std::vector<std::string> writes;

protected:
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    writes.emplace_back(s, std::size_t(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      writes.emplace_back(1, traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
};

// A message reaches an unbuffered stream as one write: at a terminal, the
// echo of a line typed ahead (or another thread's output) would otherwise
// fall between its pieces.
TEST(wording, AMessageIsOneWrite) {
  writes_kept kept;
  std::ostream to(&kept);
  layer::print_message(to, "zolhost", "the pager \"exit 3\" failed (status 3)");
  EXPECT_EQ(kept.writes,
            std::vector<std::string>{"zolhost: the pager \"exit 3\" failed (status 3)\n"});
}

} // namespace
} // namespace tests
