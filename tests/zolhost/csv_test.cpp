// zolhost's CSV files: read_csv's columns, options and messages, the two
// ways a record is split (at its commas here, or by libcsv) held to the same
// results, line numbers, memory that runs out, and write_csv's safe writes
// (links, devices, modes, owners, refusals, a write that fails partway).
//
// This program replaces operator new, so that a test can make allocations
// fail, and on Linux it sits between zolhost and fread, so that a test can
// change a file while zolhost reads it, and fsync, so that a test sees what
// is synced when; none of them does anything unless a test arms it.
#include "hosts/layer/loader.hpp"
#include "hosts/layer/matrix.hpp"
#include "hosts/zolhost/cli.hpp"
#include "hosts/zolhost/csv_io.hpp"
#include "hosts/zolhost/file_output.hpp"

#include "tests/zolhost/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <sys/syscall.h>
#endif
#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// ------------------------------------------------------------ failing allocations

// ThreadSanitizer's runtime defines operator new itself: there the memory
// tests are skipped.
#if defined(__SANITIZE_THREAD__)
#define ZOLHOST_KEEPS_OPERATOR_NEW 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOLHOST_KEEPS_OPERATOR_NEW 1
#endif
#endif

namespace {

using tests::run;
using tests::run_result;
using tests::scratch_directory;

// Armed by a test: the allocation at which the countdown reaches zero
// fails, once; and every allocation of at least `fail_from_bytes` fails.
std::atomic<long> fail_countdown{0};
std::atomic<std::size_t> fail_from_bytes{~std::size_t(0)};
std::atomic<long> failures{0};

} // namespace

#if !defined(ZOLHOST_KEEPS_OPERATOR_NEW)
namespace {

bool should_fail(std::size_t n) {
  if (n >= fail_from_bytes.load(std::memory_order_relaxed)) {
    ++failures;
    return true;
  }
  if (fail_countdown.load(std::memory_order_relaxed) > 0 && --fail_countdown == 0) {
    ++failures;
    return true;
  }
  return false;
}

void *allocate(std::size_t n) {
  if (should_fail(n))
    throw std::bad_alloc();
  void *p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}

void *allocate_aligned(std::size_t n, std::align_val_t a) {
  if (should_fail(n))
    throw std::bad_alloc();
  const std::size_t align = std::size_t(a);
#if defined(_WIN32)
  void *p = _aligned_malloc(n == 0 ? 1 : n, align);
#else
  void *p = std::aligned_alloc(align, (n + align - 1) / align * align);
#endif
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}

void release_aligned(void *p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

} // namespace

constexpr bool allocations_fail_on_demand = true;
void *operator new(std::size_t n) { return allocate(n); }
void *operator new[](std::size_t n) { return allocate(n); }
void *operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void *operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
#else
constexpr bool allocations_fail_on_demand = false;
#endif

// ------------------------------------------------------------ files changed underfoot

#if defined(__linux__)
namespace {

// Armed by a test: right after the next read from the file at `path`, it
// is cut to `cut_to` bytes, or (cut_to < 0) written over in place with its
// size kept, as another program would change it while zolhost reads it.
struct underfoot_change {
  std::string path;
  off_t cut_to = -1;
};
std::optional<underfoot_change> armed_change;

bool is_file(int fd, const std::string &path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

} // namespace

extern "C" std::size_t fread(void *to, std::size_t size, std::size_t n, std::FILE *f) {
  using fread_function = std::size_t (*)(void *, std::size_t, std::size_t, std::FILE *);
  static const auto real = reinterpret_cast<fread_function>(::dlsym(RTLD_NEXT, "fread"));
  const std::size_t got = real(to, size, n, f);
  if (armed_change && got != 0 && is_file(fileno(f), armed_change->path)) {
    const underfoot_change c = *std::exchange(armed_change, std::nullopt);
    if (c.cut_to >= 0) {
      [[maybe_unused]] const int cut = ::truncate(c.path.c_str(), c.cut_to);
    } else {
      const int fd = ::open(c.path.c_str(), O_WRONLY);
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, "9", 1, 0);
      ::close(fd);
    }
  }
  return got;
}

namespace {

// Armed by a test: each fsync noted, the file or folder it syncs by its
// name and what the file at `replaced` held then; and the error fsync
// gives (0: none, the real fsync).
struct sync_seen {
  std::string name;
  std::string replaced_held;
};
std::vector<sync_seen> *syncs_seen = nullptr;
std::string replaced;
int sync_error = 0;

} // namespace

extern "C" int fsync(int fd) {
  if (syncs_seen != nullptr) {
    std::string name(4096, '\0');
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name.data(), name.size());
    name.resize(n > 0 ? std::size_t(n) : 0);
    std::ifstream in(replaced, std::ios::binary);
    std::ostringstream held;
    held << in.rdbuf();
    syncs_seen->push_back({name, held.str()});
  }
  if (sync_error != 0) {
    errno = sync_error;
    return -1;
  }
  return int(::syscall(SYS_fsync, fd));
}
#endif

