// The records the host reads, byte by byte, and the handler protocol.
#include "tests/support/fixture.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace tests {
namespace {

namespace abi = hosts::layer::abi;
std::uint32_t read_u32(const void *p, std::size_t offset) {
  return abi::read<std::uint32_t>(p, offset);
}
std::int32_t read_i32(const void *p, std::size_t offset) {
  return abi::read<std::int32_t>(p, offset);
}
std::int16_t read_i16(const void *p, std::size_t offset) {
  return abi::read<std::int16_t>(p, offset);
}
const unsigned char *read_ptr(const void *p, std::size_t offset) {
  return abi::read<const unsigned char *>(p, offset);
}

std::string bytes(const unsigned char *p, std::size_t n) {
  return std::string(reinterpret_cast<const char *>(p), n);
}

using records_test = module_test;

TEST_F(records_test, ImageBlockHoldsMarkerMagicAndIdentification) {
  const unsigned char *img = mod.image();
  EXPECT_EQ(bytes(img, 24), std::string("ZOL_Image_Information=\0\0", 24));
  EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(img)), 22u);
  EXPECT_EQ(img[21], '=');
  EXPECT_EQ(read_u32(img, abi::image_magic), 0xB0BDEBEDu);
  EXPECT_EQ(read_u32(img, abi::image_word_8), 8u);

  const std::string release = bytes(img + abi::image_release, 6);
  EXPECT_EQ(release.substr(4), std::string(2, '\0'));
  for (char c : release.substr(0, 4))
    EXPECT_TRUE((c >= '0' && c <= '9') || c == '.') << release;

  const std::string build = bytes(img + abi::image_build_id, 20);
  EXPECT_EQ(build.find('\0'), 16u);
  EXPECT_EQ(build.substr(16), std::string(4, '\0'));

  const std::string date = bytes(img + abi::image_build_date, 12);
  EXPECT_EQ(date[11], '\0');
  static const std::array<std::string, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  EXPECT_NE(std::find(months.begin(), months.end(), date.substr(0, 3)), months.end()) << date;
  EXPECT_EQ(date[3], ' ');
  EXPECT_TRUE(date[4] == ' ' || (date[4] >= '0' && date[4] <= '3')) << date;
  EXPECT_TRUE(date[5] >= '0' && date[5] <= '9') << date;
  EXPECT_EQ(date[6], ' ');
  for (int i = 7; i < 11; ++i)
    EXPECT_TRUE(date[std::size_t(i)] >= '0' && date[std::size_t(i)] <= '9') << date;

  EXPECT_EQ(bytes(img + abi::image_zero, 14), std::string(14, '\0'));
  EXPECT_EQ(bytes(img + abi::image_format, 4), std::string("001\0", 4));

  const unsigned char *legal = read_ptr(img, abi::image_legal_notice);
  ASSERT_NE(legal, nullptr);
  EXPECT_TRUE(legal < img || legal >= img + abi::image_size) << "stored apart from the block";
  const std::string notice = mod.legal_notice();
  ASSERT_FALSE(notice.empty());
  EXPECT_EQ(notice[0], ' ');
  EXPECT_EQ(notice.find('\n'), std::string::npos);
}

