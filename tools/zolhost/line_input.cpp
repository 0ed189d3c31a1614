#include "tools/zolhost/line_input.hpp"

#include <istream>

namespace zolhost {

namespace {

class plain_reader final : public line_reader {
public:
  explicit plain_reader(std::istream &in) : in_(in) {}

  got read(const std::string &, std::string &line) override {
    return std::getline(in_, line) ? got::line : got::end;
  }

private:
  std::istream &in_;
};

} // namespace

std::unique_ptr<line_reader> plain_lines(std::istream &in) {
  return std::make_unique<plain_reader>(in);
}

} // namespace zolhost