namespace {

// Arms the countdown for its lifetime.
struct failing_allocations {
  explicit failing_allocations(long at, std::size_t from_bytes = ~std::size_t(0)) {
    failures = 0;
    fail_from_bytes = from_bytes;
    fail_countdown = at;
  }
  ~failing_allocations() {
    fail_countdown = 0;
    fail_from_bytes = ~std::size_t(0);
  }
};

// ------------------------------------------------------------ helpers

// Bytes from memory, at most `most` a read (0: as many as asked).
class memory_source final : public hosts::zolhost::csv::source {
public:
  explicit memory_source(std::string_view bytes, std::size_t most = 0, bool sized = true)
      : bytes_(bytes), most_(most), sized_(sized) {}
  std::size_t read(char *to, std::size_t most, int &) override {
    std::size_t n = std::min(most, bytes_.size() - at_);
    if (most_ != 0)
      n = std::min(n, most_);
    std::memcpy(to, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::uint64_t size() const override { return sized_ ? bytes_.size() : 0; }

private:
  std::string_view bytes_;
  std::size_t most_;
  bool sized_;
  std::size_t at_ = 0;
};

// What a read gave: its message, or the matrix's shape, type and bytes.
std::string shown(const hosts::layer::outcome<hosts::layer::matrix> &read) {
  if (!read)
    return "error: " + read.reason();
  const hosts::layer::matrix &m = *read;
  const std::size_t width = m.type_code() == 'c' ? std::size_t(m.width()) : 8;
  return std::string(1, char(m.type_code())) + " " + std::to_string(m.rows()) + "x" +
         std::to_string(m.cols()) + "x" + std::to_string(width) + ": " +
         std::string(reinterpret_cast<const char *>(m.data()),
                     std::size_t(m.rows()) * std::size_t(m.cols()) * width);
}

std::string read_memory(std::string_view bytes, const hosts::zolhost::csv::read_options &o,
                        std::size_t most = 0, bool sized = true) {
  memory_source from(bytes, most, sized);
  return shown(hosts::zolhost::csv::read(from, "f.csv", o));
}

std::string prefix(const std::string &file) {
  return "zolhost: line 1, column 1: read_csv: " + file + ": ";
}

// ------------------------------------------------------------ read_csv

struct read_row {
  const char *name;
  std::string file;       // the file's bytes
  std::string statements; // with @ for the file's name
  int status;
  std::string out;
  std::string err; // with @ for the file's name
};

std::string with_file(std::string s, const std::string &file) {
  for (std::size_t at = 0; (at = s.find('@', at)) != std::string::npos;) {
    s.replace(at, 1, file);
    at += file.size();
  }
  return s;
}

void run_rows(const char *folder, const std::vector<read_row> &rows) {
  const scratch_directory dir(folder);
  int k = 0;
  for (const read_row &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = dir.file(std::string("f") + std::to_string(k++) + ".csv", r.file);
    const run_result s = run({"-k", "-e", with_file(r.statements, std::string("'") + file + "'")});
    EXPECT_EQ(s.status, r.status);
    EXPECT_EQ(s.out, r.out);
    EXPECT_EQ(s.err, with_file(r.err, file));
  }
}

// Columns by name or number, a header line or none, lines skipped first:
// the shapes of the files people have.
TEST(zolhostCsv, ColumnsByNameOrNumberHeadersAndSkippedLines) {
  const std::string wine = "3,2,class_0,class_1\nalcohol,malic,class,x\n14.23,1.71,1,0\n"
                           "13.2,1.78,1,0\n12.37,0.94,2,1\n";
  const std::string numbers = "1,2,3\n4,5,6\n7,8,9\n";
  const std::string years = "2019,2020\n5,6\n7,8\n";
  run_rows(
      "columns",
      {
          {"a column by its number", numbers, "read_csv(@, 2)", 0, "ans: 3 x 1\n  2\n  5\n  8\n",
           ""},
          {"a first line of numbers is data: no row is dropped", numbers, "read_csv(@)", 0,
           "ans: 3 x 3\n  1  2  3\n  4  5  6\n  7  8  9\n", ""},
          {"a column by name in a file without a header says how to pick it by number", numbers,
           "read_csv(@, 'a')", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1: no header line: its fields "
           "are all numbers, so it is read as data; pick the column by its number, as "
           "read_csv(FILE, 1) for the first, or say 'header', 1 if it names them\n"},
          {"a leading count line skipped, then the header", wine, "read_csv(@, 'malic', 'skip', 1)",
           0, "ans: 3 x 1\n  1.71\n  1.78\n  0.94\n", ""},
          {"a leading count line skipped, the whole file", wine, "read_csv(@, 'skip', 1)", 0,
           "ans: 3 x 4\n  14.23  1.71  1  0\n  13.2   1.78  1  0\n  12.37  0.94  2  1\n", ""},
          {"a column by number after skipped lines", wine, "read_csv(@, 3, 'skip', 1)", 0,
           "ans: 3 x 1\n  1\n  1\n  2\n", ""},
          {"without the skip, the count line is the header and the rows are ragged", wine,
           "read_csv(@, 'malic')", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1: no column \"malic\"; the "
           "columns are \"3\", \"2\", \"class_0\", \"class_1\"\n"},
          {"'header', 1: a line of numbers names the columns", years,
           "read_csv(@, '2020', 'header', 1)\nread_csv(@, 'header', 1)", 0,
           "ans: 2 x 1\n  6\n  8\nans: 2 x 2\n  5  6\n  7  8\n", ""},
          {"'header', 0: a line of names is data", "x,y\n1,2\n", "read_csv(@, 2, 'header', 0)", 0,
           "ans: 2 x 1 character\n  \"y\"\n  \"2\"\n", ""},
          {"'header', 0 and a name", "x,y\n1,2\n", "read_csv(@, 'x', 'header', 0)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1: no header line ('header', 0); "
           "pick the column by its number, as read_csv(FILE, 1) for the first\n"},
          {"'header', 0, the whole file: names are not numbers", "x,y\n1,2\n",
           "read_csv(@, 'header', 0)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1, column 1: \"x\" is not a "
           "number\n"},
          {"option names in any case, in any order", "skip me\nx,y\n1,2\n",
           "read_csv(@, 'y', 'HEADER', 1, 'Skip', 1)", 0, "ans: 1 x 1\n  2\n", ""},
          {"a name heading two columns names their positions", "x,y,x,z,x\n1,2,3,4,5\n",
           "read_csv(@, 'x')\nread_csv(@, 'y')", 1, "ans: 1 x 1\n  2\n",
           "zolhost: line 1, column 1: read_csv: @: line 1: \"x\" heads columns 1, 3 and "
           "5; pick one by its number, as read_csv(FILE, 1)\n"},
          {"a value too long for a character value: its line and column",
           "a,b\n1,x\n2," + std::string(70000, 'y') + "\n", "read_csv(@, 'b')", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 3, column 2: a field of more than 65535 "
           "bytes, the most a value holds\n"},
          {"a column number past the last", numbers, "read_csv(@, 4)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1: no column 4: the line has 3 "
           "fields (separated by ',')\n"},
          {"an option's name taken for a column says how options go", "x,y\n1,2\n",
           "read_csv(@, 'skip')", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1: no column \"skip\"; the "
           "columns are \"x\", \"y\"; an option takes a value after its name, as "
           "read_csv(FILE, 'skip', 1)\n"},
          {"more lines skipped than there are", numbers,
           "read_csv(@, 'skip', 5)\nread_csv(@, 1, 'skip', 5)", 1, "ans: 0 x 0\n",
           "zolhost: line 2, column 1: read_csv: @: nothing is left after 5 lines "
           "skipped: it has no column 1\n"},
          {"a header line alone: its columns, no rows", "a,b,c\n",
           "read_csv(@)\nread_csv(@, 'b')\nread_csv(@, 'header', 1)", 0,
           "ans: 0 x 3\nans: 0 x 1\nans: 0 x 3\n", ""},
          {"which stack only on as many columns", "a,b,c\n",
           "x = read_csv(@); [x; 1 2 3]\n[x; 1 2]", 1, "ans: 1 x 3\n  1  2  3\n",
           "zolhost: line 2, column 1: a join stacks only values of one number of columns, "
           "not 0 x 3 on 1 x 2\n"},
          {"skipped lines are any lines: blank, with stray quotes, CR-ended",
           "\n\"\r\"x\"y\nv\n1\n", "read_csv(@, 'v', 'skip', 3)", 0, "ans: 1 x 1\n  1\n", ""},
          {"bad options", numbers,
           "read_csv(@, 'skip', -1)\nread_csv(@, 'skip', 1.5)\nread_csv(@, 'header', 2)\n"
           "read_csv(@, 'rows', 1)\nread_csv(@, 2, 3)\nread_csv(@, 0)\n"
           "read_csv(@, 'skip', 1, 'skip', 2)\nread_csv(@, {1 2})",
           1, "",
           "zolhost: line 1, column 1: read_csv: 'skip' takes a number of lines, a whole "
           "number from 0\n"
           "zolhost: line 2, column 1: read_csv: 'skip' takes a number of lines, a whole "
           "number from 0\n"
           "zolhost: line 3, column 1: read_csv: 'header' takes 0 (no header line) or 1 "
           "(the first line names the columns)\n"
           "zolhost: line 4, column 1: read_csv: no option \"rows\"; the options are "
           "'skip', K; 'header', 0 or 1; 'separator', S; 'missing', {...} and 'text', 1\n"
           "zolhost: line 5, column 1: read_csv: an option's name is text; the options are "
           "'skip', K; 'header', 0 or 1; 'separator', S; 'missing', {...} and 'text', 1\n"
           "zolhost: line 6, column 1: read_csv: COLUMN is a name, such as 'age', or a "
           "column's number from 1\n"
           "zolhost: line 7, column 1: read_csv: 'skip' is given twice\n"
           "zolhost: line 8, column 1: read_csv: COLUMN is a name, such as 'age', or a "
           "column's number from 1\n"},
          {"no arguments", numbers, "read_csv()", 1, "",
           "zolhost: line 1, column 1: read_csv takes 1 to 12 arguments, not 0: "
           "read_csv(FILE, COLUMN)\n"},
          {"a column and every option once: the most arguments", numbers,
           "read_csv(@, 2, 'skip', 0, 'header', 0, 'separator', ',', 'missing', {'NA'}, 'text', 1)",
           0, "ans: 3 x 1 character\n  \"2\"\n  \"5\"\n  \"8\"\n", ""},
          {"one argument more, told before any file is read", numbers,
           "read_csv('n.csv', 2, 'skip', 0, 'header', 0, 'separator', ',', 'missing', {'NA'}, "
           "'text', 1, 'skip')",
           1, "",
           "zolhost: line 1, column 94: read_csv takes at most 12 arguments; this is argument "
           "13\n"},
          {"an option without its value", numbers, "read_csv(@, 1, 'skip', 1, 'header')", 1, "",
           "zolhost: line 1, column 1: read_csv: an option's name is text; the options "
           "are 'skip', K; 'header', 0 or 1; 'separator', S; 'missing', {...} and 'text', 1\n"},
      });
}

// Line ends of every kind, counted in every message; blank lines skipped;
// a quoted field left open is reported where it opened.
TEST(zolhostCsv, LinesQuotesAndBlankLines) {
  run_rows(
      "lines",
      {
          {"CR-only line ends are counted", "v\r1\r\r3\rx\r", "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 5, column 1: \"x\" is not a "
           "number\n"},
          {"mixed line ends, and a CR before a CRLF", "v\r\n1\n2\r3\r\r\nx\n", "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 6, column 1: \"x\" is not a "
           "number\n"},
          {"blank lines are skipped, of every line end", "v\n\n1\r\n\r\n2\r\r3\n\n",
           "read_csv(@, 'v')", 0, "ans: 3 x 1\n  1\n  2\n  3\n", ""},
          {"a quoted field left open, reported where it opened", "a,b\n1,2\n3,\"4\n5,6\n",
           "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 3: a quoted field begins on this "
           "line and the file ends inside it\n"},
          {"one left open after others closed on the same lines", "a,b\n\"x\ny\",\"1\n2\",\"3\n",
           "read_csv(@, 'a')", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 4: a quoted field begins on this "
           "line and the file ends inside it\n"},
          {"a field after a quoted one over lines is on the line it begins",
           "a,b\n\"x\r\ny\",oops\n", "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 1: \"x\\x0d\\x0ay\" is "
           "not a number\n"},
          {"and the next field there", "a,b,c\n1,\"2\n\n\",oops\n", "read_csv(@, 'skip', 0)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 2: \"2\\x0a\\x0a\" is "
           "not a number\n"},
          {"a ragged line after a quoted record", "a,b\n\"1\n2\",3\n4\n", "read_csv(@, 'b')", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 4: 1 field, the first line has "
           "2 (fields separated by ',')\n"},
          {"a ragged line after skipped lines names the first line read", "notes\na,b\n1\n",
           "read_csv(@, 'skip', 1)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 3: 1 field, line 2 has 2 (fields "
           "separated "
           "by ',')\n"},
          {"a stray quote: the line and the byte", "x,y\r1,2\"3\n", "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 4: a quote inside a "
           "field that does not begin with one, or a quoted field not followed by ',' or "
           "the line's end (a quote inside quotes is doubled: \"\")\n"},
          {"no line end at the end, in a quoted field and not", "a,b\n1,\"2\"",
           "read_csv(@)\nread_csv(@, 'a')", 0, "ans: 1 x 2\n  1  2\nans: 1 x 1\n  1\n", ""},
          {"only blank lines", "\n\r\n\r", "read_csv(@)\nread_csv(@, 'a')", 1, "ans: 0 x 0\n",
           "zolhost: line 2, column 1: read_csv: @: the file is empty: no line names the "
           "columns\n"},
      });
}

// A file's bytes reach the terminal only escaped, as the display shows
// character values, and a long cell is cut.
TEST(zolhostCsv, MessagesEscapeTheFilesBytes) {
  const std::string title = "\x1b]0;pwned\x07\x1b[31m";
  std::string nul_cr("a\0b\rc\xff\xc3", 7);
  const std::string long_cell = std::string(30, 'x') + "\xc3\xa9" + std::string(100, 'y');
  run_rows(
      "escapes",
      {
          {"terminal controls in a cell", "a,b\n1," + title + "\n", "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 2: "
           "\"\\x1b]0;pwned\\x07\\x1b[31m\" is not a number\n"},
          {"NUL, CR in quotes and bytes that are not UTF-8", "a\n\"" + nul_cr + "\"\n",
           "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 1: "
           "\"a\\x00b\\x0dc\\xff\\xc3\" is not a number\n"},
          {"valid UTF-8 is shown as text; quotes and backslashes escaped",
           "a\n\"\xc3\xa9\\\"\"\"\n", "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 1: \"\xc3\xa9\\\\\\\"\" is "
           "not a number\n"},
          {"a long cell is cut, not inside a character", "a\n" + long_cell + "\n", "read_csv(@)", 1,
           "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 1: \"" + std::string(30, 'x') +
               "\xc3\xa9" + std::string(8, 'y') + "\"... (132 bytes) is not a number\n"},
          {"a cell of the most bytes shown, whole", "a\n" + std::string(40, 'z') + "\n",
           "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 1: \"" + std::string(40, 'z') +
               "\" is not a number\n"},
          {"one byte more, cut", "a\n" + std::string(41, 'z') + "\n", "read_csv(@)", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 2, column 1: \"" + std::string(40, 'z') +
               "\"... (41 bytes) is not a number\n"},
          {"names in the list of columns", title + ",b\n1,2\n", "read_csv(@, 'c')", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1: no column \"c\"; the columns are "
           "\"\\x1b]0;pwned\\x07\\x1b[31m\", \"b\"\n"},
          {"the name asked for", "a\n1\n", "read_csv(@, \"x\\x1by\")", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1: no column \"x\\x1by\"; the columns "
           "are \"a\"\n"},
          {"a byte-order mark is dropped",
           "\xEF\xBB\xBF"
           "a,b\n1,2\n",
           "read_csv(@, 'a')", 0, "ans: 1 x 1\n  1\n", ""},
          {"a second one is the name's, and shown",
           "\xEF\xBB\xBF\xEF\xBB\xBF"
           "a,b\n1,2\n",
           "read_csv(@, 'a')", 1, "",
           "zolhost: line 1, column 1: read_csv: @: line 1: no column \"a\"; the columns are "
           "\"\\xef\\xbb\\xbfa\", \"b\"\n"},
      });
}

// A file's name with bytes the display escapes is shown as the display
// shows it; a plain name, with its folders, as it is.
TEST(zolhostCsv, MessagesEscapeAFilesName) {
  // (Windows refuses such names: the reason differs, the name as shown not)
  const auto starts = [](const std::string &s, const std::string &head) {
    return s.rfind(head, 0) == 0;
  };
  EXPECT_TRUE(starts(run({"-e", "read_csv(\"/nonexistent/a\\x1b]0;b.csv\")"}).err,
                     "zolhost: line 1, column 1: read_csv: cannot read "
                     "\"/nonexistent/a\\x1b]0;b.csv\": "));
  EXPECT_TRUE(starts(run({"-e", "write_csv({1}, \"/nonexistent/\\x07.csv\")"}).err,
                     "zolhost: line 1, column 1: write_csv: cannot write "
                     "\"/nonexistent/\\x07.csv\": "));
  EXPECT_TRUE(starts(run({"-e", "read_csv('/nonexistent/\"a\" b.csv')"}).err,
                     "zolhost: line 1, column 1: read_csv: cannot read /nonexistent/\"a\" "
                     "b.csv: "));
}

// An unknown column of a very wide file lists the first few names and how
// many more there are, not a line of megabytes.
TEST(zolhostCsv, UnknownColumnOfAWideFile) {
  const scratch_directory dir("wide");
  std::string header, data;
  for (int k = 1; k <= 1000000; ++k) {
    header += (k == 1 ? "c" : ",c") + std::to_string(k);
    data += k == 1 ? "0" : ",0";
  }
  const std::string file = dir.file("wide.csv", header + "\n" + data + "\n");
  const run_result s = run({"-e", "read_csv('" + file + "', 'd')"});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, prefix(file) +
                       "line 1: no column \"d\"; the columns are \"c1\", \"c2\", \"c3\", \"c4\", "
                       "\"c5\", \"c6\", \"c7\", \"c8\", \"c9\", \"c10\" and 999990 more\n");
  EXPECT_EQ(run({"-e", "read_csv('" + file + "', 'c999999')"}).out, "ans: 1 x 1\n  0\n");
}

// Numbers as the file holds them: beyond a double, special words, blanks.
TEST(zolhostCsv, NumbersOfEveryForm) {
  struct row {
    const char *field;
    const char *exact; // as --exact shows the value read
  };
  const row rows[] = {
      {"1e999", "inf"},
      {"-1e999", "-inf"},
      {"1e-999", "0"},
      {"-1e-999", "-0"},
      {"0.000000001e-320", "0"},
      {"1000000000e300", "inf"},
      {"0.0001e310", "1e+306"},
      {"909e9223372036854775806", "inf"},
      {".048e-9223372036854775807", "0"},
      {"+2.5", "2.5"},
      {" 3 ", "3"},
      {"\t-0\t", "-0"},
      {"NA", "nan"},
      {"nan", "nan"},
      {"-NaN", "-nan"},
      {"nan(0x5)", "nan"},
      {"Inf", "inf"},
      {"-infinity", "-inf"},
      {"", "nan"},
      {"4.9e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.field);
    const std::string text = std::string("v,w\n") + r.field + ",0\n";
    memory_source from(text);
    const hosts::layer::outcome<hosts::layer::matrix> read =
        hosts::zolhost::csv::read(from, "f.csv", {});
    ASSERT_TRUE(read) << read.reason();
    const hosts::layer::matrix &m = *read;
    ASSERT_EQ(m.rows(), 1);
    ASSERT_EQ(m.cols(), 2);
    std::uint64_t bits = 0;
    std::memcpy(&bits, m.data(), 8);
    const auto want = hosts::zolhost::csv::number_bits(r.field);
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(bits, *want);
    double d = 0;
    std::memcpy(&d, &bits, 8);
    if (std::string_view(r.exact).find("nan") != std::string_view::npos)
      EXPECT_TRUE(d != d) << d;
    else
      EXPECT_EQ(std::strtod(r.exact, nullptr), d);
    EXPECT_EQ((bits >> 63) != 0, r.exact[0] == '-') << "the sign of " << d;
  }
  for (const char *field : {"1e", "0x10", "--1", "+-1", "1,5", "abc", "1 2", ".", "e5", "nan("})
    EXPECT_FALSE(hosts::zolhost::csv::number_bits(field).has_value()) << field;
}

// The shapes of the real files people have: semicolons (modechoice.csv),
// tabs (anes96), blanks (linnerud_exercise.csv); a separator named, or
// taken from a first line without commas; messages that name the separator
// and suggest another that fits.
TEST(zolhostCsv, SeparatorsGivenOrTakenFromTheFirstLine) {
  const std::string semicolons = "individual;mode;choice\n1;1;0\n1;2;1\n2;1;1\n";
  const std::string tabs = "popul\tTVnews\tvote\n0\t7\t1\n190\t1\t0\n";
  const std::string blanks = "Chins Situps Jumps\n5 162 60\n2  110\t60\n  12 101 101  \n";
  const std::string two = "line 1, column 1: read_csv: @: ";
  run_rows(
      "separators",
      {
          {"semicolons, taken from the first line", semicolons, "read_csv(@, 'mode')'", 0,
           "ans: 1 x 3\n  1  2  1\n", ""},
          {"tabs, taken from the first line", tabs, "read_csv(@)", 0,
           "ans: 2 x 3\n    0  7  1\n  190  1  0\n", ""},
          {"a comma in the first line keeps commas", "a;b,c\n1;2,3\n", "read_csv(@, 2)", 0,
           "ans: 1 x 1\n  3\n", ""},
          {"as many tabs as semicolons: tabs", "a\tb;c\n1\t2;3\n", "read_csv(@, 2)", 0,
           "ans: 1 x 1 character\n  \"2;3\"\n", ""},
          {"one semicolon more than tabs: semicolons", "a;b;c\td\n1;2;3\t4\n", "read_csv(@, 2)", 0,
           "ans: 1 x 1\n  2\n", ""},
          {"one tab more than semicolons: tabs", "a\tb\tc;d\n1\t2\t3;4\n", "read_csv(@, 2)", 0,
           "ans: 1 x 1\n  2\n", ""},
          {"semicolons named", "a;b\n1,5;2\n", "read_csv(@, 'a', 'separator', ';')", 0,
           "ans: 1 x 1 character\n  \"1,5\"\n", ""},
          {"a tab named, as \"\\t\" or '\\t'", "a\tb\n1\t2\n",
           "read_csv(@, 2, 'separator', \"\\t\")\nread_csv(@, 2, 'separator', '\\t')", 0,
           "ans: 1 x 1\n  2\nans: 1 x 1\n  2\n", ""},
          {"blanks: runs of blanks and tabs, none before the first field or after the last", blanks,
           "read_csv(@, 'separator', ' ')", 0,
           "ans: 3 x 3\n   5  162   60\n   2  110   60\n  12  101  101\n", ""},
          {"blanks: quoted fields hold blanks, a line of blanks is blank",
           "name value\n\"a b\" 1\n   \n\"c \"\"d\"\"\"\t2\n",
           "read_csv(@, 'name', 'separator', ' ')", 0,
           "ans: 2 x 1 character\n      \"a b\"\n  \"c \\\"d\\\"\"\n", ""},
          {"blank-separated read at commas: a name says to name the separator", blanks,
           "read_csv(@, 'Chins')", 1, "",
           "zolhost: " + two +
               "line 1: no column \"Chins\"; the columns are \"Chins Situps Jumps\"; separated by "
               "blanks it has 3 fields: say 'separator', ' '\n"},
          {"and a number", blanks, "read_csv(@, 2)", 1, "",
           "zolhost: " + two +
               "line 1: no column 2: the line has 1 field (separated by ','); separated by blanks "
               "it has 3 fields: say 'separator', ' '\n"},
          {"and the whole file", blanks, "read_csv(@)", 1, "",
           "zolhost: " + two +
               "line 2, column 1: \"5 162 60\" is not a number; separated by blanks it is 3 "
               "numbers: say 'separator', ' '\n"},
          {"a ragged line names the separator, and one that fits", "a;b;c\n1;2;3\n4,5;6;7\n",
           "read_csv(@, 1, 'separator', ',')", 1, "",
           "zolhost: " + two +
               "line 3: 2 fields, the first line has 1 (fields separated by ','); with "
               "'separator', ';' both have 3\n"},
          {"a ragged line that no separator fits", "a,b\n1,2\n3\n", "read_csv(@)", 1, "",
           "zolhost: " + two + "line 3: 1 field, the first line has 2 (fields separated by ',')\n"},
          {"blanks named, a line short", "a b c\n1 2\n", "read_csv(@, 'separator', ' ')", 1, "",
           "zolhost: " + two +
               "line 2: 2 fields, the first line has 3 (fields separated by blanks)\n"},
          {"blanks: a quote its line does not close", "a b\n\"x 1\n",
           "read_csv(@, 1, 'separator', ' ')", 1, "",
           "zolhost: " + two +
               "line 2, column 1: a quoted field that its line does not close (in a file "
               "separated by blanks, a field's quotes close on its line)\n"},
          {"a separator that is none of them", semicolons,
           "read_csv(@, 'separator', '|')\nread_csv(@, 'separator', 1)", 1, "",
           "zolhost: line 1, column 1: read_csv: 'separator' takes ',', ';', \"\\t\" (a tab) or ' "
           "' "
           "(blanks and tabs, a run of them one separator)\nzolhost: line 2, column 1: read_csv: "
           "'separator' takes ',', ';', \"\\t\" (a tab) or ' ' (blanks and tabs, a run of them one "
           "separator)\n"},
      });
}

// Missing values in a numeric column are NaN by the words pandas and R
// write; 'missing' replaces them; a text column keeps its fields. A whole
// number that a double cannot hold is no silent merge: an error with the
// way out, its column read as text.
TEST(zolhostCsv, MissingValuesAndWholeNumbersBeyondADouble) {
  const std::string na = "x,t\n1,a\n2,NA\nN/A,b\n10,\nnull,c\n-,d\nNULL,e\nNaN,f\n,g\n nan ,h\n";
  const std::string ids = "id,n\n9007199254740993,1\n9007199254740992,2\n";
  const std::string two = "line 1, column 1: read_csv: @: ";
  run_rows(
      "missing",
      {
          {"every missing word is NaN in a numeric column", na, "read_csv(@, 'x')'", 0,
           "ans: 1 x 10\n  1  2  nan  10  nan  nan  nan  nan  nan  nan\n", ""},
          {"a text column keeps them as they are", na, "read_csv(@, 't')'", 0,
           "ans: 1 x 10 character\n  \"a\"  \"NA\"  \"b\"  \"\"  \"c\"  \"d\"  \"e\"  \"f\"  \"g\" "
           " "
           "\"h\"\n",
           ""},
          {"four levels, in number order, and NaN", "x\n1\n2\nN/A\n10\nnull\n9\n",
           "columns(DESIGN(read_csv(@, 'x')))", 0, "ans: 1 x 1\n  5\n", ""},
          {"'missing' replaces the set: N/A is then text", na,
           "read_csv(@, 'x', 'missing', {'null'})'", 0,
           "ans: 1 x 10 character\n  \"1\"  \"2\"  \"N/A\"  \"10\"  \"null\"  \"-\"  \"NULL\"  "
           "\"NaN\"  "
           "\"\"  \" nan\"\n",
           ""},
          {"'missing' words that are numbers", "x\n-999\n5\n",
           "read_csv(@, 'x', 'missing', {'-999', ''})'", 0, "ans: 1 x 2\n  nan  5\n", ""},
          {"'missing' takes character values", na, "read_csv(@, 'x', 'missing', 1)", 1, "",
           "zolhost: line 1, column 1: read_csv: 'missing' takes character values, the fields read "
           "as NaN, as {'NA', '-999', ''}\n"},
          {"a whole number a double cannot hold: its line and column, and the way out", ids,
           "read_csv(@, 'id')", 1, "",
           "zolhost: " + two +
               "line 2, column 1: \"9007199254740993\" is a whole number that a double cannot "
               "hold exactly (it would read as 9007199254740992 and merge with other values); "
               "read its column as text, exact: read_csv(FILE, 1, 'text', 1)\n"},
          {"also in the whole file", ids, "read_csv(@)", 1, "",
           "zolhost: " + two +
               "line 2, column 1: \"9007199254740993\" is a whole number that a double cannot "
               "hold exactly (it would read as 9007199254740992 and merge with other values); "
               "read its column as text, exact: read_csv(FILE, 1, 'text', 1)\n"},
          {"negative, and with a sign or blanks", "x\n1\n -9007199254740993\n", "read_csv(@, 'x')",
           1, "",
           "zolhost: " + two +
               "line 3, column 1: \" -9007199254740993\" is a whole number that a double cannot "
               "hold exactly (it would read as -9007199254740992 and merge with other values); "
               "read its column as text, exact: read_csv(FILE, 1, 'text', 1)\n"},
          {"the whole numbers beside 2^53 that a double holds, of either sign",
           "a\n-9007199254740992\n9007199254740994\n-9007199254740994\n", "read_csv(@, 'a')'", 0,
           "ans: 1 x 3\n  -9007199254740992  9007199254740994  -9007199254740994\n", ""},
          {"'text', 1 reads it exact: two levels", ids,
           "columns(DESIGN(read_csv(@, 'id', 'text', 1)))", 0, "ans: 1 x 1\n  2\n", ""},
          {"whole numbers a double holds, also past 2^53, and a column of text",
           "a,b\n9007199254740992,x\n18014398509481984,9007199254740993\n0000000000000000001,y\n",
           "read_csv(@, 'a')'\nread_csv(@, 'b')'", 0,
           "ans: 1 x 3\n  9.007199e+15  1.801440e+16  1.000000e+00\n"
           "ans: 1 x 3 character\n  \"x\"  \"9007199254740993\"  \"y\"\n",
           ""},
          {"'text', 1 takes a column", ids, "read_csv(@, 'text', 1)", 1, "",
           "zolhost: line 1, column 1: read_csv: 'text', 1 reads one column as character values: "
           "read_csv(FILE, COLUMN, 'text', 1)\n"},
      });
}

// A file in another encoding than UTF-8 says which, and what to do.
TEST(zolhostCsv, FilesInUtf16OrUtf32AreNamed) {
  run_rows("encodings",
           {
               {"UTF-16, little-endian", std::string("\xFF\xFEx\0\n\0", 6), "read_csv(@)", 1, "",
                "zolhost: line 1, column 1: read_csv: @ is UTF-16: save it as UTF-8\n"},
               {"UTF-16, big-endian", std::string("\xFE\xFF\0x\0\n", 6), "read_csv(@, 1)", 1, "",
                "zolhost: line 1, column 1: read_csv: @ is UTF-16: save it as UTF-8\n"},
               {"UTF-32", std::string("\xFF\xFE\0\0x\0\0\0", 8), "read_csv(@)", 1, "",
                "zolhost: line 1, column 1: read_csv: @ is UTF-32: save it as UTF-8\n"},
               {"UTF-32, big-endian", std::string("\0\0\xFE\xFF\0\0\0x", 8), "read_csv(@)", 1, "",
                "zolhost: line 1, column 1: read_csv: @ is UTF-32: save it as UTF-8\n"},
               {"UTF-8's mark is read past", "\xEF\xBB\xBFx\n1\n", "read_csv(@, 'x')", 0,
                "ans: 1 x 1\n  1\n", ""},
               {"a file of two bytes", "\xFF\xFE", "read_csv(@)", 1, "",
                "zolhost: line 1, column 1: read_csv: @ is UTF-16: save it as UTF-8\n"},
           });
}

// write_csv's header line, from character values of as many names as
// columns; its arguments swapped are named as such; values without rows or
// columns write their lines.
TEST(zolhostCsv, WrittenHeadersAndShapesWithoutRowsOrColumns) {
  const scratch_directory dir("headers");
  const std::string f = "'" + dir.name("out.csv") + "'";
  struct row {
    const char *name;
    std::string statements;
    std::string file; // what it holds after, or the error
    bool fails = false;
  };
  const row rows[] = {
      {"a braced list of names", "write_csv({1 2, 3 4}, " + f + ", 'header', {'a', 'b'})",
       "a,b\n1,2\n3,4\n"},
      {"a row of names, any case of the option, levels as names",
       "g = {'y'; 'x'}; write_csv(DESIGN(g), " + f + ", 'Header', levels(g)')", "x,y\n0,1\n1,0\n"},
      {"names that need quotes", "write_csv({1 2}, " + f + ", 'header', {'a,b'; 'say \"hi\"'})",
       "\"a,b\",\"say \"\"hi\"\"\"\n1,2\n"},
      {"no rows: the header alone", "write_csv(zeros(0, 2), " + f + ", 'header', {'p', 'q'})",
       "p,q\n"},
      {"no columns: an empty line a row", "write_csv(DESIGNF({7; 7; 7}), " + f + ")", "\n\n\n"},
      {"as many names as columns", "write_csv({1 2}, " + f + ", 'header', {'a'})",
       "zolhost: line 1, column 1: write_csv: 'header' names 1 column, X has 2\n", true},
      {"names are character values", "write_csv({1 2}, " + f + ", 'header', {1 2})",
       "zolhost: line 1, column 1: write_csv: 'header' takes the columns' names, character values "
       "such as {'a', 'b'}\n",
       true},
      {"no other option", "write_csv({1 2}, " + f + ", 'names', {'a' 'b'})",
       "zolhost: line 1, column 1: write_csv: its option is 'header', H: write_csv(X, FILE, "
       "'header', {'a', 'b'})\n",
       true},
      {"the arguments swapped", "write_csv('x.csv', {1 2})",
       "zolhost: line 1, column 1: write_csv(X, FILE) takes the matrix first, then the file: "
       "write_csv(X, \"x.csv\")\n",
       true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(dir.path / "out.csv");
    const run_result s = run({"-e", r.statements});
    EXPECT_EQ(s.status, r.fails ? 1 : 0) << s.err;
    if (r.fails) {
      EXPECT_EQ(s.err, r.file);
      EXPECT_FALSE(std::filesystem::exists(dir.path / "out.csv"));
    } else {
      EXPECT_EQ(dir.read("out.csv"), r.file);
    }
  }
}

// Records split at their separators here and records split by libcsv (by
// the blank-separated reader's own splitter, for blanks) are the same
// records: every file of up to six bytes of 1 , " LF CR a, read every way
// (the whole file, a column by name and by number, each header mode, a
// line skipped), in one read or a byte at a time; and shorter files of the
// other separators' bytes, a separator guessed among them too.
TEST(zolhostCsv, SplittingAtSeparatorsAgreesWithLibcsv) {
  struct alphabet {
    std::string bytes;
    std::size_t longest;
    char separator; // 0: guessed from the first line
  };
  const alphabet alphabets[] = {
      {"1,\"\n\ra", 6, ','},   {"1;\"\n\ra", 5, ';'}, {"1\t\"\n\ra", 5, '\t'},
      {"1 \t\"\n\ra", 5, ' '}, {"1;,\t\"\na", 5, 0},
  };
  std::size_t differences = 0;
  std::string text;
  for (const alphabet &a : alphabets) {
    std::vector<hosts::zolhost::csv::read_options> ways;
    for (int h = 0; h < 3; ++h)
      for (int c = 0; c < 3; ++c)
        for (std::uint64_t skip : {0, 1}) {
          hosts::zolhost::csv::read_options o;
          o.header = h == 0   ? hosts::zolhost::csv::header_line::guess
                     : h == 1 ? hosts::zolhost::csv::header_line::none
                              : hosts::zolhost::csv::header_line::first;
          if (c == 1)
            o.column = hosts::zolhost::csv::column_pick{"a", 0};
          if (c == 2)
            o.column = hosts::zolhost::csv::column_pick{"", 2};
          o.skip = skip;
          o.separator = a.separator;
          ways.push_back(o);
        }
    for (std::size_t length = 0; length <= a.longest; ++length) {
      std::vector<std::size_t> digit(length, 0);
      for (;;) {
        text.assign(length, ' ');
        for (std::size_t i = 0; i < length; ++i)
          text[i] = a.bytes[digit[i]];
        for (std::size_t w = 0; w < ways.size(); ++w) {
          hosts::zolhost::csv::read_options libcsv = ways[w];
          libcsv.every_record_through_libcsv = true;
          const std::string want = read_memory(text, libcsv);
          const std::string got = read_memory(text, ways[w]);
          const std::string bytewise = read_memory(text, ways[w], 1, false);
          if ((got != want || bytewise != want) && ++differences <= 5)
            ADD_FAILURE() << "way " << w << " of " << testing::PrintToString(text)
                          << "\n  libcsv:      " << testing::PrintToString(want)
                          << "\n  split here:  " << testing::PrintToString(got)
                          << "\n  byte a read: " << testing::PrintToString(bytewise);
        }
        std::size_t i = 0;
        while (i < length && ++digit[i] == a.bytes.size())
          digit[i++] = 0;
        if (i == length)
          break;
      }
    }
  }
  EXPECT_EQ(differences, 0u);
}

// Long lines and quoted records across the reader's chunks, and reads of
// every size: the same values.
TEST(zolhostCsv, RecordsAcrossChunks) {
  std::string text = "\xEF\xBB\xBFname,value\r\n";
  std::string names;
  for (int k = 0; k < 60000; ++k) {
    const std::string name = k % 7 == 0 ? std::string("\"n,") + std::to_string(k) + "\n\"\"q\"\"\""
                                        : std::string("n") + std::to_string(k);
    text += name + "," + std::to_string(k) + ".5" +
            (k % 3 == 0   ? "\r\n"
             : k % 3 == 1 ? "\n"
                          : "\r");
  }
  text += "z," + std::string(65534, ' ') + "1\n"; // a field of the most bytes
  for (const bool through_libcsv : {false, true}) {
    for (const std::size_t most : {std::size_t(0), std::size_t(1) << 16, std::size_t(4093)}) {
      SCOPED_TRACE(std::to_string(most) + (through_libcsv ? ", through libcsv" : ""));
      hosts::zolhost::csv::read_options o;
      o.every_record_through_libcsv = through_libcsv;
      o.column = hosts::zolhost::csv::column_pick{"value", 0};
      memory_source from(text, most, most == 0);
      hosts::layer::outcome<hosts::layer::matrix> read =
          hosts::zolhost::csv::read(from, "f.csv", o);
      ASSERT_TRUE(read) << read.reason();
      const hosts::layer::matrix *m = &*read;
      ASSERT_EQ(m->rows(), 60001);
      for (int k = 0; k < 60000; ++k) {
        double d = 0;
        std::memcpy(&d, m->data() + 8 * std::size_t(k), 8);
        ASSERT_EQ(d, k + 0.5) << k;
      }
      o.column = hosts::zolhost::csv::column_pick{"name", 0};
      memory_source again(text, most, most == 0);
      read = hosts::zolhost::csv::read(again, "f.csv", o);
      ASSERT_TRUE(read) << read.reason();
      m = &*read;
      ASSERT_EQ(m->type_code(), 'c');
      const std::string n7(reinterpret_cast<const char *>(m->data()) + 7 * std::size_t(m->width()),
                           9);
      EXPECT_EQ(n7, "n,7\n\"q\"  ");
    }
  }
  // a line longer than the reader's buffer, of many fields
  std::string wide = "1";
  for (int k = 2; k <= 400000; ++k)
    wide += ',' + std::to_string(k % 10);
  wide += "\n" + wide + "\n";
  for (const bool through_libcsv : {false, true}) {
    for (const std::size_t most : {std::size_t(0), std::size_t(1) << 16, std::size_t(4093)}) {
      SCOPED_TRACE(std::to_string(most) +
                   (through_libcsv ? ", a wide line through libcsv" : ", a wide line"));
      hosts::zolhost::csv::read_options o;
      o.every_record_through_libcsv = through_libcsv;
      memory_source from(wide, most, most == 0);
      const hosts::layer::outcome<hosts::layer::matrix> m =
          hosts::zolhost::csv::read(from, "f.csv", o);
      ASSERT_TRUE(m) << m.reason();
      ASSERT_EQ(m->rows(), 2);
      ASSERT_EQ(m->cols(), 400000);
      double last = 0;
      std::memcpy(&last, m->data() + 8 * (2 * 400000 - 1), 8);
      EXPECT_EQ(last, 0.0);
    }
  }
}

// No field holds more bytes than a character value (65535): one more is an
// error at its line and column, in any column, quoted or not (the quotes
// not counted), however the bytes arrive; and a field that never ends (as
// /dev/zero's) is that error as soon as it is past the most, not a read of
// all the memory there is.
TEST(zolhostCsv, AFieldPastTheMostBytesOfAValueStopsTheRead) {
  const std::string most(65535, 'x'), more(65536, 'x');
  const std::string too_long = "a field of more than 65535 bytes, the most a value holds";
  struct row {
    const char *name;
    std::string file;
    std::optional<hosts::zolhost::csv::column_pick> column; // none: the whole file
    std::string outcome;
    char separator = 0; // as read_options takes it
  };
  const char blanks = hosts::zolhost::csv::blanks;
  const std::vector<row> rows = {
      {"a value of the most bytes", "a\n" + most + "\n", {{"a"}}, "c 1x1x65535: " + most},
      {"one byte more",
       "a\n" + more + "\n",
       {{"a"}},
       "error: f.csv: line 2, column 1: " + too_long},
      {"in a column not read, of the most bytes",
       "a,b\nx," + most + "\ny,z\n",
       {{"a"}},
       "c 2x1x1: xy"},
      {"in a column not read",
       "a,b\n1," + more + "\n2,3\n",
       {{"a"}},
       "error: f.csv: line 2, column 2: " + too_long},
      {"quoted, of the most bytes with a doubled quote",
       "a\n\"" + most.substr(1) + "\"\"\"\n",
       {{"a"}},
       "c 1x1x65535: " + most.substr(1) + "\""},
      {"quoted, one byte more",
       "a\n\"" + most + "\"\"\"\n",
       {{"a"}},
       "error: f.csv: line 2, column 1: " + too_long},
      {"a number with blanks, of the most bytes", std::string(65534, ' ') + "1\n", std::nullopt,
       "n 1x1x8: " + std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
      {"a number with blanks, one byte more", "1\n" + std::string(65535, ' ') + "1\n", std::nullopt,
       "error: f.csv: line 2, column 1: " + too_long},
      {"the last field of a file without a line end",
       "a\n" + more,
       {{"a"}},
       "error: f.csv: line 2, column 1: " + too_long},
      {"separated by ';', of the most bytes",
       "a;b\n1;" + most + "\n",
       {{"b"}},
       "c 1x1x65535: " + most,
       ';'},
      {"separated by tabs, told from the first line, one byte more",
       "a\tb\n1\t" + more + "\n",
       {{"b"}},
       "error: f.csv: line 2, column 2: " + too_long},
      {"separated by blanks, of the most bytes",
       "a  b\n1 " + most + " \n",
       {{"b"}},
       "c 1x1x65535: " + most,
       blanks},
      {"separated by blanks, one byte more",
       " a b\n1  " + more + "\n",
       {{"b"}},
       "error: f.csv: line 2, column 2: " + too_long,
       blanks},
      {"separated by blanks, quoted, one byte more",
       "a b\n1 \"" + more + "\"\n",
       {{"b"}},
       "error: f.csv: line 2, column 2: " + too_long,
       blanks},
  };
  for (const row &r : rows) {
    for (const bool through_libcsv : {false, true}) {
      for (const std::size_t chunk : {std::size_t(0), std::size_t(4093), std::size_t(1) << 16}) {
        SCOPED_TRACE(std::string(r.name) + ", reads of " + std::to_string(chunk) +
                     (through_libcsv ? ", through libcsv" : ""));
        hosts::zolhost::csv::read_options o;
        o.column = r.column;
        o.separator = r.separator;
        o.every_record_through_libcsv = through_libcsv;
        EXPECT_EQ(read_memory(r.file, o, chunk, chunk == 0), r.outcome);
      }
    }
  }

  // A source that never ends a field: `head`, then `fill` bytes, as many
  // as are asked for, up to 64 MiB (where the test would have failed).
  class endless final : public hosts::zolhost::csv::source {
  public:
    endless(std::string head, char fill) : head_(std::move(head)), fill_(fill) {}
    std::size_t read(char *to, std::size_t most, int &) override {
      const std::size_t left = (std::size_t(64) << 20) - given_;
      std::size_t n = std::min(most, left);
      std::memset(to, fill_, n);
      const std::size_t from_head = std::min(n, head_.size() - std::min(head_.size(), given_));
      std::memcpy(to, head_.data() + given_, from_head);
      given_ += n;
      return n;
    }
    std::size_t given_ = 0;

  private:
    std::string head_;
    char fill_;
  };
  struct endless_row {
    const char *name;
    std::string head;
    char fill;
    std::optional<hosts::zolhost::csv::column_pick> column;
    std::string why;
    char separator = 0;
  };
  const endless_row endless_rows[] = {
      {"NUL bytes, as /dev/zero gives",
       "",
       '\0',
       {{"", 1}},
       "f.csv: line 1, column 1: " + too_long},
      {"NUL bytes, the whole file", "", '\0', std::nullopt, "f.csv: line 1, column 1: " + too_long},
      {"after a header and a line", "a,b\n1,2\n3,", '7', std::nullopt,
       "f.csv: line 3, column 2: " + too_long},
      {"inside quotes", "a\n\"", 'y', {{"a"}}, "f.csv: line 2, column 1: " + too_long},
      {"a first line of tabs, its separator told from what there is of it", "a\tb\t", 'z',
       std::nullopt, "f.csv: line 1, column 3: " + too_long},
      {"separated by blanks",
       "a b\n1 ",
       'x',
       {{"b"}},
       "f.csv: line 2, column 2: " + too_long,
       hosts::zolhost::csv::blanks},
      {"separated by blanks, inside quotes",
       "a b\n\"",
       'q',
       {{"a"}},
       "f.csv: line 2, column 1: " + too_long,
       hosts::zolhost::csv::blanks},
  };
  for (const endless_row &r : endless_rows) {
    for (const bool through_libcsv : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (through_libcsv ? ", through libcsv" : ""));
      endless from(r.head, r.fill);
      hosts::zolhost::csv::read_options o;
      o.column = r.column;
      o.separator = r.separator;
      o.every_record_through_libcsv = through_libcsv;
      const hosts::layer::outcome<hosts::layer::matrix> m =
          hosts::zolhost::csv::read(from, "f.csv", o);
      ASSERT_FALSE(m);
      EXPECT_EQ(m.reason(), r.why);
      EXPECT_LT(from.given_, std::size_t(4) << 20) << "read on far past the field's bound";
    }
  }
}

// A read checks what it read: a file cut short, or written, while zolhost
// reads it is an error that names it, never values that are not the file's
// (the last one cut short); a source of a known size that gives another
// number of bytes has changed too.
TEST(zolhostCsv, AFileThatChangesWhileItIsReadIsAnError) {
  std::string text = "a\n";
  while (text.size() < (std::size_t(5) << 19)) // 2.5 MiB: read in more than one chunk
    text += "0.1729440794526298\n";
  struct sized_row {
    const char *name;
    std::size_t given; // of the bytes, by a source that says it holds them all
    std::string why;
  };
  const sized_row sized_rows[] = {
      {"all of them", text.size(), ""},
      {"fewer", text.size() - 10,
       "cannot read f.csv: it changed while it was read: it had " + std::to_string(text.size()) +
           " bytes, " + std::to_string(text.size() - 10) + " were read"},
  };
  for (const sized_row &r : sized_rows) {
    SCOPED_TRACE(r.name);
    class fewer final : public hosts::zolhost::csv::source {
    public:
      fewer(std::string_view all, std::size_t given) : all_(all), given_(given) {}
      std::size_t read(char *to, std::size_t most, int &) override {
        const std::size_t n = std::min(most, given_ - at_);
        std::memcpy(to, all_.data() + at_, n);
        at_ += n;
        return n;
      }
      std::uint64_t size() const override { return all_.size(); }

    private:
      std::string_view all_;
      std::size_t given_, at_ = 0;
    } from(text, r.given);
    hosts::zolhost::csv::read_options o;
    o.column = hosts::zolhost::csv::column_pick{"a"};
    const hosts::layer::outcome<hosts::layer::matrix> m =
        hosts::zolhost::csv::read(from, "f.csv", o);
    EXPECT_EQ(m.ok(), r.why.empty());
    EXPECT_EQ(m ? "" : m.reason(), r.why);
  }
#if defined(__linux__)
  const scratch_directory dir("underfoot");
  struct file_row {
    const char *name;
    off_t cut_to; // < 0: written over, its size kept
    std::string err;
  };
  const off_t cut = off_t(3) << 19;
  const std::string file = dir.name("d.csv");
  const std::string cannot_read = "zolhost: line 1, column 1: read_csv: cannot read " + file + ": ";
  const file_row file_rows[] = {
      {"cut short", cut,
       cannot_read + "it changed while it was read: it had " + std::to_string(text.size()) +
           " bytes, and has " + std::to_string(cut) + " now\n"},
      {"written over, its size kept", -1,
       cannot_read + "it changed while it was read: it was written meanwhile\n"},
  };
  for (const file_row &r : file_rows) {
    SCOPED_TRACE(r.name);
    dir.file("d.csv", text);
    const struct timespec long_ago[2] = {{1, 0}, {1, 0}}; // a write now changes it
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
    EXPECT_EQ(run({"-e", "read_csv('" + file + "', 'a');"}).status, 0); // as it is: read
    armed_change = underfoot_change{file, r.cut_to};
    const run_result s = run({"-e", "read_csv('" + file + "', 'a');"});
    EXPECT_FALSE(armed_change) << "the read changed nothing";
    armed_change.reset();
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, r.err);
  }
#endif
}

// Lines are counted in 64 bits: an error past 2^31 lines names its line.
TEST(zolhostCsv, LineNumbersPastTwoToTheThirtyOne) {
  class blank_lines final : public hosts::zolhost::csv::source {
  public:
    std::size_t read(char *to, std::size_t most, int &) override {
      const std::uint64_t blank = (std::uint64_t(1) << 31) + 5;
      const std::string_view tail = "v\n1\n2,3\n";
      std::size_t n = 0;
      while (n < most && at_ < blank) {
        const std::size_t k = std::size_t(std::min<std::uint64_t>(most - n, blank - at_));
        std::memset(to + n, '\n', k);
        n += k;
        at_ += k;
      }
      for (; n < most && at_ - blank < tail.size(); ++at_)
        to[n++] = tail[at_ - blank];
      return n;
    }

  private:
    std::uint64_t at_ = 0;
  } from;
  const hosts::layer::outcome<hosts::layer::matrix> read =
      hosts::zolhost::csv::read(from, "f.csv", {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.reason(),
            "f.csv: line 2147483656: 2 fields, line 2147483654 has 1 (fields separated by ',')");
}

// ------------------------------------------------------------ memory

// read_csv's own storage that cannot be had is an error of its statement:
// the session goes on with every name kept.
TEST(zolhostCsv, NoMemoryIsAnErrorOfTheStatement) {
  if (!allocations_fail_on_demand)
    GTEST_SKIP() << "operator new is the sanitizer's";
  const scratch_directory dir("memory");
  std::string text = "v\n";
  for (int k = 0; k < 300000; ++k)
    text += "1.5\n";
  const std::string file = dir.file("big.csv", text);
  run_result s;
  {
    const failing_allocations big(0, std::size_t(1) << 20);
    s = run({"-k", "-e", "a = 7;", "-e", "x = read_csv('" + file + "');", "-e",
             "y = read_csv('" + file + "', 'v');", "-e", "a"});
  }
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.out, "a: 1 x 1\n  7\n");
  EXPECT_NE(s.err.find("line 2, column 5: read_csv: " + file + ": "), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("line 3, column 5: read_csv: " + file + ": "), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("no memory for the values read"), std::string::npos) << s.err;
  EXPECT_EQ(s.err.find("out of memory"), std::string::npos) << s.err;
}

// Every allocation of a read made to fail in turn: each read ends in its
// values or in "no memory", never in an exception.
TEST(zolhostCsv, NoMemoryAtEveryAllocation) {
  if (!allocations_fail_on_demand)
    GTEST_SKIP() << "operator new is the sanitizer's";
  const std::string text = "a,b,c\n1,\"x\",3\n4,\"y\nz\",6\n7,w,9\n";
  std::vector<hosts::zolhost::csv::read_options> ways(4);
  ways[1].column = hosts::zolhost::csv::column_pick{"a", 0};
  ways[2].column = hosts::zolhost::csv::column_pick{"b", 0};
  ways[3].column = hosts::zolhost::csv::column_pick{"", 3};
  ways[3].every_record_through_libcsv = true;
  for (std::size_t w = 0; w < ways.size(); ++w) {
    const std::string want = read_memory(text, ways[w]);
    bool whole = false;
    for (long at = 1; at < 10000 && !whole; ++at) {
      SCOPED_TRACE("way " + std::to_string(w) + ", allocation " + std::to_string(at));
      memory_source from(text);
      std::optional<hosts::layer::outcome<hosts::layer::matrix>> read;
      {
        const failing_allocations one(at);
        ASSERT_NO_THROW(read.emplace(hosts::zolhost::csv::read(from, "f.csv", ways[w])));
        whole = failures == 0;
      }
      if (*read) {
        EXPECT_EQ(shown(*read), want);
      } else if (want.rfind("error: ", 0) != 0) {
        EXPECT_NE(read->reason().find("no memory"), std::string::npos) << read->reason();
      }
    }
    EXPECT_TRUE(whole);
  }
}

// ------------------------------------------------------------ write_csv

// The old file is replaced whole, beside its place; nothing else is left.
TEST(zolhostCsv, WriteReplacesTheFileWhole) {
  struct row {
    const char *name;
    const char *value;
    std::string written;
  };
  const row rows[] = {
      {"a line a row", "{1 2, 3 4}", "1,2\n3,4\n"},
      {"n x 0: a line of nothing a row", "ones(3, 0)", "\n\n\n"},
      {"n x 0 of the writer's chunk", "ones(1048576, 0)", std::string(1048576, '\n')},
      {"n x 0 a line past the writer's chunk", "ones(1048577, 0)", std::string(1048577, '\n')},
      {"and past the writer's chunks", "ones(3000000, 0)", std::string(3000000, '\n')},
      {"0 x k: nothing", "zeros(0, 3)", ""},
      {"0 x 0: nothing", "[]", ""},
  };
  const scratch_directory dir("replace");
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = dir.file("w.csv", "old\n");
    EXPECT_EQ(run({"-e", "write_csv(" + std::string(r.value) + ", '" + file + "')"}).err, "");
    EXPECT_EQ(dir.read("w.csv"), r.written);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"w.csv"});
  }
}

