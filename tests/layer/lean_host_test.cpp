// The lean host with the module: results that outlive their host, the
// kept result blocks given back when the host is asked and at a call past
// the idle time, the bound on them from the environment, and children
// forked while other threads call the module through the host, which must
// call it too and finish.
#include "hosts/layer/abi.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Whether the suite runs under AddressSanitizer, whose allocator is not
// made safe across a fork.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif
#endif

namespace tests {
namespace {

using hosts::layer::lean_result;
using hosts::layer::matrix;

// A numeric column of n values of `levels` levels, in no order.
matrix factor(std::int32_t n, int levels) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = double((i * 7 + i / 3) % std::size_t(levels));
  return matrix::numeric(n, 1, v);
}

std::vector<double> values_of(const lean_result &r) {
  return {r.data, r.data + std::size_t(r.rows) * std::size_t(r.cols)};
}

// A call and its arguments.
struct call {
  const char *function;
  std::vector<matrix> args;
  std::vector<matrix *> list() {
    std::vector<matrix *> l;
    for (matrix &m : args)
      l.push_back(&m);
    return l;
  }
};

struct outliving_case {
  const char *name;
  bool benchmark_mode;
  std::int32_t rows; // of DESIGN's column of 8 levels
};

const outliving_case outliving_cases[] = {
    {"a small result", false, 100},
    {"a large result, from the result pool", false, 200000}, // 12.8 MB
    {"a result in the benchmark mode's buffer", true, 200000},
};

// A result's owner keeps its storage after the host and the module are
// gone: read whole, and written, it is still the result.
TEST(lean_host, ResultsOutliveTheirHost) {
  for (const outliving_case &c : outliving_cases) {
    SCOPED_TRACE(c.name);
    lean_result r;
    std::vector<double> want;
    {
      hosts::layer::lean_host host;
      host.set_reuse_results(c.benchmark_mode);
      hosts::layer::loaded_module mod(host.toolkit_record(), hosts::layer::default_module_path());
      call design{"DESIGN", {}};
      design.args.push_back(factor(c.rows, 8));
      r = host.call(mod.checked("DESIGN", 1), design.list());
      ASSERT_EQ(r.status, hosts::layer::abi::RC_OK);
      ASSERT_TRUE(r.has_result());
      want = values_of(r);
    }
    EXPECT_EQ(values_of(r), want);
    double *storage = const_cast<double *>(r.data); // the caller's to write, as numpy's
    std::memset(static_cast<void *>(storage), 0, want.size() * sizeof(double));
    r = lean_result(); // the last owner: the storage goes
  }
}

// A large result (12.8 MB, from the result pool), made and dropped: its
// block is then kept, or not, as the host's bounds say.
void make_and_drop_a_large_result(hosts::layer::lean_host &host,
                                  const hosts::layer::loaded_module &mod) {
  call design{"DESIGN", {}};
  design.args.push_back(factor(200000, 8));
  const lean_result r = host.call(mod.checked("DESIGN", 1), design.list());
  ASSERT_EQ(r.status, hosts::layer::abi::RC_OK);
}

// A call with a small result, which takes nothing from the pool.
void make_a_small_result(hosts::layer::lean_host &host, const hosts::layer::loaded_module &mod) {
  call design{"DESIGN", {}};
  design.args.push_back(factor(10, 2));
  ASSERT_EQ(host.call(mod.checked("DESIGN", 1), design.list()).status, hosts::layer::abi::RC_OK);
}

// The blocks kept for the next large result go back to the system when the
// host is asked, and at its next call once they are idle (here at once).
TEST(lean_host, KeptResultBlocksGoBackWhenAskedAndWhenIdle) {
  hosts::layer::lean_host host;
  hosts::layer::loaded_module mod(host.toolkit_record(), hosts::layer::default_module_path());
  make_and_drop_a_large_result(host, mod);
  EXPECT_EQ(host.kept_result_blocks().count, 1u);
  host.release_kept_results();
  EXPECT_EQ(host.kept_result_blocks().count, 0u);
  EXPECT_EQ(host.kept_result_blocks().bytes, 0u);

  host.set_kept_result_idle(std::chrono::milliseconds::max()); // never idle
  make_and_drop_a_large_result(host, mod);
  make_a_small_result(host, mod);
  EXPECT_EQ(host.kept_result_blocks().count, 1u);
  host.set_kept_result_idle(std::chrono::milliseconds(0));
  EXPECT_EQ(host.kept_result_blocks().count, 0u) << "idle for longer than the new idle time";
  make_and_drop_a_large_result(host, mod);
  EXPECT_EQ(host.kept_result_blocks().count, 1u) << "kept until the next call";
  make_a_small_result(host, mod);
  EXPECT_EQ(host.kept_result_blocks().count, 0u) << "the next call lets it go";

  host.set_kept_result_idle(std::chrono::milliseconds::max());
  constexpr std::size_t block = std::size_t(14) << 20; // the large result's block
  host.set_kept_result_bytes(block);
  make_and_drop_a_large_result(host, mod);
  EXPECT_EQ(host.kept_result_blocks().bytes, block) << "a bound of exactly its bytes keeps it";
  host.set_kept_result_bytes(block - 1);
  EXPECT_EQ(host.kept_result_blocks().count, 0u) << "a byte less lets it go";
  make_and_drop_a_large_result(host, mod);
  EXPECT_EQ(host.kept_result_blocks().count, 0u) << "nor keeps the next";
  host.set_kept_result_bytes(0);
  make_and_drop_a_large_result(host, mod);
  EXPECT_EQ(host.kept_result_blocks().count, 0u) << "a bound of 0 keeps none";
}

#if !defined(_WIN32)

// ZOLIDES_KEPT_RESULT_MIB bounds the kept bytes of each host made while it
// is set; a value that is not a whole number of MiB is said once and left
// aside.
TEST(lean_host, TheEnvironmentBoundsTheKeptBytes) {
  struct row {
    std::optional<std::string> value; // none: not set
    std::size_t kept; // blocks kept after a 12.8 MB result (a 14 MiB block) is dropped
    std::optional<std::string> said; // the value as the line on standard error shows it
  };
  // The most MiB whose bytes a size holds, and one more.
  const std::string most = std::to_string(std::numeric_limits<std::size_t>::max() >> 20),
                    past = std::to_string((std::numeric_limits<std::size_t>::max() >> 20) + 1);
  const std::vector<row> rows = {
      {std::nullopt, 1, std::nullopt},
      {"", 1, std::nullopt},
      {"0", 0, std::nullopt},
      {"14", 1, std::nullopt},
      {"13", 0, std::nullopt},
      {"64", 1, std::nullopt},
      {most, 1, std::nullopt},
      {past, 1, '"' + past + '"'},
      {"some", 1, "\"some\""},
      {"-1", 1, "\"-1\""},
      {"1e3", 1, "\"1e3\""},
      {"14 ", 1, "\"14 \""},
      {"99999999999999999999", 1, "\"99999999999999999999\""},
      {"\x1b[2J", 1, "\"\\x1b[2J\""}, // no byte of it reaches the terminal raw
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.value ? *r.value : "not set");
    if (!r.value) {
      ::unsetenv("ZOLIDES_KEPT_RESULT_MIB");
    } else {
      ::setenv("ZOLIDES_KEPT_RESULT_MIB", r.value->c_str(), 1);
    }
    testing::internal::CaptureStderr();
    std::optional<hosts::layer::lean_host> host;
    host.emplace();
    const std::string said = testing::internal::GetCapturedStderr();
    ::unsetenv("ZOLIDES_KEPT_RESULT_MIB");
    hosts::layer::loaded_module mod(host->toolkit_record(), hosts::layer::default_module_path());
    make_and_drop_a_large_result(*host, mod);
    EXPECT_EQ(host->kept_result_blocks().count, r.kept);
    EXPECT_EQ(said, !r.said ? ""
                            : "zolides: ZOLIDES_KEPT_RESULT_MIB takes a whole number of MiB, not " +
                                  *r.said + ": the default is kept\n");
  }
}