TEST_F(records_test, ModuleListLeadsToTheDescriptor) {
  const unsigned char *list = read_ptr(mod.image(), abi::image_module_list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(read_ptr(list, 0), mod.descriptor());
  for (std::size_t slot = 1; slot < abi::module_list_slots; ++slot)
    EXPECT_EQ(read_ptr(list, slot * abi::ptr), nullptr) << "slot " << slot;

  const unsigned char *d = mod.descriptor();
  EXPECT_EQ(bytes(d + abi::desc_leading, 4), std::string("\0\0\xFF\xFF", 4));
  EXPECT_EQ(read_u32(d, abi::desc_word_4), 1024u);
  EXPECT_EQ(read_u32(d, abi::desc_word_8), 1024u);
  EXPECT_EQ(bytes(d + abi::desc_name, 8), "zolides ");
  EXPECT_EQ(read_u32(d, abi::desc_zero), 0u);
  EXPECT_NE(read_ptr(d, abi::desc_handler), nullptr);
  EXPECT_EQ(read_u32(d, abi::desc_word_one), 1u);
  EXPECT_EQ(read_u32(d, abi::desc_id_1), 0x5A4F4C31u); // "ZOL1"
  EXPECT_EQ(read_u32(d, abi::desc_id_2), 0x00010000u); // descriptor revision 1.0
  EXPECT_EQ(read_u32(d, abi::desc_trailing), 15u);
}

TEST_F(records_test, FunctionTableRowsAreContiguousAndUnterminated) {
  struct row {
    const char *name;
    std::int16_t min, max;
    std::uint32_t code_1, code_2, code_3;
  };
  const row expected[] = {
      {"HDIR", 2, 2, 0x49, 0, 9},
      {"DESIGN", 1, 1, 0x49, 0, 1},
      {"DESIGNF", 1, 1, 0x49, 0, 1},
      {"BLOCK", 1, 15, 0x49, 0, 0x49},
  };
  void *header = mod.handler(1);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(read_i32(header, abi::names_count), 4);
  const unsigned char *table = read_ptr(header, abi::names_table);
  std::size_t i = 0;
  for (const row &r : expected) {
    SCOPED_TRACE(r.name);
    const unsigned char *p = table + i++ * abi::entry_size;
    std::string name(24, '\0');
    std::memcpy(name.data(), r.name, std::strlen(r.name));
    EXPECT_EQ(bytes(p, 24), name);
    EXPECT_EQ(read_i16(p, abi::entry_min), r.min);
    EXPECT_EQ(read_i16(p, abi::entry_max), r.max);
    EXPECT_EQ(read_u32(p, abi::entry_code_1), r.code_1);
    EXPECT_EQ(read_u32(p, abi::entry_code_2), r.code_2);
    EXPECT_EQ(read_u32(p, abi::entry_code_3), r.code_3);
  }
}

TEST_F(records_test, HandlerRequestsAllocateFreshRecordsWithTheHostsFlags) {
  void *h1 = mod.handler(1);
  void *h1b = mod.handler(1);
  void *v1 = mod.handler(2);
  void *v2 = mod.handler(2);
  ASSERT_TRUE(h1 && h1b && v1 && v2);
  EXPECT_NE(h1, h1b);
  EXPECT_NE(v1, v2);
  EXPECT_EQ(read_ptr(h1, abi::names_table), read_ptr(h1b, abi::names_table));

  ASSERT_EQ(host.calls().size(), 4u);
  const std::int64_t sizes[] = {std::int64_t(abi::names_size), std::int64_t(abi::names_size),
                                std::int64_t(abi::callback_size(4)),
                                std::int64_t(abi::callback_size(4))};
  for (std::size_t i = 0; i < 4; ++i) {
    const hosts::layer::call_record &c = host.calls()[i];
    EXPECT_EQ(c.which, service::alloc);
    EXPECT_EQ(c.args[1], sizes[i]);
    EXPECT_EQ(c.args[2], abi::alloc_flags);
  }
  if (abi::is32) {
    EXPECT_EQ(sizes[0], 8);
    EXPECT_EQ(sizes[2], 20);
  }

  // Words 1 to 4 are the entry points; word 0 stays as the allocator left it.
  for (std::size_t w = 0; w < 4; ++w) {
    const unsigned char *e1 = read_ptr(v1, abi::callback_entries + w * abi::ptr);
    EXPECT_NE(e1, nullptr);
    EXPECT_EQ(e1, read_ptr(v2, abi::callback_entries + w * abi::ptr));
  }
  std::vector<unsigned char> word0(abi::ptr, hosts::layer::result_sentinel);
  EXPECT_EQ(std::memcmp(v1, word0.data(), 4), 0);
  EXPECT_TRUE(host.all_guards_intact());
}

TEST_F(records_test, OtherRequestsReturnNullAndAllocateNothing) {
  for (std::int32_t request : {0, 3, -1, 2147483647}) {
    EXPECT_EQ(mod.handler(request), nullptr) << request;
  }
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(records_test, AllocationFailureRaisesError1016AndReturnsNull) {
  for (std::int32_t request : {1, 2}) {
    host.clear_calls();
    host.fail(service::alloc, 1);
    EXPECT_EQ(mod.handler(request), nullptr);
    ASSERT_EQ(host.calls().size(), 2u);
    EXPECT_EQ(host.calls()[0].which, service::alloc);
    const hosts::layer::call_record &e = host.calls()[1];
    EXPECT_EQ(e.which, service::raise_error);
    EXPECT_EQ(e.group, abi::group_errors);
    EXPECT_EQ(e.slot, abi::slot_raise_error);
    EXPECT_EQ(e.args, (std::vector<std::int64_t>{abi::err_module_table_alloc, 0}));
  }
}

TEST_F(records_test, BridgePassesGroupSlotArgumentsAndMarksGroupsUsed) {
  EXPECT_EQ(host.group_flag(abi::group_errors), 0) << "no error has been raised yet";
  auto a = num(1, 1, {2});
  auto b = num(1, 1, {3});
  const auto r = call("HDIR", {&a, &b});
  ASSERT_EQ(r.status, RC_OK);
  EXPECT_EQ(host.group_flag(abi::group_matrices), 1);
  EXPECT_EQ(host.group_flag(abi::group_errors), 0);
  ASSERT_EQ(host.calls().size(), 3u);
  const hosts::layer::call_record &check = host.calls()[0];
  EXPECT_EQ(check.which, service::check_numeric);
  EXPECT_EQ(check.group, abi::group_matrices);
  EXPECT_EQ(check.slot, abi::slot_check_numeric);
  EXPECT_EQ(check.args[0], std::int64_t(reinterpret_cast<std::uintptr_t>(a.record())));
  const hosts::layer::call_record &alloc = host.calls()[2];
  EXPECT_EQ(alloc.which, service::alloc_result);
  EXPECT_EQ(alloc.slot, abi::slot_alloc_result);
  EXPECT_EQ(alloc.args, (std::vector<std::int64_t>{result_numeric_matrix, 1, 1}));
  EXPECT_EQ(values_of(r.result), std::vector<double>{6});

  host.fail(service::alloc, 1);
  mod.handler(1);
  EXPECT_EQ(host.group_flag(abi::group_errors), 1);
  EXPECT_TRUE(host.faults_seen().empty());
}

// A host may enter the module again with another toolkit. From then on every
// service call goes through the new toolkit's vectors and sets its flags;
// nothing reaches the first toolkit any more.
TEST_F(records_test, ASecondEntryWithAnotherToolkitTakesOverEveryService) {
  auto a = num(1, 1, {2});
  auto b = num(1, 1, {3});
  auto v = column({2, 1, 2});
  ASSERT_EQ(call("HDIR", {&a, &b}).status, RC_OK);
  const std::size_t first_calls = host.calls().size();

  hosts::layer::checking_host second;
  mod.enter(second.toolkit_record());
  EXPECT_EQ(second.call(mod, "HDIR", std::vector<matrix *>{&a, &b}).status, RC_OK);
  EXPECT_EQ(second.call(mod, "DESIGN", std::vector<matrix *>{&v}).status, RC_OK);
  EXPECT_EQ(second.call(mod, "BLOCK", std::vector<matrix *>{&a}).status, RC_OK);
  second.fail(service::alloc, 1);
  EXPECT_EQ(mod.handler(1), nullptr);
  EXPECT_NE(mod.handler(2), nullptr);

  using S = service;
  const std::vector<S> want = {S::check_numeric, S::check_numeric, S::alloc_result,
                               S::check_numeric, S::alloc_scratch, S::alloc_result,
                               S::free_scratch,  S::alloc_result,  S::alloc,
                               S::raise_error,   S::alloc};
  EXPECT_EQ(service_sequence(second), want);
  EXPECT_EQ(second.group_flag(abi::group_matrices), 1);
  EXPECT_EQ(second.group_flag(abi::group_errors), 1);
  EXPECT_EQ(host.calls().size(), first_calls) << "a call reached the first toolkit";
  EXPECT_EQ(host.group_flag(abi::group_errors), 0) << "a flag was set in the first toolkit";
  expect_clean_host(second);

  mod.enter(host.toolkit_record()); // and back
  EXPECT_EQ(call("HDIR", {&a, &b}).status, RC_OK);
  EXPECT_EQ(host.calls().size(), first_calls + 3);
  EXPECT_EQ(second.calls().size(), want.size());
}

} // namespace
} // namespace tests