#if defined(_WIN32)

// A read-only file is refused; the null device is written directly.
TEST(zolhostCsv, WriteOnWindowsRefusesReadOnlyFilesAndWritesDevices) {
  const scratch_directory dir("windows");
  const std::string file = dir.file("ro.csv", "old\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  EXPECT_EQ(run({"-e", "write_csv({1}, '" + file + "')"}).err,
            "zolhost: line 1, column 1: write_csv: cannot write " + file + ": Permission denied\n");
  EXPECT_EQ(dir.read("ro.csv"), "old\n");
  std::filesystem::permissions(file, std::filesystem::perms::all);
  EXPECT_EQ(run({"-e", "write_csv({1}, 'NUL')"}).err, "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"ro.csv"});
}

#else

// A leftover of a write at the name a write once used (a link to another
// file, a folder) does not lead the next write astray.
TEST(zolhostCsv, WriteIgnoresWhatLiesAtOldTemporaryNames) {
  const scratch_directory dir("leftover");
  dir.file("other.txt", "other\n");
  std::filesystem::create_symlink("other.txt", dir.path / "t1.csv.zolhost-partial");
  std::filesystem::create_directory(dir.path / "t2.csv.zolhost-partial");
  const run_result s = run({"-k", "-e", "write_csv({42}, '" + dir.name("t1.csv") + "')", "-e",
                            "write_csv({43}, '" + dir.name("t2.csv") + "')"});
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(dir.read("other.txt"), "other\n");
  EXPECT_EQ(dir.read("t1.csv"), "42\n");
  EXPECT_EQ(dir.read("t2.csv"), "43\n");
}

// A link is written through to its target; a device or a FIFO is written
// directly; /dev/stdout is the standard output as it is.
TEST(zolhostCsv, WriteFollowsLinksAndWritesDevicesDirectly) {
  const scratch_directory dir("links");
  namespace fs = std::filesystem;
  dir.file("victim.csv", "old\n");
  fs::create_directory(dir.path / "sub");
  fs::create_symlink("victim.csv", dir.path / "link.csv");
  fs::create_symlink("../link.csv", dir.path / "sub" / "chain.csv"); // relative, two links
  fs::create_symlink("new.csv", dir.path / "dangling.csv");
  EXPECT_EQ(run({"-e", "write_csv((1:3)', '" + dir.name("sub/chain.csv") + "')"}).err, "");
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.csv"));
  EXPECT_TRUE(fs::is_symlink(dir.path / "sub" / "chain.csv"));
  EXPECT_EQ(dir.read("victim.csv"), "1\n2\n3\n");
  EXPECT_EQ(run({"-e", "write_csv({5}, '" + dir.name("dangling.csv") + "')"}).err, "");
  EXPECT_TRUE(fs::is_symlink(dir.path / "dangling.csv"));
  EXPECT_EQ(dir.read("new.csv"), "5\n");

  // a FIFO: read after the write, which fits in the pipe
  const std::string fifo = dir.name("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(run({"-e", "write_csv({1 2}, '" + fifo + "')"}).err, "");
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got - 1), 4);
  EXPECT_STREQ(got, "1,2\n");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // a character device (the null device), where one may be made
  const std::string device = dir.name("null");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_EQ(run({"-e", "write_csv((1:5)', '" + device + "')"}).err, "");
    EXPECT_TRUE(fs::is_character_file(device));
  }

  // /dev/stdout, a pipe and a file: written where standard output is, after
  // what was written there before
  for (const bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "standard output to a file" : "standard output to a pipe");
    int ends[2] = {-1, -1};
    if (to_file) {
      ends[0] = ::open(dir.name("stdout.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      ends[1] = ::dup(ends[0]);
      ASSERT_EQ(::write(ends[1], "before\n", 7), 7);
    } else {
      ASSERT_EQ(::pipe(ends), 0);
    }
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(ends[1], 1);
    const run_result s = run({"-e", "write_csv({7 8}, '/dev/stdout')"});
    ::dup2(saved, 1);
    ::close(saved);
    ::close(ends[1]);
    EXPECT_EQ(s.err, "");
    if (to_file) {
      EXPECT_EQ(dir.read("stdout.txt"), "before\n7,8\n");
    } else {
      char piped[64] = {};
      EXPECT_EQ(::read(ends[0], piped, sizeof piped - 1), 4);
      EXPECT_STREQ(piped, "7,8\n");
    }
    ::close(ends[0]);
  }
  EXPECT_TRUE(fs::is_symlink("/dev/stdout") || fs::is_character_file("/dev/stdout"));
}

