/*
 * Splits a stream into lines, taking bytes straight from its buffer and dropping each newline. The
 * reader that plain_lines returns holds only a reference, so the stream must outlive it. On a
 * refusal, line carries the error message instead of input.
 */
#include "tools/zolhost/line_input.hpp"
#include "ourhost/common.hpp"

#include <istream>
#include <streambuf>

namespace zolhost {

namespace {

class plain_reader final : public line_reader {
public:
  plain_reader(std::istream &in, std::size_t limit) : in_(in), limit_(limit) {}

  got read(const std::string &, std::string &line) override {
    line.clear();
    std::streambuf *b = in_.rdbuf();
    ++number_;
    for (;;) {
      const auto c = b->sbumpc();
      // A last line without a newline still counts: "ab" and then the end gives line, and the next
      // call gives end.
      if (c == std::streambuf::traits_type::eof())
        return line.empty() ? got::end : got::line;
      if (c == '\n')
        return got::line;
      if (c == 0) {
        line = where(line.size()) + "a NUL byte: zolhost reads text, and stops here";
        return got::refused;
      }
      // Tested before appending, so with a limit of 4 a line of four bytes passes and a fifth byte
      // is refused.
      if (line.size() == limit_) {
        line = where(line.size()) + "a line longer than " + std::to_string(limit_) +
               " bytes: zolhost stops here";
        return got::refused;
      }
      line += char(c);
    }
  }

private:
  std::string where(std::size_t column) const {
    return ourhost::line_column(std::int64_t(number_), std::int64_t(column + 1)) + ": ";
  }
  std::istream &in_;
  std::size_t limit_;
  std::size_t number_ = 0;
};

} // namespace

std::unique_ptr<line_reader> plain_lines(std::istream &in, std::size_t limit) {
  return std::make_unique<plain_reader>(in, limit);
}

} // namespace zolhost
