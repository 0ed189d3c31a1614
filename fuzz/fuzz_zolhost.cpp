// Fuzzes zolhost's reading, evaluating and printing with any text: each
// input ends in values or an error message, never in a crash, a leak or a
// hang, whatever the nesting.
#include "ourhost/lean_host.hpp"
#include "tools/zolhost/session.hpp"

#include <cstdint>
#include <sstream>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static ourhost::lean_host *host = new ourhost::lean_host;
  static ourhost::loaded_module *mod =
      new ourhost::loaded_module(host->toolkit_record(), ourhost::default_module_path());
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  for (bool exact : {false, true}) {
    std::ostringstream out, err;
    zolhost::session_options o;
    o.display.exact = exact;
    o.display.digits = size % 3 == 0 ? 0 : int(size % 17) + 1;
    zolhost::session s(*mod, *host, o, out, err);
    s.evaluation().allow_files(false); // read_csv and write_csv touch no file
    s.evaluation().limit_ranges(1 << 16);
    s.evaluation().limit_values(std::size_t(1) << 26); // ones, zeros and joins, too
    s.run(text, 1, true);
  }
  return 0;
}
