// What the suites of zolhost share: a run of its command line, statements
// with what zolhost shows for them, a session in process, the values a text
// stands for, a folder of a test's own for the files it reads and writes,
// and an input stream that hands out a line at a time.
#pragma once

#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/zolhost/cli.hpp"
#include "hosts/zolhost/session.hpp"
#include "hosts/zolhost/syntax.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tests {

// What a run of zolhost gave.
struct run_result {
  int status;
  std::string out;
  std::string err;
};

// zolhost run with `args` (without the program's name), `input` on a
// standard input that is no terminal.
inline run_result run(std::vector<std::string> args, const std::string &input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = hosts::zolhost::run_cli(args, in, false, out, err);
  return {status, out.str(), err.str()};
}

// Statements and what zolhost shows for them, or the one error it reports.
struct shown {
  const char *name;
  std::string statements;
  std::string out;
  std::string err = "";
};

// Runs the statements with -k and `options`: the output, the errors and the
// status (1 when there is an error) are what the case says.
inline void check(const shown &c, std::vector<std::string> options = {}) {
  SCOPED_TRACE(c.name);
  options.insert(options.end(), {"-k", "-e", c.statements});
  const run_result o = run(options);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(o.status, c.err.empty() ? 0 : 1);
}

// A session of zolhost's in process, on the module the tests load, with
// its output and its errors kept.
struct in_process {
  hosts::layer::lean_host host;
  hosts::layer::loaded_module module{host.toolkit_record(), hosts::layer::default_module_path()};
  std::ostringstream out, err;
  hosts::zolhost::session session{module, host, {}, out, err};
};

inline std::uint64_t element_bits(const hosts::layer::matrix &m, std::size_t i) {
  std::uint64_t b;
  std::memcpy(&b, m.data() + 8 * i, sizeof b);
  return b;
}

// The statements of a text, read as zolhost reads them.
inline std::vector<hosts::zolhost::syntax::statement> statements_of(const std::string &text) {
  auto read = hosts::zolhost::syntax::parse(text);
  EXPECT_TRUE(read) << read.reason();
  return read ? std::move(*read) : std::vector<hosts::zolhost::syntax::statement>{};
}

// The literal of a statement read back: the value the text stands for.
inline const hosts::layer::matrix &literal_of(const hosts::zolhost::syntax::statement &st) {
  return st.body.at(0).value;
}

inline std::size_t lines_in(const std::string &s) {
  return std::size_t(std::count(s.begin(), s.end(), '\n'));
}

// `s`, `n` times over.
inline std::string repeated(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// A folder of its own for a test's files, under the temporary folder (or
// `under`), removed at the end (with whatever permissions the test left on
// it).
struct scratch_directory {
  std::filesystem::path path;
  explicit scratch_directory(const char *name, const std::filesystem::path &under =
                                                   std::filesystem::temp_directory_path()) {
    path = under / (std::string("zolhost_") + name + "_" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~scratch_directory() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::all, ec);
    std::filesystem::remove_all(path, ec);
  }
  scratch_directory(const scratch_directory &) = delete;
  scratch_directory &operator=(const scratch_directory &) = delete;

  std::string name(const std::string &file) const { return (path / file).string(); }
  std::string file(const std::string &file, const std::string &bytes) const {
    std::ofstream(path / file, std::ios::binary) << bytes;
    return name(file);
  }
  std::string read(const std::string &file) const {
    std::ifstream in(path / file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> all;
    for (const auto &e : std::filesystem::directory_iterator(path))
      all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }
};

// An input stream that hands out one line at a time and notes what had been
// written by then, as a co-process sees it.
class line_at_a_time : public std::streambuf {
public:
  line_at_a_time(std::vector<std::string> lines, const std::ostringstream &out)
      : lines_(std::move(lines)), out_(out) {}
  std::vector<std::string> written_before; // output when line i was asked for

protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    if (next_ == lines_.size())
      return traits_type::eof();
    written_before.push_back(out_.str());
    current_ = lines_[next_++];
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(*gptr());
  }

private:
  std::vector<std::string> lines_;
  const std::ostringstream &out_;
  std::size_t next_ = 0;
  std::string current_;
};

} // namespace tests