// The new file has the old one's mode, owner and group; a new file the
// mode the umask leaves.
TEST(zolhostCsv, WriteKeepsModeOwnerAndGroup) {
  const scratch_directory dir("modes");
  for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755), mode_t(0604)}) {
    SCOPED_TRACE(std::to_string(mode));
    const std::string file = dir.file("m.csv", "old\n");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    EXPECT_EQ(run({"-e", "write_csv({1}, '" + file + "')"}).err, "");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(dir.read("m.csv"), "1\n");
  }
  const mode_t old_mask = ::umask(027);
  EXPECT_EQ(run({"-e", "write_csv({1}, '" + dir.name("fresh.csv") + "')"}).err, "");
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat(dir.name("fresh.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
  if (::geteuid() == 0) { // another user's file keeps its owner
    const std::string file = dir.file("theirs.csv", "old\n");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_EQ(run({"-e", "write_csv({2}, '" + file + "')"}).err, "");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_t(65534));
    EXPECT_EQ(st.st_gid, gid_t(65534));
    EXPECT_EQ(dir.read("theirs.csv"), "2\n");
  }
}

// Where a test puts what it runs as another user: a folder under /tmp
// that any user may enter, whatever TMPDIR is and wherever the checkout
// lies (under a folder that only its owner may enter, the other user could
// reach neither the build's module nor the test's files).
const std::filesystem::path reachable_by_all = "/tmp";

