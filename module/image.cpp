// The identification block, the module list and the descriptor: static data
// set at build time, read by the host, never written by the module.
#include "module/records.hpp"
#include "zolides_build_date.hpp"
#include "zolides_build_settings.hpp"

namespace zolides {

static_assert(sizeof(ZOLIDES_RELEASE) - 1 == 4, "release: 4 characters");
static_assert(sizeof(ZOLIDES_BUILD_ID) - 1 == 16, "build identifier: 16 characters");
static_assert(sizeof(ZOLIDES_BUILD_DATE) - 1 == 11, "build date: Mmm dd yyyy");
static_assert(ZOLIDES_LEGAL_NOTICE[0] == ' ', "the legal notice begins with a blank");

namespace {

inline constexpr std::uint32_t descriptor_id_1 = 0x5A4F4C31; // "ZOL1"
inline constexpr std::uint32_t descriptor_id_2 = 0x00010000; // descriptor revision 1.0

constinit char legal_notice[] = ZOLIDES_LEGAL_NOTICE;

} // namespace

constinit descriptor_record module_descriptor_record = {
    {
        0xFFFF0000u,
        1024,
        1024,
        {'z', 'o', 'l', 'i', 'd', 'e', 's', ' '},
        0,
        module_handler,
        1,
        descriptor_id_1,
        descriptor_id_2,
    },
    15,
};

constinit module_descriptor *module_list[module_list_slots] = {
    &module_descriptor_record.descriptor};

constinit image_info module_image = {
    "ZOL_Image_Information=", 0xB0BDEBEDu, 8,           ZOLIDES_RELEASE, ZOLIDES_BUILD_ID,
    ZOLIDES_BUILD_DATE,       {},          module_list, legal_notice,    "001",
};

} // namespace zolides
