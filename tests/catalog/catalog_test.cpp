// The catalog against the module it describes: a row for each function of
// the module's table, in its order, with its argument counts; each row's
// status words; and each row's page as each host shows it.
#include "hosts/catalog/functions.hpp"
#include "hosts/catalog/pages.hpp"
#include "hosts/catalog/status_text.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"

#include "tests/support/fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using hosts::catalog::host;
namespace abi = hosts::layer::abi;

// Loads the module from its default path and walks its table and the catalog by one index, so a
// row that is present but out of order fails as well.
TEST(catalog, RowsAreTheModulesFunctionTable) {
  hosts::layer::lean_host h;
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  const auto rows = hosts::catalog::functions();
  // This has to stop the test: the loop indexes both lists with the same i, and would run past the
  // end of the module's list if it were the shorter.
  ASSERT_EQ(m.functions().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const hosts::layer::function_info &f = m.functions()[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(rows[i].name, f.name);
    EXPECT_EQ(rows[i].min_args, f.min_args);
    EXPECT_EQ(rows[i].max_args, f.max_args);
    EXPECT_TRUE(rows[i].call.starts_with(f.name + "(")) << rows[i].call;
    std::string lower = f.name;
    // The fixed offset is right only for names made of the letters A to Z: 'H' is 72 and becomes
    // 104, 'h', but a '1' would become 'Q'. A module function with a digit or underscore in its
    // name needs another conversion here.
    for (char &c : lower)
      c = char(c - 'A' + 'a');
    EXPECT_TRUE(rows[i].signature.starts_with(lower + "(")) << rows[i].signature;
    EXPECT_EQ(rows[i].python_name(), lower);
    EXPECT_FALSE(rows[i].summary.empty());
  }
}

// Case is all that may differ. A trailing blank, a shortened name, a lengthened one and the empty
// string each find nothing, and neither does read_csv, which has its part in zolhost's own manual
// instead.
TEST(catalog, FindsAFunctionNamedInAnyCase) {
  struct row {
    const char *asked;
    const char *found; // null: none
  };
  const row rows[] = {{"DESIGN", "DESIGN"},  {"designf", "DESIGNF"}, {"HdIr", "HDIR"},
                      {"block", "BLOCK"},    {"DESIGN ", nullptr},   {"DESIG", nullptr},
                      {"DESIGNFF", nullptr}, {"", nullptr},          {"read_csv", nullptr}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.asked);
    const hosts::catalog::function_entry *f = hosts::catalog::find_function(r.asked);
    // A miss shows in both lookups, as a null entry and as an empty page.
    if (r.found == nullptr) {
      EXPECT_EQ(f, nullptr);
      EXPECT_TRUE(hosts::catalog::page(r.asked).empty());
    } else {
      // Stops before f is dereferenced below; the rows after a failing one are then not tried.
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->name, r.found);
      // Asked without a host, page gives zolhost's text.
      EXPECT_EQ(hosts::catalog::page(r.asked), f->page(host::zolhost));
      EXPECT_EQ(hosts::catalog::page(r.asked, host::python), f->page(host::python));
    }
  }
}

