// The loader's check of a library file against its own headers, before the
// system's loader maps it: a file as long as its headers say it reaches
// passes to the system's loader (which refuses these, as no library), one
// byte shorter is a load error that says it was cut short. Files made
// here, each a header and the one table that reaches furthest.
#include "hosts/layer/abi.hpp"
#include "hosts/layer/loader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

namespace abi = hosts::layer::abi;
using bytes = std::vector<unsigned char>;

// An ELF header of either width, little-endian, with no valid version (the
// system's loader reads no further): its program and section header tables.
bytes elf(bool wide, std::uint64_t phoff, std::uint16_t phnum, std::uint64_t shoff,
          std::uint16_t shnum) {
  bytes b(64);
  b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = wide ? 2 : 1, b[5] = 1;
  if (wide) {
    abi::write<std::uint64_t>(b.data(), 32, phoff);
    abi::write<std::uint64_t>(b.data(), 40, shoff);
  } else {
    abi::write<std::uint32_t>(b.data(), 28, std::uint32_t(phoff));
    abi::write<std::uint32_t>(b.data(), 32, std::uint32_t(shoff));
  }
  const std::size_t at = wide ? 54 : 42; // phentsize, phnum, shentsize, shnum
  abi::write<std::uint16_t>(b.data(), at, wide ? 56 : 32);
  abi::write<std::uint16_t>(b.data(), at + 2, phnum);
  abi::write<std::uint16_t>(b.data(), at + 4, wide ? 64 : 40);
  abi::write<std::uint16_t>(b.data(), at + 6, shnum);
  return b;
}

// One loaded segment of `size` bytes from `offset`, as the header's one
// program header (at 64).
bytes elf_segment(bool wide, std::uint64_t offset, std::uint64_t size) {
  bytes b = elf(wide, 64, 1, 0, 0);
  b.resize(64 + (wide ? 56 : 32));
  abi::write<std::uint32_t>(b.data(), 64, 1); // a loaded segment
  if (wide) {
    abi::write<std::uint64_t>(b.data(), 64 + 8, offset);
    abi::write<std::uint64_t>(b.data(), 64 + 32, size);
  } else {
    abi::write<std::uint32_t>(b.data(), 64 + 4, std::uint32_t(offset));
    abi::write<std::uint32_t>(b.data(), 64 + 16, std::uint32_t(size));
  }
  return b;
}

// A PE file's headers (at 64) with no optional header: one section of raw
// data, or a symbol table whose strings (their size heads them) come last.
bytes pe(std::uint32_t raw_at, std::uint32_t raw_size, std::uint32_t symbols_at,
         std::uint32_t symbols, std::uint32_t strings) {
  bytes b(64 + 24 + 40);
  b[0] = 'M', b[1] = 'Z';
  abi::write<std::uint32_t>(b.data(), 0x3C, 64);
  b[64] = 'P', b[65] = 'E';
  abi::write<std::uint16_t>(b.data(), 64 + 6, 1); // sections
  abi::write<std::uint32_t>(b.data(), 64 + 12, symbols_at);
  abi::write<std::uint32_t>(b.data(), 64 + 16, symbols);
  abi::write<std::uint32_t>(b.data(), 88 + 16, raw_size);
  abi::write<std::uint32_t>(b.data(), 88 + 20, raw_at);
  if (symbols_at != 0) {
    const std::size_t strings_at = symbols_at + 18 * std::size_t(symbols);
    b.resize(strings_at + 4);
    abi::write<std::uint32_t>(b.data(), strings_at, strings);
  }
  return b;
}

TEST(loader, AFileAsLongAsItsHeadersSayPassesAndOneByteShortIsCutShort) {
  struct row {
    const char *name;
    bytes head;
    std::size_t reach; // where the headers say the file ends
  };
  const row rows[] = {
      {"64-bit ELF, a segment", elf_segment(true, 0, 3000), 3000},
      {"64-bit ELF, a segment from an offset", elf_segment(true, 1000, 2000), 3000},
      {"32-bit ELF, a segment", elf_segment(false, 500, 2500), 3000},
      {"64-bit ELF, section headers", elf(true, 64, 0, 2872, 2), 3000},
      {"32-bit ELF, section headers", elf(false, 64, 0, 2920, 2), 3000},
      {"PE, a section's raw data", pe(1000, 2000, 0, 0, 0), 3000},
      {"PE, the symbols' strings", pe(0, 0, 400, 10, 2420), 3000},
  };
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("zolides_loader_test_" + std::to_string(getpid()) + ".so");
  const std::string cut_short = ": it was cut short (a copy that did not finish?)";
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    for (const std::size_t size : {r.reach, r.reach - 1}) {
      SCOPED_TRACE(std::to_string(size) + " bytes");
      bytes content = r.head;
      ASSERT_LE(content.size(), size);
      content.resize(size);
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char *>(content.data()), std::streamsize(size));
      std::string said;
      try {
        hosts::layer::loaded_module m(nullptr, file.string());
        ADD_FAILURE() << "loaded";
      } catch (const hosts::layer::load_error &e) {
        said = e.what();
      }
      const std::string head = "cannot load module " + file.string() + ": ";
      EXPECT_EQ(said.substr(0, head.size()), head);
      if (size == r.reach)
        EXPECT_EQ(said.find(cut_short), std::string::npos) << said;
      else
        EXPECT_EQ(said, head + "the file has " + std::to_string(size) +
                            " bytes, but its headers say it holds at least " +
                            std::to_string(r.reach) + cut_short);
    }
  }
  std::filesystem::remove(file);
}

} // namespace
