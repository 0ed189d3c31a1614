// Fuzzes the CSV reader with any bytes: the first byte picks how the rest
// is read (the whole file or a column by name or number, a header mode,
// lines skipped, the bytes given all at once or a few at a time), the
// second the separator (guessed, ',', ';', a tab or blanks). Each read ends
// in values or a message, never in a crash, a leak or a hang; and the lines
// split at their separators give what the same lines give through libcsv
// (or the blank-separated reader's own splitter), however the bytes arrive.
#include "hosts/zolhost/csv_io.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

class memory_source final : public hosts::zolhost::csv::source {
public:
  memory_source(std::string_view bytes, std::size_t most) : bytes_(bytes), most_(most) {}
  std::size_t read(char *to, std::size_t most, int &) override {
    const std::size_t n = std::min({most, most_, bytes_.size() - at_});
    std::memcpy(to, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::uint64_t size() const override { return most_ == bytes_.size() ? bytes_.size() : 0; }

private:
  std::string_view bytes_;
  std::size_t most_;
  std::size_t at_ = 0;
};

std::string outcome(std::string_view text, const hosts::zolhost::csv::read_options &o,
                    std::size_t most) {
  memory_source from(text, most);
  const hosts::layer::outcome<hosts::layer::matrix> read =
      hosts::zolhost::csv::read(from, "f.csv", o);
  if (!read)
    return "error: " + read.reason();
  const hosts::layer::matrix &m = *read;
  const std::size_t width = m.type_code() == 'c' ? std::size_t(m.width()) : 8;
  return std::string(1, char(m.type_code())) + std::to_string(m.rows()) + "x" +
         std::to_string(m.cols()) + "x" + std::to_string(width) + ":" +
         std::string(reinterpret_cast<const char *>(m.data()),
                     std::size_t(m.rows()) * std::size_t(m.cols()) * width);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  const unsigned how = data[0];
  const std::string_view text(reinterpret_cast<const char *>(data) + 2, size - 2);
  hosts::zolhost::csv::read_options o;
  constexpr char separators[] = {0, ',', ';', '\t', hosts::zolhost::csv::blanks};
  o.separator = separators[data[1] % sizeof separators];
  o.header = how % 3 == 0   ? hosts::zolhost::csv::header_line::guess
             : how % 3 == 1 ? hosts::zolhost::csv::header_line::none
                            : hosts::zolhost::csv::header_line::first;
  switch (how / 3 % 3) {
  case 1:
    o.column = hosts::zolhost::csv::column_pick{"a", 0};
    break;
  case 2:
    o.column = hosts::zolhost::csv::column_pick{{}, how / 9 % 3 + 1};
    break;
  default:
    break;
  }
  o.skip = how / 27 % 3;
  const std::size_t most = how >= 81 ? how % 5 + 1 : text.size();
  const std::string split_here = outcome(text, o, most);
  o.every_record_through_libcsv = true;
  const std::string through_libcsv = outcome(text, o, text.size());
  if (split_here != through_libcsv)
    __builtin_trap();
  return 0;
}