// Each row says its own words for its statuses, from the arguments; a
// status, or a count of arguments, with no words of the function's own gets
// what the status means for any function.
TEST(catalog, StatusWordsComeFromEachFunctionsRow) {
  struct row {
    const char *function;
    std::int32_t status;
    std::vector<hosts::layer::matrix> args;
    const char *words;
  };
  const auto numeric = [](std::int32_t r, std::int32_t c) {
    return hosts::layer::matrix::fake(hosts::layer::numeric_code, r, c);
  };
  const auto text = [](std::int32_t r, std::int32_t c) {
    return hosts::layer::matrix::fake(hosts::layer::character_code, r, c, 3);
  };
  std::vector<row> rows;
  rows.push_back(
      {"HDIR", abi::RC_NONCONFORM, {numeric(2, 1), numeric(1, 1)}, "A has 2 rows, B has 1"});
  // With one argument there is no B to count rows for, so the general words stand in.
  rows.push_back({"HDIR",
                  abi::RC_NONCONFORM,
                  {numeric(2, 1)},
                  "the arguments have different numbers of rows"});
  rows.push_back(
      {"hdir", abi::RC_WRONG_TYPE, {numeric(1, 1), text(1, 1)}, "B is character, not numeric"});
  rows.push_back({"DESIGN",
                  abi::RC_NONCONFORM,
                  {numeric(1, 3)},
                  "the argument is 1 x 3, not a column vector: it must have exactly one column"});
  rows.push_back({"DESIGNF",
                  abi::RC_NO_MEMORY,
                  {numeric(1, 1)},
                  "the host has no storage for the result or for scratch (1 row)"});
  // With no argument to take a row count from, the words end before the "(1 row)" of the case
  // above.
  rows.push_back(
      {"DESIGNF", abi::RC_NO_MEMORY, {}, "the host has no storage for the result or for scratch"});
  rows.push_back({"BLOCK",
                  abi::RC_WRONG_TYPE,
                  {numeric(1, 1), text(2, 2)},
                  "argument 2 is character, not numeric"});
  // The sum is 2147483647 + 1, one more than a signed 32-bit integer holds, so it has to be added
  // up in a wider type to be printed as 2147483648.
  rows.push_back({"BLOCK",
                  abi::RC_TOO_LARGE,
                  {numeric(2147483647, 1), numeric(1, 1)},
                  "the rows of arguments 1 to 2 add up to 2147483648, more than 2147483647"});
  // Sizes count 8 bytes an element: 1024 x 128 x 8 is 1048576 bytes, exactly where MiB begins.
  rows.push_back({"HDIR",
                  abi::RC_NO_MEMORY,
                  {numeric(1024, 1), numeric(1024, 128)},
                  "the host has no storage for the 1024 x 128 result (1.0 MiB)"});
  // One row fewer gives 1047552 bytes, which stays in KiB: 1047552 / 1024 is 1023.0.
  rows.push_back({"HDIR",
                  abi::RC_NO_MEMORY,
                  {numeric(1023, 1), numeric(1023, 128)},
                  "the host has no storage for the 1023 x 128 result (1023.0 KiB)"});
  // 128 x 8 is 1024 bytes, the first size given in KiB; the 127 rows of the next case make 1016,
  // still in bytes.
  rows.push_back({"HDIR",
                  abi::RC_NO_MEMORY,
                  {numeric(128, 1), numeric(128, 1)},
                  "the host has no storage for the 128 x 1 result (1.0 KiB)"});
  rows.push_back({"HDIR",
                  abi::RC_NO_MEMORY,
                  {numeric(127, 1), numeric(127, 1)},
                  "the host has no storage for the 127 x 1 result (1016 bytes)"});
  // The one argument here is numeric, yet the words say otherwise: general words follow from the
  // status alone.
  rows.push_back({"SOLVE", abi::RC_WRONG_TYPE, {numeric(1, 1)}, "an argument is not numeric"});
  rows.push_back(
      {"DESIGN", 99, {numeric(1, 1)}, "the module returned a status it does not document"});
  for (row &r : rows) {
    SCOPED_TRACE(std::string(r.function) + ", status " + std::to_string(r.status));
    // Built by hand, so no module is loaded. Only the name changes from row to row; the counts
    // stay the same even for rows that pass two arguments or none.
    const hosts::layer::function_info f{r.function, 1, 1, 0, 0, 0, nullptr};
    EXPECT_EQ(hosts::catalog::status_reason(f, r.status, tests::pointers(r.args)), r.words);
  }
}

// Each host's page: the shared text with that host's own sections, the
// markers gone. zolhost's shows statements and what zolhost prints; the
// Python package's shows none of them.
TEST(catalog, EachHostHasItsOwnTextOfEveryPage) {
  for (const hosts::catalog::function_entry &f : hosts::catalog::functions()) {
    SCOPED_TRACE(f.name);
    for (const host h : {host::zolhost, host::python}) {
      const std::string_view text = f.page(h);
      EXPECT_TRUE(text.starts_with("# " + std::string(f.name) + "\n"));
      EXPECT_EQ(text.find("<!--"), std::string_view::npos);
      // Three line ends in a row are two blank lines, which would be left where a section is cut
      // out and the blank lines on both sides of it stay.
      EXPECT_EQ(text.find("\n\n\n"), std::string_view::npos);
    }
    const std::string_view zolhost = f.page(host::zolhost), python = f.page(host::python);
    // Four blanks and the prompt are the form in which the page tests recognise an example and run
    // it.
    EXPECT_NE(zolhost.find("\n    > " + std::string(f.name) + "("), std::string_view::npos);
    EXPECT_NE(zolhost.find("zolhost: line "), std::string_view::npos);
    for (const char *notation : {"    > ", "ans: ", "zolhost: line ", "(status "})
      EXPECT_EQ(python.find(notation), std::string_view::npos) << notation;
    // Tries every function's name on each page, since one function's page may show a call of
    // another, such as BLOCK({1}).
    for (const hosts::catalog::function_entry &g :
         hosts::catalog::functions()) // a call on zolhost's braces
      EXPECT_EQ(python.find(std::string(g.name) + "({"), std::string_view::npos) << g.name;
  }
}

} // namespace
