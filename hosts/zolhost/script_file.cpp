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

bool read_script(const std::string &path, std::string &text, std::string &why) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    why = "it is a directory";
    return false;
  }
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (const void *nul = std::memchr(buf, 0, n); nul != nullptr) {
      std::fclose(f);
      why = "a NUL byte at offset " +
            std::to_string(text.size() + std::size_t(static_cast<const char *>(nul) - buf)) +
            ": it is not text";
      return false;
    }
    if (text.size() + n > max_statement_bytes) {
      std::fclose(f);
      why = "it is longer than " + std::to_string(max_statement_bytes) + " bytes";
      return false;
    }
    text.append(buf, n);
  }
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) {
    why = std::strerror(error);
    return false;
  }
  skip_byte_order_mark(text);
  return true;
}

} // namespace hosts::zolhost
