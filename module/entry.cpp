// The module's entry points: the shared library's load-time entry and the
// exported mcn_main, the only symbol the module exports.
#include "host/services.hpp"
#include "module/records.hpp"

#include <cstdint>

namespace zolides {

toolkit *host_toolkit; // the module's only mutable state

} // namespace zolides

extern "C" zolides::image_info *mcn_main(zolides::toolkit *tk, std::int32_t) noexcept {
  zolides::host_toolkit = tk;
  return &zolides::module_image;
}

#if defined(_WIN32)
// The DLL's entry point (linked with --entry): no C runtime start-up runs, and
// load, unload and thread notifications all succeed without doing anything.
extern "C" int __stdcall zolides_dll_entry(void *, std::uint32_t, void *) { return 1; }
#endif
