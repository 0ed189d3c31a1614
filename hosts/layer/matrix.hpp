// Matrix argument records as a host builds them: the record's bytes laid out
// as the module reads them (hosts/layer/abi.hpp), and the element storage it
// points to. A matrix is cheap to copy: a copy has its own record and shares
// the element storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "hosts/layer/abi.hpp"

namespace hosts::layer {

class matrix {
public:
  // Element storage with guard pages on both sides, so that a read or write
  // past either end faults at once (the checking host's arguments). The
  // elements end exactly where the guard page after them begins.
  static matrix numeric(std::int32_t rows, std::int32_t cols, std::span<const double> values);
  static matrix numeric_bits(std::int32_t rows, std::int32_t cols,
                             std::span<const std::uint64_t> bits);
  // Character matrix of `width`-byte elements given back to back (row-major).
  static matrix character(std::int32_t rows, std::int32_t cols, std::int32_t width,
                          std::string_view bytes);
  // A record with dimensions only and null element storage, for size tests.
  static matrix fake(unsigned char type_code, std::int32_t rows, std::int32_t cols,
                     std::int32_t width = 8);
  // A record over storage the caller provides; `owner` keeps it alive (the
  // lean path: a result handed on as an argument without a copy).
  static matrix over(unsigned char type_code, std::int32_t rows, std::int32_t cols,
                     std::int32_t width, std::shared_ptr<const void> owner, const void *data);

  void *record() { return record_; }
  const void *record() const { return record_; }
  unsigned char type_code() const;
  std::int32_t rows() const;
  std::int32_t cols() const;
  std::int32_t width() const;
  const unsigned char *data() const;
  void set_type_code(unsigned char code);

private:
  matrix(unsigned char type, std::int32_t rows, std::int32_t cols, std::int32_t width,
         std::shared_ptr<const void> owner, const void *data);
  // A numeric matrix of `count` 8-byte values, checked against its shape.
  static matrix numeric_bytes(std::int32_t rows, std::int32_t cols, std::size_t count,
                              const void *values);
  static matrix guarded_copy(unsigned char type, std::int32_t rows, std::int32_t cols,
                             std::int32_t width, const void *bytes, std::size_t size);
  alignas(8) unsigned char record_[abi::arg_size];
  std::shared_ptr<const void> owner_;
};

} // namespace hosts::layer
