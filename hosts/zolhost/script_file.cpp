/*
 * Gathers a script's bytes into one string, block by block, and gives either the text or a reason
 * without the file's name. The prompt's reader shares the mark-dropping function for its first
 * line.
 */
#include "hosts/zolhost/script_file.hpp"
#include "hosts/zolhost/line_input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace hosts::zolhost {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

} // namespace

void skip_byte_order_mark(std::string &text) {
  if (std::string_view(text).starts_with(byte_order_mark))
    text.erase(0, byte_order_mark.size());
}

layer::outcome<std::string> read_script(const std::string &path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return layer::failure{"it is a directory"};
  // A missing path is not a directory to the check above, so it comes here and errno gives the
  // reason.
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return layer::failure{std::strerror(errno)};
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // The offset counts the blocks already kept: byte 10 of the second full block is reported as
    // 65536 + 10 = 65546.
    if (const void *nul = std::memchr(buf, 0, n); nul != nullptr) {
      std::fclose(f);
      return layer::failure{
          "a NUL byte at offset " +
          std::to_string(text.size() + std::size_t(static_cast<const char *>(nul) - buf)) +
          ": it is not text"};
    }
    // Tested before the append, so text stays within the limit; a byte-order mark still counts
    // here.
    if (text.size() + n > max_statement_bytes) {
      std::fclose(f);
      return layer::failure{"it is longer than " + std::to_string(max_statement_bytes) + " bytes"};
    }
    text.append(buf, n);
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(f);
  if (failed)
    return layer::failure{std::strerror(error)};
  skip_byte_order_mark(text);
  return text;
}

} // namespace hosts::zolhost