// Runs `statements` as a user that is not root (nobody, when this test
// runs as root), with a copy of the module where nobody reaches it; gives
// its standard error.
std::string as_a_user(const std::string &statements) {
  if (::geteuid() != 0)
    return run({"-e", statements}).err;
  const scratch_directory beside("module", reachable_by_all);
  const std::filesystem::path module =
      beside.path / std::filesystem::path(hosts::layer::default_module_path()).filename();
  std::filesystem::copy_file(hosts::layer::default_module_path(), module);
  if (::chmod(beside.path.c_str(), 0755) != 0 || ::chmod(module.c_str(), 0755) != 0)
    return "the module's copy cannot be made readable for all";
  int ends[2];
  if (::pipe(ends) != 0)
    return "no pipe";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(3);
    const std::string err = run({"--module", module.string(), "-e", statements}).err;
    const bool ok = ::write(ends[1], err.data(), err.size()) == ssize_t(err.size());
    ::_exit(ok ? 0 : 4);
  }
  ::close(ends[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;)
    err.append(buf, std::size_t(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0
             ? err
             : "the user's process ended with " + std::to_string(status);
}

// What the user may not write is refused, as the shell's `>` refuses it,
// and a file that cannot be replaced whole for its folder says so.
TEST(zolhostCsv, WriteRefusesWhatTheUserMayNotWrite) {
  const scratch_directory dir("refuse", reachable_by_all);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  const std::string read_only = dir.file("read_only.csv", "old\n");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(read_only.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(as_a_user("write_csv({1}, '" + read_only + "')"),
            "zolhost: line 1, column 1: write_csv: cannot write " + read_only +
                ": Permission denied\n");
  EXPECT_EQ(dir.read("read_only.csv"), "old\n");

  std::filesystem::create_directory(dir.path / "locked");
  const std::string writable = dir.file("locked/writable.csv", "old\n");
  ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir.path / "locked").c_str(), 0555), 0);
  EXPECT_EQ(as_a_user("write_csv({1}, '" + writable + "')"),
            "zolhost: line 1, column 1: write_csv: " + writable + ": the folder " +
                (dir.path / "locked").string() +
                " is not writable, so the file cannot be replaced whole there\n");
  EXPECT_EQ(as_a_user("write_csv({1}, '" + dir.name("locked/new.csv") + "')"),
            "zolhost: line 1, column 1: write_csv: cannot write " + dir.name("locked/new.csv") +
                ": Permission denied\n");
  ASSERT_EQ(::chmod((dir.path / "locked").c_str(), 0755), 0);
  EXPECT_EQ(dir.read("locked/writable.csv"), "old\n");
}