constexpr int thread_count = 4;
constexpr int forks = 600;
constexpr std::size_t live_children = 8;
constexpr auto hang_guard = std::chrono::seconds(60); // a child still running after that hangs

// A rows x cols numeric matrix of values from `base` on, in steps of 1/8.
matrix values(std::int32_t rows, std::int32_t cols, double base) {
  std::vector<double> v(std::size_t(rows) * std::size_t(cols));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = base + double(i % 1000) / 8;
  return matrix::numeric(rows, cols, v);
}

// Calls whose services take every lock of the host: scratch of sizes that
// the pool must allocate and free (DESIGN of 7 and of 200000 rows) and large
// results, from the result pool (12.8 MB and 4.5 MB).
std::vector<call> calls_taking_every_lock() {
  std::vector<call> c;
  c.push_back({"DESIGN", {}});
  c.back().args.push_back(factor(7, 3));
  c.push_back({"DESIGN", {}});
  c.back().args.push_back(factor(200000, 8));
  c.push_back({"DESIGNF", {}});
  c.back().args.push_back(factor(200000, 5));
  c.push_back({"HDIR", {}});
  c.back().args.push_back(values(30, 3, 1));
  c.back().args.push_back(values(30, 4, 2));
  c.push_back({"HDIR", {}});
  c.back().args.push_back(values(1100, 32, 1));
  c.back().args.push_back(values(1100, 16, 2));
  return c;
}

