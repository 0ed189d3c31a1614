#include "hosts/layer/matrix.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"

#include <cstring>
#include <new>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hosts::layer {

namespace {

std::size_t page_size() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return std::size_t(sysconf(_SC_PAGESIZE));
#endif
}

// `size` bytes between two inaccessible pages, ending at the second one.
struct guarded_region {
  unsigned char *base;
  std::size_t total;
  unsigned char *data;
};

guarded_region map_guarded(std::size_t size) {
  const std::size_t page = page_size();
  const std::size_t body = (size + page - 1) / page * page;
  const std::size_t total = body + 2 * page;
#if defined(_WIN32)
  auto *base = static_cast<unsigned char *>(
      VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (base == nullptr)
    throw std::bad_alloc();
  DWORD old;
  VirtualProtect(base, page, PAGE_NOACCESS, &old);
  VirtualProtect(base + page + body, page, PAGE_NOACCESS, &old);
#else
  void *m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED)
    throw std::bad_alloc();
  auto *base = static_cast<unsigned char *>(m);
  mprotect(base, page, PROT_NONE);
  mprotect(base + page + body, page, PROT_NONE);
#endif
  return {base, total, base + page + body - size};
}

void unmap_guarded(const guarded_region &r) {
#if defined(_WIN32)
  VirtualFree(r.base, 0, MEM_RELEASE);
#else
  munmap(r.base, r.total);
#endif
}

} // namespace

matrix::matrix(unsigned char type, std::int32_t rows, std::int32_t cols, std::int32_t width,
               std::shared_ptr<const void> owner, const void *data)
    : owner_(std::move(owner)) {
  std::memset(record_, 0x3C, sizeof record_); // the host's own bytes: not zero
  abi::write(record_, abi::arg_type_code, type);
  abi::write(record_, abi::arg_elem_width, width);
  abi::write(record_, abi::arg_nrow, rows);
  abi::write(record_, abi::arg_ncol, cols);
  abi::write(record_, abi::arg_data, data);
}

matrix matrix::guarded_copy(unsigned char type, std::int32_t rows, std::int32_t cols,
                            std::int32_t width, const void *bytes, std::size_t size) {
  const guarded_region r = map_guarded(size);
  if (size > 0)
    std::memcpy(r.data, bytes, size); // as bytes: no x87 trip
  std::shared_ptr<const void> owner(r.data, [r](const void *) { unmap_guarded(r); });
  return matrix(type, rows, cols, width, std::move(owner), r.data);
}

matrix matrix::numeric(std::int32_t rows, std::int32_t cols, std::span<const double> values) {
  return numeric_bytes(rows, cols, values.size(), values.data());
}

matrix matrix::numeric_bits(std::int32_t rows, std::int32_t cols,
                            std::span<const std::uint64_t> bits) {
  return numeric_bytes(rows, cols, bits.size(), bits.data());
}

matrix matrix::numeric_bytes(std::int32_t rows, std::int32_t cols, std::size_t count,
                             const void *values) {
  if (count != std::size_t(rows) * std::size_t(cols))
    throw std::invalid_argument("numeric matrix: wrong number of values");
  return guarded_copy(numeric_code, rows, cols, 8, values, count * 8);
}

matrix matrix::character(std::int32_t rows, std::int32_t cols, std::int32_t width,
                         std::string_view bytes) {
  if (bytes.size() != std::size_t(rows) * std::size_t(cols) * std::size_t(width))
    throw std::invalid_argument("character matrix: wrong number of bytes");
  return guarded_copy(character_code, rows, cols, width, bytes.data(), bytes.size());
}

matrix matrix::fake(unsigned char type_code, std::int32_t rows, std::int32_t cols,
                    std::int32_t width) {
  return matrix(type_code, rows, cols, width, nullptr, nullptr);
}

matrix matrix::over(unsigned char type_code, std::int32_t rows, std::int32_t cols,
                    std::int32_t width, std::shared_ptr<const void> owner, const void *data) {
  return matrix(type_code, rows, cols, width, std::move(owner), data);
}

unsigned char matrix::type_code() const { return record_[abi::arg_type_code]; }
std::int32_t matrix::rows() const { return abi::read<std::int32_t>(record_, abi::arg_nrow); }
std::int32_t matrix::cols() const { return abi::read<std::int32_t>(record_, abi::arg_ncol); }
std::int32_t matrix::width() const { return abi::read<std::int32_t>(record_, abi::arg_elem_width); }
const unsigned char *matrix::data() const {
  return abi::read<const unsigned char *>(record_, abi::arg_data);
}
void matrix::set_type_code(unsigned char code) { record_[abi::arg_type_code] = code; }

} // namespace hosts::layer
