#include "tools/zolhost/line_input.hpp"

#include <istream>
#include <ostream>

namespace zolhost {

namespace {

class plain_reader final : public line_reader {
public:
  plain_reader(std::istream &in, std::ostream *prompts) : in_(in), prompts_(prompts) {}

  got read(const std::string &prompt, std::string &line) override {
    if (prompts_ != nullptr)
      *prompts_ << prompt << std::flush;
    return std::getline(in_, line) ? got::line : got::end;
  }
  void tell(const std::string &text) override {
    if (prompts_ != nullptr)
      *prompts_ << text << std::flush;
  }

private:
  std::istream &in_;
  std::ostream *prompts_;
};

} // namespace

std::unique_ptr<line_reader> plain_lines(std::istream &in, std::ostream *prompts) {
  return std::make_unique<plain_reader>(in, prompts);
}

} // namespace zolhost
