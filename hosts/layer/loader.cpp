/*
 * Opens a module library from disk, enters it through its exported mcn_main and turns the records
 * it returns into a function table that can be called by name. Before the system's loader touches
 * the path, the file's own headers are compared with its size. The constructor then works in a
 * fixed order: open, find the entry, enter, check the image block, take the descriptor from it,
 * and ask the descriptor's handler for the two tables. Later calls go through the entry pointers
 * collected there, so they depend on the library staying open. Failures travel as load_error,
 * which load_module turns into a value.
 */
#include "hosts/layer/loader.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace hosts::layer {

namespace {

// A field that fills its whole width has no NUL, so the search stops at width: "ABC" and a NUL in
// an 8-byte field gives 3 characters, eight letters give all 8.
std::string bounded_text(const unsigned char *p, std::size_t width) {
  const void *nul = std::memchr(p, 0, width);
  const std::size_t n = nul ? std::size_t(static_cast<const unsigned char *>(nul) - p) : width;
  return std::string(reinterpret_cast<const char *>(p), n);
}

const unsigned char *read_ptr(const void *p, std::size_t offset) {
  return abi::read<const unsigned char *>(p, offset);
}

using mcn_main_fn = void *(*)(void *, std::int32_t);
using handler_fn = void *(*)(std::int32_t);
using entry_fn = std::int32_t (*)(void **, std::int32_t *);

#if defined(_WIN32)
void *open_library(const std::string &path) {
  return reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
}
void *find_symbol(void *lib, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void close_library(void *lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
// The system's words for the last error, with its number.
std::string open_error() {
  // Read first, since the calls below may set the thread's last error themselves.
  const DWORD code = GetLastError();
  char *text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast of &text and the LocalFree below. IGNORE_INSERTS leaves placeholders
  // such as %1 alone, as no arguments are given for them.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string words = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.'))
    words.pop_back();
  return (words.empty() ? "unknown error" : words) + " (error " + std::to_string(code) + ")";
}
#else
// RTLD_NOW makes an unresolved symbol fail here, where it can be reported, rather than in the
// middle of a later call. RTLD_LOCAL keeps the module's symbols from resolving those of libraries
// loaded afterwards.
void *open_library(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void *find_symbol(void *lib, const char *name) { return dlsym(lib, name); }
void close_library(void *lib) { dlclose(lib); }
// dlerror clears its message as it returns it, so this gives the reason once, and only if no other
// dl call came in between.
std::string open_error() {
  const char *e = dlerror();
  return e ? e : "unknown error";
}
#endif

// How far into its file a library's headers say it reaches, at least: its
// program headers, the segments the dynamic loader maps and the section
// headers of an ELF file; the section table, the sections' raw data, the
// symbol table with its strings and the certificates of a PE file (either
// kind, whatever the system), as far as the headers that are there say. 0
// when the file is neither, or its first headers are not there to say. A
// file shorter than this was cut short, and the loader would map pages past
// its end: touching one is a SIGBUS, not an error.
std::uint64_t extent_of_library(std::FILE *f) {
  // All or nothing: a range that is not wholly in the file gives an empty vector, which callers
  // tell from a full one by its size.
  const auto bytes = [f](std::uint64_t at, std::size_t n) {
    std::vector<unsigned char> b(n);
    if (at > std::uint64_t(std::numeric_limits<long>::max()) ||
        std::fseek(f, long(at), SEEK_SET) != 0 || std::fread(b.data(), 1, n, f) != n)
      b.clear();
    return b;
  };
  // 64 bytes hold a whole 64-bit ELF header, and also the 4-byte PE offset at 0x3C, which ends
  // exactly at 64.
  const std::vector<unsigned char> head = bytes(0, 64);
  if (head.size() < 64)
    return 0;
  std::uint64_t reach = 0;
  const auto reaches = [&reach](std::uint64_t at, std::uint64_t n) {
    reach = std::max(reach, at + n); // both from 32-bit or 48-bit fields: cannot wrap
  };
  // The literal is split because a hex escape takes every hex digit after it: in one piece, the E
  // would become part of \x7f.
  if (std::memcmp(head.data(),
                  "\x7f"
                  "ELF",
                  4) == 0 &&
      head[5] == 1) { // little-endian
    // Byte 4 is the ELF class, 2 for 64-bit. It picks the field offsets and widths below, so a
    // library of the other word size is measured too.
    const bool wide = head[4] == 2;
    const std::uint64_t phoff = wide ? abi::read<std::uint64_t>(head.data(), 32)
                                     : abi::read<std::uint32_t>(head.data(), 28);
    const std::uint64_t shoff = wide ? abi::read<std::uint64_t>(head.data(), 40)
                                     : abi::read<std::uint32_t>(head.data(), 32);
    const std::size_t phentsize = abi::read<std::uint16_t>(head.data(), wide ? 54 : 42);
    const std::size_t phnum = abi::read<std::uint16_t>(head.data(), wide ? 56 : 44);
    const std::size_t shentsize = abi::read<std::uint16_t>(head.data(), wide ? 58 : 46);
    const std::size_t shnum = abi::read<std::uint16_t>(head.data(), wide ? 60 : 48);
    // Offsets below 2^48 leave room to add a table's or segment's size without wrapping. A larger
    // one gives the maximum, which no file size reaches.
    if (phoff >= (std::uint64_t(1) << 48) || shoff >= (std::uint64_t(1) << 48))
      return UINT64_MAX; // past any file
    reaches(phoff, std::uint64_t(phentsize) * phnum);
    if (shoff != 0)
      reaches(shoff, std::uint64_t(shentsize) * shnum);
    // If the table itself is past the end this is empty and the loop does nothing; the reach
    // recorded above already exceeds the file's size.
    const std::vector<unsigned char> table = bytes(phoff, phentsize * phnum);
    constexpr std::uint32_t loaded_segment = 1; // PT_LOAD
    // The max keeps an entry size of 0 from dividing by zero.
    for (std::size_t i = 0; i < table.size() / std::max<std::size_t>(phentsize, 1); ++i) {
      const unsigned char *ph = table.data() + i * phentsize;
      // An entry shorter than the standard row is skipped, so the reads below stay inside the
      // table.
      if (phentsize < (wide ? 56u : 32u) || abi::read<std::uint32_t>(ph, 0) != loaded_segment)
        continue;
      const std::uint64_t offset =
          wide ? abi::read<std::uint64_t>(ph, 8) : abi::read<std::uint32_t>(ph, 4);
      // The segment's size in the file, not in memory: zero-filled data takes no file bytes and
      // must not count.
      const std::uint64_t size =
          wide ? abi::read<std::uint64_t>(ph, 32) : abi::read<std::uint32_t>(ph, 16);
      if (offset >= (std::uint64_t(1) << 48) || size >= (std::uint64_t(1) << 48))
        return UINT64_MAX;
      reaches(offset, size);
    }
    return reach;
  }
  if (head[0] == 'M' && head[1] == 'Z') {
    const std::uint64_t pe = abi::read<std::uint32_t>(head.data(), 0x3C);
    // Recorded before the read, so a file that ends early still reports it: with pe = 128 the
    // reach is 152, more than a file of 100 bytes has.
    reaches(pe, 24); // the signature and the file header
    const std::vector<unsigned char> coff = bytes(pe, 24);
    if (coff.size() < 24)
      return reach;
    // An MZ file without the PE signature counts as neither kind, and the system's loader decides
    // about it.
    if (std::memcmp(coff.data(), "PE\0\0", 4) != 0)
      return 0;
    const std::size_t sections = abi::read<std::uint16_t>(coff.data(), 6);
    const std::uint64_t symbols_at = abi::read<std::uint32_t>(coff.data(), 12);
    const std::uint64_t symbols = abi::read<std::uint32_t>(coff.data(), 16);
    const std::size_t optional_size = abi::read<std::uint16_t>(coff.data(), 20);
    // The section table follows the optional header: pe = 128 and an optional header of 240 bytes
    // put it at 392, and 6 sections of 40 bytes end at 632.
    const std::uint64_t table_at = pe + 24 + optional_size;
    constexpr std::size_t section_row = 40, symbol_row = 18;
    reaches(table_at, std::uint64_t(sections) * section_row);
    if (symbols_at != 0) { // the strings' size heads them, after the symbols
      const std::uint64_t strings_at = symbols_at + symbols * symbol_row;
      const std::vector<unsigned char> strings = bytes(strings_at, 4);
      // The stored size includes its own 4 bytes. When they cannot be read, reaching for just
      // those 4 is enough to pass the end of the file.
      reaches(strings_at, strings.size() == 4 ? abi::read<std::uint32_t>(strings.data()) : 4);
    }
    const std::vector<unsigned char> optional = bytes(pe + 24, optional_size);
    const std::size_t directories = // of PE32 (0x10b) or PE32+ headers
        optional.size() < 2                                  ? 0
        : abi::read<std::uint16_t>(optional.data()) == 0x20b ? 112
                                                             : 96;
    constexpr std::size_t certificates = 4; // a file offset, not an address
    // Directory entries are 8 bytes, an offset and a size. For PE32+ the certificates' entry is at
    // 112 + 32 = 144, so the header must have at least 152 bytes; a shorter one has no such entry.
    if (directories != 0 && optional.size() >= directories + 8 * (certificates + 1))
      reaches(abi::read<std::uint32_t>(optional.data(), directories + 8 * certificates),
              abi::read<std::uint32_t>(optional.data(), directories + 8 * certificates + 4));
    const std::vector<unsigned char> table = bytes(table_at, sections * section_row);
    for (std::size_t i = 0; i < table.size() / section_row; ++i) {
      const unsigned char *row = table.data() + i * section_row;
      const std::uint32_t raw_size = abi::read<std::uint32_t>(row, 16);
      // A section with no raw data, such as uninitialised data, has nothing in the file, so its
      // offset is ignored.
      if (raw_size != 0)
        reaches(abi::read<std::uint32_t>(row, 20), raw_size);
    }
    return reach;
  }
  return 0;
}

// Whether the file at `path` may be a library to open, before the system's
// loader sees it: not a folder, nor a file cut short. One that cannot be
// opened passes: the loader says why.
outcome<void> check_library_file(const std::string &path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return failure{"it is a folder"};
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return {};
  // Unbuffered, as the headers are a few short reads at scattered offsets.
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::uint64_t extent = extent_of_library(f);
  std::fclose(f);
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // An extent of 0, for a file of neither kind, passes here as well, and so does a file whose size
  // cannot be had: the loader gives the reason.
  if (ec || extent <= size)
    return {};
  return failure{
      "the file has " + counted(std::int64_t(size), "byte", "bytes") +
      ", but its headers say it holds at least " +
      (extent == UINT64_MAX ? std::string("more than any file") : std::to_string(extent)) +
      ": it was cut short (a copy that did not finish?)"};
}

// The name the system's loader is given for `path`: a name without a
// folder is a file in the current folder, as for any other file a program
// is given, not a library looked for along the system's search path.
std::string as_file(const std::string &path) {
#if defined(_WIN32)
  // A colon counts as a folder mark because of drive names: "zolides.dll" becomes ".\zolides.dll",
  // while "C:zolides.dll" stays as it is.
  return path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
#else
  return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

} // namespace

// Either the object is complete or load_error leaves with the library closed again. Each check
// guards the reads after it, so their order matters: the image's marker and magic come before any
// pointer in it is followed, and the descriptor's handler before handler() calls it.
loaded_module::loaded_module(void *toolkit, const std::string &path) {
  if (const outcome<void> file = check_library_file(as_file(path)); !file)
    throw load_error(cannot("load module", file_name(path), file.reason()));
  library_ = open_library(as_file(path));
  if (library_ == nullptr)
    throw load_error(cannot("load module", file_name(path), open_error()));
  try {
    entry_ = find_symbol(library_, "mcn_main");
    if (entry_ == nullptr)
      throw load_error("module " + path + " does not export mcn_main");
    // Needs entry_ and sets image_, which everything below reads.
    enter(toolkit);
    if (image_ == nullptr)
      throw load_error("mcn_main returned no image block");
    if (std::memcmp(image_ + abi::image_marker, abi::image_marker_text,
                    sizeof abi::image_marker_text) != 0 ||
        abi::read<std::uint32_t>(image_, abi::image_magic) != abi::image_magic_value)
      throw load_error("malformed image block: marker or magic is wrong");
    const unsigned char *list = read_ptr(image_, abi::image_module_list);
    if (list == nullptr || (descriptor_ = read_ptr(list, 0)) == nullptr)
      throw load_error("malformed image block: no module descriptor");
    if (read_ptr(descriptor_, abi::desc_handler) == nullptr)
      throw load_error("malformed module descriptor: no handler");

    // Request 1 returns the table of names and argument counts, request 2 the vector of entry
    // points; row i of one belongs to pointer i of the other.
    const auto *names = static_cast<const unsigned char *>(handler(1));
    const auto *callbacks = static_cast<const unsigned char *>(handler(2));
    if (names == nullptr || callbacks == nullptr)
      throw load_error("the module handler returned no function table");
    const auto count = abi::read<std::int32_t>(names, abi::names_count);
    const unsigned char *table = read_ptr(names, abi::names_table);
    // The bound on count keeps a garbage value from sending the loop far outside the table.
    if (count < 1 || count > 256 || table == nullptr)
      throw load_error("malformed function table");
    for (std::int32_t i = 0; i < count; ++i) {
      const unsigned char *row = table + std::size_t(i) * abi::entry_size;
      function_info f;
      f.name = bounded_text(row + abi::entry_name, abi::entry_name_width);
      f.min_args = abi::read<std::int16_t>(row, abi::entry_min);
      f.max_args = abi::read<std::int16_t>(row, abi::entry_max);
      f.code_1 = abi::read<std::uint32_t>(row, abi::entry_code_1);
      f.code_2 = abi::read<std::uint32_t>(row, abi::entry_code_2);
      f.code_3 = abi::read<std::uint32_t>(row, abi::entry_code_3);
      f.entry = const_cast<unsigned char *>(
          read_ptr(callbacks, abi::callback_entries + abi::ptr * std::size_t(i)));
      functions_.push_back(std::move(f));
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the library has to be
    // closed here.
    close_library(library_);
    throw;
  }
}

// After this the entry pointers in any function_info copied from functions_ lead into an unloaded
// library and must not be called.
loaded_module::~loaded_module() { close_library(library_); }

// Replaces image_ alone; descriptor_ and functions_ stay as the constructor read them.
void loaded_module::enter(void *toolkit) {
  image_ = static_cast<const unsigned char *>(reinterpret_cast<mcn_main_fn>(entry_)(toolkit, 0));
}

std::string loaded_module::field(std::size_t offset, std::size_t width) const {
  return bounded_text(image_ + offset, width);
}

std::string loaded_module::legal_notice() const {
  const unsigned char *p = read_ptr(image_, abi::image_legal_notice);
  return p ? std::string(reinterpret_cast<const char *>(p)) : std::string();
}

// Takes all 8 bytes, so any padding stays in the name, unlike field(), which stops at a NUL.
std::string loaded_module::module_name() const {
  return std::string(reinterpret_cast<const char *>(descriptor_ + abi::desc_name), 8);
}

void *loaded_module::handler(std::int32_t request) const {
  auto fn = reinterpret_cast<handler_fn>(
      const_cast<unsigned char *>(read_ptr(descriptor_, abi::desc_handler)));
  return fn(request);
}

// The pointer leads into functions_, so it is good only as long as this module object.
const function_info *loaded_module::find(std::string_view name) const {
  return find_named<function_info>(functions_, name);
}

// Both bounds are inclusive: a function with min_args 1 and max_args 3 takes 1, 2 or 3 arguments,
// and 0 or 4 throws.
const function_info &loaded_module::checked(std::string_view name, std::size_t count) const {
  const function_info *f = find(name);
  if (f == nullptr)
    throw std::invalid_argument("no function " + std::string(name));
  if (count < std::size_t(f->min_args) || count > std::size_t(f->max_args))
    throw std::invalid_argument(
        takes_arguments(f->name, f->min_args, f->max_args, std::int64_t(count)));
  return *f;
}

// The entry gets an array of record pointers ended by a null, and the address of count, which is
// this call's own copy. count is passed on as given, not compared with args.size(), so a caller
// can state a number that differs from the list; checked() is where counts are tested.
std::int32_t loaded_module::invoke(const function_info &f, std::span<matrix *const> args,
                                   std::int32_t count) {
  void *records[16];
  std::vector<void *> more; // only for calls beyond any function's maximum
  void **list = records;
  // The extra slot is for the closing null: 15 arguments fill the 16 slots on the stack, and 16
  // arguments need a vector of 17.
  if (args.size() + 1 > std::size(records)) {
    more.resize(args.size() + 1);
    list = more.data();
  }
  for (std::size_t i = 0; i < args.size(); ++i)
    list[i] = args[i]->record();
  list[args.size()] = nullptr;
  return reinterpret_cast<entry_fn>(f.entry)(list, &count);
}

outcome<std::unique_ptr<loaded_module>> load_module(void *toolkit, const std::string &path) {
  try {
    return std::make_unique<loaded_module>(toolkit, path);
  } catch (const load_error &e) {
    // Only load_error becomes a value; any other exception goes on to the caller.
    return failure{e.what()};
  }
}

std::string default_module_path() {
#if defined(_WIN32)
  char buf[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string exe(buf, n);
  const std::size_t slash = exe.find_last_of("\\/");
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "\\zolides.dll";
#else
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminating NUL, so the length it returns bounds the string. If it fails,
  // "./x" stands in for the executable, and cutting at the last slash gives "./zolides.so" in the
  // current folder.
  std::string exe = n > 0 ? std::string(buf, std::size_t(n)) : std::string("./x");
  return exe.substr(0, exe.find_last_of('/')) + "/zolides.so";
#endif
}

} // namespace hosts::layer