// A file of another user's, writable by all, in a sticky folder (as
// /tmp): the shell's '>' writes it in place, but there only a file's owner
// may replace it, and write_csv writes a file whole or not at all. It says
// so before it writes anything: the folder is left as it was, not even a
// new file made and removed in it. The user's own file there is written.
TEST(zolhostCsv, WriteSaysWhyAnotherUsersFileInAStickyFolderCannotBeReplaced) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "a file of another user's is made by root";
  const scratch_directory dir("sticky", reachable_by_all);
  ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
  const std::string theirs = dir.file("theirs.csv", "old\n"), mine = dir.file("mine.csv", "old\n");
  ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0); // root's, as the folder is
  ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
  const struct timespec long_ago[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path.c_str(), long_ago, 0), 0);
  EXPECT_EQ(as_a_user("write_csv({1}, '" + theirs + "')"),
            "zolhost: line 1, column 1: write_csv: cannot write " + theirs +
                ": it is root's, in the sticky folder " + dir.path.string() +
                ", where only a file's owner may replace it, and write_csv writes a file whole or "
                "not at all, never in place\n");
  EXPECT_EQ(dir.read("theirs.csv"), "old\n");
  struct stat folder;
  ASSERT_EQ(::stat(dir.path.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mtim.tv_sec, 1) << "a file was made in the folder";
  EXPECT_EQ(as_a_user("write_csv({1}, '" + mine + "')"), "");
  EXPECT_EQ(dir.read("mine.csv"), "1\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mine.csv", "theirs.csv"}));
}

