// Fuzzes zolhost's reading, evaluating and printing with any text: each
// input ends in values or an error message, never in a crash, a leak or a
// hang, whatever the nesting.
#include "hosts/layer/lean_host.hpp"
#include "hosts/zolhost/session.hpp"

#include <cstdint>
#include <sstream>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static hosts::layer::lean_host *host = new hosts::layer::lean_host;
  static hosts::layer::loaded_module *mod =
      new hosts::layer::loaded_module(host->toolkit_record(), hosts::layer::default_module_path());
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  for (bool exact : {false, true}) {
    std::ostringstream out, err;
    hosts::zolhost::session_options o;
    o.display.exact = exact;
    o.display.digits = size % 3 == 0 ? 0 : int(size % 17) + 1;
    hosts::zolhost::session s(*mod, *host, o, out, err);
    s.evaluation().allow_files(false); // read_csv and write_csv touch no file
    s.evaluation().limit_ranges(1 << 16);
    s.evaluation().limit_values(std::size_t(1) << 26); // ones, zeros and joins, too
    s.run(text, 1, true);
  }
  return 0;
}
