#include "hosts/zolhost/line_input.hpp"
#include "hosts/layer/wording.hpp"

#include <istream>
#include <streambuf>

namespace hosts::zolhost {

namespace {

class plain_reader final : public line_reader {
public:
  plain_reader(std::istream &in, std::size_t limit) : in_(in), limit_(limit) {}

  layer::outcome<input_kind> read(const std::string &, std::string &line) override {
    line.clear();
    std::streambuf *b = in_.rdbuf();
    number_ += 1 + carriage_returns_; // the lines of the line before, and this one
    carriage_returns_ = 0;
    for (;;) {
      const auto c = b->sbumpc();
      if (c == std::streambuf::traits_type::eof())
        return line.empty() ? input_kind::end : input_kind::line;
      if (c == '\n') {
        if (carriage_returns_ > 0 && line.back() == '\r')
          --carriage_returns_; // a CRLF line end: one line
        return input_kind::line;
      }
      if (c == 0)
        return layer::failure{where(line) + "a NUL byte: zolhost reads text, and stops here"};
      if (line.size() == limit_)
        return layer::failure{where(line) + "a line longer than " + std::to_string(limit_) +
                              " bytes: zolhost stops here"};
      if (c == '\r')
        ++carriage_returns_; // an old Mac line end, if no new line follows
      line += char(c);
    }
  }

private:
  // Where the byte after `line` is: lines and columns from 1, the carriage
  // returns in it ending lines.
  std::string where(const std::string &line) const {
    const std::size_t cr = line.rfind('\r');
    const std::size_t column = cr == std::string::npos ? line.size() : line.size() - cr - 1;
    return layer::line_column(number_ + carriage_returns_, std::int64_t(column + 1)) + ": ";
  }
  std::istream &in_;
  std::size_t limit_;
  std::int64_t number_ = 0;           // the lines before this one, and this one
  std::int64_t carriage_returns_ = 0; // in the line being read
};

} // namespace

std::unique_ptr<line_reader> plain_lines(std::istream &in, std::size_t limit) {
  return std::make_unique<plain_reader>(in, limit);
}

} // namespace hosts::zolhost
