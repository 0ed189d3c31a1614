// Fuzzes zolhost's parser and evaluator with any text: each input ends in a
// result or an error message, never in a crash, a leak or a hang.
#include "hostlayer/lean_host.hpp"
#include "tools/zolhost/script.hpp"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static hostlayer::lean_host *host = new hostlayer::lean_host;
  static hostlayer::loaded_module *mod =
      new hostlayer::loaded_module(host->toolkit_record(), hostlayer::default_module_path());
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::ostringstream out;
  for (bool exact : {false, true}) {
    try {
      const auto program = zolhost::script::parse(text);
      zolhost::script::evaluator ev(*mod, *host, {exact, false});
      ev.run(program, text, out);
    } catch (const zolhost::script::error &) {
    } catch (const std::invalid_argument &) {
    }
  }
  return 0;
}
