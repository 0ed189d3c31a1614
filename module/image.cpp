// The identification block, the module list and the descriptor: static data
// set at build time, read by the host, never written by the module.
#include "module/records.hpp"
#include "zolides_build_date.hpp"
#include "zolides_build_settings.hpp"

namespace zolides {

// Links static records by address: from module_image the host follows module_list to slot 0, the
// descriptor, and there finds module_handler. The records are constinit, so their contents,
// pointers included, must be compile-time constants; the Windows build runs no start-up code that
// could fill them in.
static_assert(sizeof(ZOLIDES_RELEASE) - 1 == 4, "release: 4 characters");
static_assert(sizeof(ZOLIDES_BUILD_ID) - 1 == 16, "build identifier: 16 characters");
// sizeof counts the NUL, so 11 characters fill build_date[12] exactly.
static_assert(sizeof(ZOLIDES_BUILD_DATE) - 1 == 11, "build date: Mmm dd yyyy");
static_assert(ZOLIDES_LEGAL_NOTICE[0] == ' ', "the legal notice begins with a blank");

namespace {

inline constexpr std::uint32_t descriptor_id_1 = 0x5A4F4C31; // "ZOL1"
inline constexpr std::uint32_t descriptor_id_2 = 0x00010000; // descriptor revision 1.0

constinit char legal_notice[] = ZOLIDES_LEGAL_NOTICE;

// The name is spelled out by character because a literal would add a ninth byte, its NUL, which
// char[8] cannot take.
constinit descriptor_record module_descriptor_record = {
    .descriptor =
        {
            .leading = 0xFFFF0000u,
            .word_4 = 1024,
            .word_8 = 1024,
            .name = {'z', 'o', 'l', 'i', 'd', 'e', 's', ' '},
            .zero = 0,
            .handler = module_handler,
            .word_one = 1,
            .id_1 = descriptor_id_1,
            .id_2 = descriptor_id_2,
        },
    .trailing = 15,
};

constinit module_descriptor *module_list[module_list_slots] = {
    &module_descriptor_record.descriptor};
// Eight pointers: 8 x 4 = 32 bytes, or 8 x 8 = 64.
ZOLIDES_PIN_SIZE(module_list, 32, 64);

} // namespace

// Unused bytes of the text fields are zeroed: release keeps 6 - 4 = 2 NULs, build_id 20 - 16 = 4.
constinit image_info module_image = {
    .marker = "ZOL_Image_Information=",
    .magic = 0xB0BDEBEDu,
    .word_8 = 8,
    .release = ZOLIDES_RELEASE,
    .build_id = ZOLIDES_BUILD_ID,
    .build_date = ZOLIDES_BUILD_DATE,
    .zero = {},
    .module_list = module_list,
    .legal_notice = legal_notice,
    .format = "001",
};

} // namespace zolides
