// Every service call that can fail, made to fail in turn: once, and from then
// on. The module must return the status that failure implies, leave no
// scratch block behind, write nothing outside its blocks and nothing at all
// into a result it does not return as a success.
#include "ordering/level_table.hpp"
#include "tests/support/fixture.hpp"

#include <functional>
#include <memory>

namespace tests {
namespace {

using sweep_test = module_test;

// The sweep finds its failure points only through this test, so a service that can fail but is not
// listed here gets no failure runs at all.
bool can_fail(service s) {
  return s == service::alloc || s == service::alloc_result || s == service::alloc_scratch ||
         s == service::check_numeric;
}

// Meaningful only where can_fail holds, since every service but check_numeric falls to
// RC_NO_MEMORY. Handler cases don't use it: they report failure by a null pointer.
std::int32_t status_for(service s) {
  return s == service::check_numeric ? RC_REFUSED : RC_NO_MEMORY;
}

// make builds new arguments for each run, so no run sees matrices an earlier call was given.
// handler_request is read only when function is null.
struct sweep_case {
  std::string name;
  const char *function; // null: the handler
  std::function<std::vector<matrix>()> make;
  std::int32_t handler_request = 0;
};

std::vector<sweep_case> sweep_cases() {
  std::vector<sweep_case> c;
  c.push_back({"HDIR 3x2 by 3x3", "HDIR", [] {
                 std::vector<matrix> m;
                 m.push_back(num(3, 2, {1, 2, 3, 4, 5, 6}));
                 m.push_back(num(3, 3, {1, -1, 0.5, 2, nan_q, 4, -0.0, 8, 9}));
                 return m;
               }});
  c.push_back({"HDIR with a large result", "HDIR", [] {
                 std::vector<matrix> m;
                 // 200 rows of 51 * 63 = 3213 products are 642600 doubles, or 5140800 bytes: above
                 // the 4 MiB from which the HDIR tests call a result streamed.
                 m.push_back(num(200, 51, std::vector<double>(200 * 51, 1.25)));
                 m.push_back(num(200, 63, std::vector<double>(200 * 63, -3.5)));
                 return m;
               }});
  for (const char *f : {"DESIGN", "DESIGNF"}) {
    c.push_back({std::string(f) + " numeric", f, [] {
                   std::vector<matrix> m;
                   m.push_back(column({3, 1, nan_q, 3, 2, 1, -0.0, 0.0}));
                   return m;
                 }});
    // More levels than the level table holds at first (300, it grows) and
    // at most (1200: the sort of all rows).
    static_assert(1200 > zolides::level_table::capacity);
    for (int levels : {300, 1200})
      c.push_back({std::string(f) + " numeric, " + std::to_string(levels) + " levels", f, [levels] {
                     std::vector<double> v;
                     // 7 shares no factor with 300 or 1200, so the first half of the rows takes
                     // each value below levels once, out of order, and the second half repeats
                     // them. For 300, i = 42 gives 294 and i = 43 gives 301 % 300 = 1. A count
                     // divisible by 7 would yield fewer levels than the case name says.
                     for (int i = 0; i < 2 * levels; ++i)
                       v.push_back(double((i * 7) % levels));
                     std::vector<matrix> m;
                     m.push_back(column(v));
                     return m;
                   }});
    c.push_back({std::string(f) + " character", f, [] {
                   std::vector<matrix> m;
                   m.push_back(char_column(3, {"b", "a", "b", "c", "a  "}));
                   return m;
                 }});
    c.push_back({std::string(f) + " one level", f, [] {
                   std::vector<matrix> m;
                   m.push_back(column({4, 4, 4}));
                   return m;
                 }});
    c.push_back({std::string(f) + " no rows", f, [] {
                   std::vector<matrix> m;
                   m.push_back(column({}));
                   return m;
                 }});
  }
  c.push_back({"BLOCK of three", "BLOCK", [] {
                 std::vector<matrix> m;
                 m.push_back(num(2, 2, {1, 2, 3, 4}));
                 m.push_back(num(0, 3, {}));
                 m.push_back(num(1, 1, {nan_q}));
                 return m;
               }});
  c.push_back({"handler request 1", nullptr, [] { return std::vector<matrix>(); }, 1});
  c.push_back({"handler request 2", nullptr, [] { return std::vector<matrix>(); }, 2});
  return c;
}

// A handler case sets only handler_null and a function case only the other two, so the clean run
// can check both without asking which kind it had.
struct outcome {
  std::int32_t status = 0;
  const hosts::layer::host_block *result = nullptr;
  bool handler_null = false;
};

outcome run_case(hosts::layer::checking_host &host, hosts::layer::loaded_module &mod,
                 const sweep_case &c, std::vector<matrix> &args) {
  outcome o;
  if (c.function == nullptr) {
    o.handler_null = mod.handler(c.handler_request) == nullptr;
    return o;
  }
  std::vector<matrix *> ptrs;
  for (matrix &m : args)
    ptrs.push_back(&m);
  const auto r = host.call(mod, c.function, ptrs);
  o.status = r.status;
  o.result = r.result;
  return o;
}

TEST_F(sweep_test, EveryFailingServiceCallIsHandledCleanly) {
  std::size_t failure_points = 0, runs = 0;
  for (const sweep_case &c : sweep_cases()) {
    SCOPED_TRACE(c.name);
    // A clean run: which calls can fail, in order.
    host.clear_calls();
    // The previous case ends with a lasting fault armed; left in force, it would reach into this
    // run.
    host.clear_faults();
    auto clean_args = c.make();
    const outcome clean = run_case(host, mod, c, clean_args);
    ASSERT_EQ(clean.status, RC_OK);
    ASSERT_FALSE(clean.handler_null);
    std::vector<service> failable;
    for (const auto &call : host.calls())
      if (can_fail(call.which))
        failable.push_back(call.which);
    // Without a failure point the loop below would not run and the case would pass untested.
    ASSERT_FALSE(failable.empty());
    failure_points += failable.size();

    for (std::size_t k = 0; k < failable.size(); ++k) {
      const service s = failable[k];
      // Faults are armed per service, not by position in the whole sequence. For check_numeric,
      // check_numeric, alloc_result, k = 1 gives nth = 2 and k = 2 gives nth = 1.
      int nth = 0; // this call's number among calls of the same service
      for (std::size_t j = 0; j <= k; ++j)
        nth += failable[j] == s;
      for (bool from_then_on : {false, true}) {
        SCOPED_TRACE(std::string("call ") + std::to_string(k + 1) + " (" +
                     hosts::layer::service_name(s) + ")" + (from_then_on ? " and after" : ""));
        host.clear_calls();
        host.clear_faults();
        host.release_results();
        host.fail(s, nth, from_then_on);
        auto args = c.make();
        const outcome o = run_case(host, mod, c, args);
        ++runs;
        if (c.function == nullptr) {
          EXPECT_TRUE(o.handler_null);
          ASSERT_FALSE(host.calls().empty());
          // The error must be the last service used, so even a release after it fails the test.
          EXPECT_EQ(host.calls().back().which, service::raise_error);
          EXPECT_EQ(host.calls().back().args,
                    (std::vector<std::int64_t>{err_module_table_alloc, 0}));
        } else {
          EXPECT_EQ(o.status, status_for(s));
          // A block can exist although the call failed, if the failing service came after
          // alloc_result.
          if (o.result != nullptr) {
            EXPECT_TRUE(untouched(o.result)) << "a failed call wrote into its result";
          }
          // After the failing call only releases may follow.
          const auto &calls = host.calls();
          std::size_t at = calls.size(), seen = 0, after = 0;
          for (std::size_t i = 0; i < calls.size(); ++i) {
            // at stays at calls.size() until the nth call of s is found. From then on this
            // condition is false, so seen stops and later calls other than free_scratch are
            // counted; the failing call itself is not.
            if (at == calls.size() && calls[i].which == s && ++seen == std::size_t(nth))
              at = i;
            else if (at < i && calls[i].which != service::free_scratch)
              ++after;
          }
          // Needed beside the next check: if the call is never found, after stays 0 and that check
          // passes on its own.
          EXPECT_LT(at, calls.size()) << "the failing call was not made";
          EXPECT_EQ(after, 0u) << "services called after a failure";
        }
        expect_clean_host();
      }
    }
  }
  // Each failure point is run once per from_then_on value, so a completed sweep reports twice as
  // many runs as points.
  RecordProperty("failure_points", int(failure_points));
  RecordProperty("failure_runs", int(runs));
  std::printf("failure sweep: %zu failure points, %zu runs\n", failure_points, runs);
}

} // namespace
} // namespace tests