struct fork_load {
  hosts::layer::lean_host host;
  hosts::layer::loaded_module mod{host.toolkit_record(), hosts::layer::default_module_path()};
  std::vector<call> calls = calls_taking_every_lock();
  std::vector<std::vector<double>> alone;

  fork_load() {
    for (call &c : calls)
      alone.push_back(values_of(host.call(mod.checked(c.function, c.args.size()), c.list())));
  }

  // Whether the calls from `first` on, round the list once, give their
  // results alone.
  bool calls_agree(std::size_t first) {
    for (std::size_t k = 0; k < calls.size(); ++k) {
      call &c = calls[(first + k) % calls.size()];
      const lean_result r = host.call(mod.checked(c.function, c.args.size()), c.list());
      if (r.status != hosts::layer::abi::RC_OK || values_of(r) != alone[(first + k) % calls.size()])
        return false;
    }
    return true;
  }
};

struct child {
  pid_t pid;
  int pidfd;
  std::chrono::steady_clock::time_point forked;
};

// Waits for one of `live` to end, or for the oldest to pass the hang guard,
// when it is killed: returns whether the one that went had ended well.
bool reap_one(std::vector<child> &live) {
  std::vector<pollfd> fds;
  for (const child &c : live)
    fds.push_back({c.pidfd, POLLIN, 0});
  const auto left = live.front().forked + hang_guard - std::chrono::steady_clock::now();
  const int ms = int(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
  std::size_t which = 0;
  bool hung = true;
  if (poll(fds.data(), fds.size(), ms) > 0) {
    while (fds[which].revents == 0)
      ++which;
    hung = false;
  } else {
    kill(live.front().pid, SIGKILL);
  }
  int status = 0;
  waitpid(live[which].pid, &status, 0);
  close(live[which].pidfd);
  live.erase(live.begin() + std::ptrdiff_t(which));
  return !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Forks while four threads call the module through one lean host; each
// child makes every call too and exits with whether each gave its result.
// A thread may hold one of the host's locks at a fork: the child must still
// get it.
TEST(lean_host, ChildrenForkedWhileThreadsCallFinish) {
  if (address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's allocator takes no lock across a fork: a child can hang "
                    "in its malloc, whatever the host does";
  fork_load load;
  std::atomic<bool> stop{false};
  std::atomic<int> disagreements{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t round = std::size_t(t); !stop.load(); ++round)
        if (!load.calls_agree(round))
          disagreements.fetch_add(1);
    });
  std::vector<child> live;
  int failed = 0, forked = 0;
  for (; forked < forks && failed == 0; ++forked) {
    if (live.size() >= live_children && !reap_one(live))
      ++failed;
    const pid_t pid = fork();
    if (pid == 0)
      _exit(load.calls_agree(0) ? 0 : 1);
    ASSERT_GT(pid, 0) << "fork: " << std::strerror(errno);
    const int fd = pidfd_open(pid, 0);
    ASSERT_GE(fd, 0) << "pidfd_open: " << std::strerror(errno);
    live.push_back({pid, fd, std::chrono::steady_clock::now()});
  }
  stop.store(true);
  for (std::thread &t : threads)
    t.join();
  while (!live.empty())
    if (!reap_one(live))
      ++failed;
  EXPECT_EQ(failed, 0) << "a child hung or gave other results, of " << forked;
  EXPECT_EQ(disagreements.load(), 0);
}

#endif

} // namespace
} // namespace tests