// A folder the user may write but not read (a drop box) cannot be opened
// to be synced after the rename: the file is written all the same.
TEST(zolhostCsv, WriteInAFolderThatCannotBeReadIsWritten) {
  const scratch_directory dir("drop_box", reachable_by_all);
  std::filesystem::create_directory(dir.path / "box");
  ASSERT_EQ(::chmod((dir.path / "box").c_str(), 0333), 0);
  EXPECT_EQ(as_a_user("write_csv({1}, '" + dir.name("box/f.csv") + "')"), "");
  ASSERT_EQ(::chmod((dir.path / "box").c_str(), 0755), 0);
  EXPECT_EQ(dir.read("box/f.csv"), "1\n");
}

// SIGINT and SIGTERM while a file is written (a script's Ctrl-C, a kill)
// end zolhost as they would have, and remove the new file: the old one is
// left as it was, with nothing beside it. A handler of the program's own
// runs first: one that lets zolhost go on (its first Ctrl-C at a terminal)
// lets the write go on and finish; an ignored signal stays ignored. Once
// the write is done the handlers are as they were.
extern "C" void note_the_first_then_end(int signal) {
  static int seen = 0;
  if (++seen == 1)
    return;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

TEST(zolhostCsv, SignalsThatEndAWriteRemoveItsNewFile) {
  struct row {
    const char *name;
    int signal;
    void (*before)(int); // the program's own handler, SIG_DFL or SIG_IGN
    int times;           // the signal comes
    bool ends;           // zolhost, by the signal; else the write is done
  };
  const row rows[] = {
      {"SIGINT", SIGINT, SIG_DFL, 1, true},
      {"SIGTERM", SIGTERM, SIG_DFL, 1, true},
      {"a Ctrl-C that zolhost notes", SIGINT, note_the_first_then_end, 1, false},
      {"a second Ctrl-C", SIGINT, note_the_first_then_end, 2, true},
      {"an ignored SIGTERM", SIGTERM, SIG_IGN, 1, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const scratch_directory dir("signals");
    const std::string file = dir.file("w.csv", "old\n");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(r.signal, r.before);
      hosts::zolhost::file_output out;
      if (!out.open(file) || !out.write("new\n", 4))
        ::_exit(3);
      for (int k = 0; k < r.times; ++k)
        ::raise(r.signal);
      ::_exit(out.commit() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (r.ends) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.signal) << status;
      EXPECT_EQ(dir.read("w.csv"), "old\n");
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(dir.read("w.csv"), "new\n");
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"w.csv"});
  }
  struct sigaction interrupt_before {
  }, terminate_before{}, interrupt_after{}, terminate_after{};
  ::sigaction(SIGINT, nullptr, &interrupt_before);
  ::sigaction(SIGTERM, nullptr, &terminate_before);
  const scratch_directory dir("signals_after");
  EXPECT_EQ(run({"-e", "write_csv({1}, '" + dir.name("w.csv") + "')"}).status, 0);
  ::sigaction(SIGINT, nullptr, &interrupt_after);
  ::sigaction(SIGTERM, nullptr, &terminate_after);
  EXPECT_EQ(interrupt_after.sa_handler, interrupt_before.sa_handler);
  EXPECT_EQ(terminate_after.sa_handler, terminate_before.sa_handler);
}

