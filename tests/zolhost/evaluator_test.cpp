// zolhost's evaluator: a call hands the module the records themselves and
// keeps its result where the host put it, a call that asks for no result
// keeps its rows, and neither reading nor evaluating recurses, however deep
// the calls nest.
#include "hosts/zolhost/session.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tests::check;
using tests::in_process;
using tests::repeated;
using tests::run;
using tests::run_result;
using tests::shown;

// The records a call hands the module are the variables' own and the
// literals' own, and a result is kept where the host put it: no element is
// copied on the way in or out.
TEST(zolhost, CallsHandTheModuleTheRecordsThemselves) {
  in_process p;
  hosts::zolhost::session &s = p.session;
  std::ostringstream &err = p.err;
  struct seen_call {
    std::string function;
    std::vector<const void *> records;
    std::vector<const unsigned char *> data;
    const double *result;
  };
  std::vector<seen_call> calls;
  s.evaluation().observe([&](const hosts::layer::function_info &f,
                             std::span<hosts::layer::matrix *const> args,
                             const hosts::layer::lean_result &r) {
    seen_call c{f.name, {}, {}, r.data};
    for (hosts::layer::matrix *a : args) {
      c.records.push_back(a->record());
      c.data.push_back(a->data());
    }
    calls.push_back(std::move(c));
  });
  ASSERT_EQ(s.run("h = {1 2, 3 4};\nd = DESIGN({2, 1});\n"),
            hosts::zolhost::session::run_result::done)
      << err.str();
  const hosts::layer::matrix *hv = s.evaluation().find("h");
  const hosts::layer::matrix *dv = s.evaluation().find("d");
  ASSERT_NE(hv, nullptr);
  ASSERT_NE(dv, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(static_cast<const void *>(dv->data()), static_cast<const void *>(calls[0].result))
      << "the result is adopted, not copied";
  calls.clear();

  // a failing call: every record is the variable's own, and nothing is kept
  EXPECT_EQ(s.run("BLOCK(h, h, d, h, {\"a\"})\n"), hosts::zolhost::session::run_result::failed);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].records.size(), 5u);
  for (std::size_t i : {0u, 1u, 3u})
    EXPECT_EQ(calls[0].records[i], hv->record()) << i;
  EXPECT_EQ(calls[0].records[2], dv->record());
  calls.clear();

  // a nested call's result is handed on over the same storage
  EXPECT_EQ(s.run("HDIR(DESIGN({1, 2}), h)\n"), hosts::zolhost::session::run_result::done)
      << err.str();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "DESIGN");
  EXPECT_EQ(static_cast<const void *>(calls[1].data[0]),
            static_cast<const void *>(calls[0].result));
  EXPECT_EQ(calls[1].records[1], hv->record());
  // the assigned value and the name share the literal's storage
  EXPECT_EQ(s.run("g = h;\n"), hosts::zolhost::session::run_result::done);
  EXPECT_EQ(s.evaluation().find("g")->data(), hv->data());
}

// A call that asks the module for no result has no columns, and its rows
// are its argument's: DESIGNF of one level is n x 0, and so a product with
// it. Such values show, join and write as any other.
TEST(zolhost_language, ValuesWithoutColumnsKeepTheirRows) {
  const shown cases[] = {
      {"DESIGNF of one level", "x = DESIGNF({7; 7; 7})", "x: 3 x 0\n"},
      {"of one row, and of none", "DESIGNF({7})\nDESIGNF(zeros(0, 1))", "ans: 1 x 0\nans: 0 x 0\n"},
      {"a product with no columns", "HDIR(DESIGNF({1; 2; 1; 2; 1}), DESIGNF({4; 4; 4; 4; 4}))",
       "ans: 5 x 0\n"},
      {"joined beside an intercept", "[ones(3, 1), DESIGNF({7; 7; 7})]",
       "ans: 3 x 1\n  1\n  1\n  1\n"},
      {"stacked where the columns fit", "[DESIGNF({7; 7}); zeros(1, 0)]", "ans: 3 x 0\n"},
      {"rows and columns of it", "x = DESIGNF({7; 7; 7}); [rows(x) columns(x)]",
       "ans: 1 x 2\n  3  0\n"},
  };
  for (const shown &c : cases)
    check(c);
  check({"--exact shows its shape", "DESIGNF({7; 7})", "{} # ans: 2 x 0\n"}, {"--exact"});
}

// Calls nest as deep as memory allows: neither reading nor evaluating
// recurses (10000 levels crashed the stack before).
TEST(zolhost, DeepNestingNeedsNoStack) {
  constexpr int depth = 10000;
  const run_result deep = run({"-e", repeated("DESIGN(", depth) + "{1}" + repeated(")", depth)});
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_EQ(deep.out, "ans: 1 x 1\n  1\n");
  const run_result two =
      run({"-e", repeated("HDIR({2}, ", depth) + "{1}" + repeated(")", depth) + ";"});
  EXPECT_EQ(two.status, 0) << two.err;
  // subscripts in subscripts, the innermost an end that stands in them all
  const run_result subscripts =
      run({"-e", "x = {1; 1}; " + repeated("x(", depth) + "end" + repeated(")", depth)});
  EXPECT_EQ(subscripts.status, 0) << subscripts.err;
  EXPECT_EQ(subscripts.out, "ans: 1 x 1\n  1\n");
  // errors at the bottom and at the end of a deep nest
  const run_result inner = run({"-e", repeated("BLOCK(", depth) + "y" + repeated(")", depth)});
  EXPECT_EQ(inner.err, "zolhost: line 1, column 60001: unknown name y\n");
  const run_result open = run({"-e", repeated("DESIGN(", depth) + "{1}"});
  EXPECT_EQ(open.status, 1);
  // reported where the innermost open call began, not past the end
  EXPECT_EQ(open.err, "zolhost: line 1, column " + std::to_string(1 + 7 * (depth - 1)) +
                          ": unclosed '(' of DESIGN\n");
  const run_result piped =
      run({}, repeated("BLOCK(\n", depth) + "{1}" + repeated(")", depth) + "\n");
  EXPECT_EQ(piped.out, "ans: 1 x 1\n  1\n");
}

} // namespace
