// What the suites of zolhost share: a run of its command line, a folder of
// a test's own for the files it reads and writes, and an input stream that
// hands out a line at a time.
#pragma once

#include "hosts/zolhost/cli.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// `s`, `n` times over.
inline std::string repeated(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// A folder of its own for a test's files, removed at the end (with
// whatever permissions the test left on it).
struct scratch_directory {
  std::filesystem::path path;
  explicit scratch_directory(const char *name) {
    path = std::filesystem::temp_directory_path() /
           (std::string("zolhost_") + name + "_" +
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