#if defined(__linux__)
// The new file is on the disk before it takes the file's name, and the
// folder's entry after (a power cut leaves the old file or the new one,
// whole); a sync that fails leaves the old file, and nothing beside it. A
// device is written as it is, not synced.
TEST(zolhostCsv, WriteSyncsTheNewFileBeforeItTakesTheNameAndTheFolderAfter) {
  const scratch_directory dir("sync");
  const std::string file = dir.file("w.csv", "old\n");
  const std::string folder = std::filesystem::canonical(dir.path).string();
  std::vector<sync_seen> seen;
  replaced = std::filesystem::canonical(file).string();
  syncs_seen = &seen;
  const run_result written = run({"-e", "write_csv({1; 2}, '" + file + "')"});
  const run_result device = run({"-e", "write_csv({1}, '/dev/null')"});
  sync_error = EIO;
  const run_result failed = run({"-e", "write_csv({3}, '" + file + "')"});
  sync_error = 0;
  syncs_seen = nullptr;
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(device.status, 0) << device.err;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].name.starts_with(replaced + ".zolhost-partial-")) << seen[0].name;
  EXPECT_EQ(seen[0].replaced_held, "old\n") << "synced before the rename";
  EXPECT_EQ(seen[1].name, folder);
  EXPECT_EQ(seen[1].replaced_held, "1\n2\n") << "the folder synced after the rename";
  EXPECT_TRUE(seen[2].name.starts_with(replaced + ".zolhost-partial-")) << seen[2].name;
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "zolhost: line 1, column 1: write_csv: cannot write " + file +
                            ": Input/output error\n");
  EXPECT_EQ(dir.read("w.csv"), "1\n2\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"w.csv"});
}
#endif

// A write that fails partway (the file size limit reached) leaves the old
// file whole and no new file beside it.
TEST(zolhostCsv, WriteThatFailsPartwayLeavesTheOldFile) {
  const scratch_directory dir("partway");
  const std::string old = "the old contents\n";
  const std::string file = dir.file("w.csv", old);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN); // a failed write, not a signal
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const run_result s = run({"-e", "write_csv((1:100000)', '" + file + "')"});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err,
            "zolhost: line 1, column 1: write_csv: cannot write " + file + ": File too large\n");
  EXPECT_EQ(dir.read("w.csv"), old);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"w.csv"});
}

#endif

} // namespace
