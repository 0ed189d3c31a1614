#include "hosts/python/arguments.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/python/unlocked_interpreter.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::python {

namespace {

using layer::character_code;
using layer::most_per_dimension;
using layer::numeric_code;
constexpr int in_place = int(py::array::c_style) | int(py::detail::npy_api::NPY_ARRAY_ALIGNED_);
// Integers of at most this magnitude are doubles exactly.
constexpr std::uint64_t exact_in_double = std::uint64_t(1) << 53;

// numpy's functions, looked up once and kept for the life of the process.
const py::object &numpy() {
  static const auto *module = new py::object(py::module_::import("numpy"));
  return *module;
}

// A type of numpy's, kept for the life of the process.
PyTypeObject *numpy_type(const char *name) {
  PyObject *type = py::object(numpy().attr(name)).release().ptr();
  if (!PyType_Check(type))
    throw std::logic_error(std::string("numpy.") + name + " is not a type");
  return reinterpret_cast<PyTypeObject *>(type);
}

py::array as_array(py::object converted) {
  return py::reinterpret_steal<py::array>(converted.release());
}

bool native_order(const py::dtype &d) {
  const char order = d.byteorder();
  if (order == '=' || order == '|')
    return true;
  return (order == '<') == (std::endian::native == std::endian::little);
}

// The mask of missing values as one bool a value, in C order, or none.
std::optional<py::array> flat_mask(py::handle mask, py::ssize_t count, const std::string &name) {
  if (mask.is_none())
    return std::nullopt;
  py::array m =
      as_array(numpy().attr("ascontiguousarray")(mask, py::dtype::of<bool>()).attr("reshape")(-1));
  if (m.size() != count)
    throw py::value_error(name + ": its mask has " + std::to_string(m.size()) + " values, not " +
                          std::to_string(count));
  const auto *flags = static_cast<const bool *>(m.data());
  if (std::none_of(flags, flags + count, [](bool b) { return b; }))
    return std::nullopt;
  return m;
}

const bool *mask_data(const std::optional<py::array> &mask) {
  return mask ? static_cast<const bool *>(mask->data()) : nullptr;
}

// ------------------------------------------------------------- numbers

// float64 values: the given array where it lies, else converted once, with
// NaN where a value is missing.
const void *doubles(argument &arg, const std::optional<py::array> &mask) {
  const py::dtype type = arg.given.dtype();
  if (!mask && type.kind() == 'f' && type.itemsize() == 8 && native_order(type) &&
      (arg.given.flags() & in_place) == in_place)
    return arg.given.data();
  py::array converted =
      as_array(numpy().attr("array")(arg.given, py::dtype::of<double>(), py::arg("order") = "C",
                                     py::arg("copy") = mask.has_value()));
  if (mask) {
    auto *values = static_cast<double *>(converted.mutable_data());
    const bool *missing = mask_data(mask);
    for (py::ssize_t i = 0; i < converted.size(); ++i)
      if (missing[i])
        values[i] = std::numeric_limits<double>::quiet_NaN();
  }
  arg.held = converted;
  return converted.data();
}

// The order-preserving key of an 8-byte integer: unsigned values as they
// are, signed ones with the sign bit flipped.
template <class Int> std::uint64_t order_key(Int v) {
  if constexpr (std::is_signed_v<Int>)
    return std::uint64_t(v) ^ (std::uint64_t(1) << 63);
  else
    return std::uint64_t(v);
}

template <class Int> bool exact(Int v) {
  if constexpr (std::is_signed_v<Int>)
    return v >= -std::int64_t(exact_in_double) && v <= std::int64_t(exact_in_double);
  else
    return v <= exact_in_double;
}

// 8-byte integers of a factor: doubles when every value is one exactly,
// else the keys of the values, big-endian, as 8-byte character values (a
// leading byte for missing values).
template <class Int>
const void *factor_integers(argument &arg, const std::optional<py::array> &mask,
                            std::int32_t &width, unsigned char &code) {
  const py::array source = contiguous(arg.given);
  const auto *values = static_cast<const Int *>(source.data());
  const auto count = std::size_t(source.size());
  if (std::all_of(values, values + count, [](Int v) { return exact(v); }))
    return doubles(arg, mask);
  const bool *missing = mask_data(mask);
  const std::size_t lead = missing != nullptr ? 1 : 0;
  width = std::int32_t(8 + lead);
  arg.bytes = std::make_unique<unsigned char[]>(count * std::size_t(width) + 1);
  unsigned char *out = arg.bytes.get();
  for (std::size_t i = 0; i < count; ++i, out += width) {
    const bool absent = missing != nullptr && missing[i];
    if (lead)
      out[0] = absent ? 0 : 1;
    const std::uint64_t key = absent ? 0 : order_key(values[i]);
    for (std::size_t b = 0; b < 8; ++b)
      out[lead + b] = static_cast<unsigned char>(key >> (56 - 8 * b));
  }
  code = character_code;
  arg.held = source;
  return arg.bytes.get();
}

// ---------------------------------------------------------------- text

std::size_t utf8_size(std::uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The UTF-8 of a code point, each byte one more than its value; false for a
// code point that has none (a lone surrogate, or past U+10FFFF).
bool put_shifted_utf8(std::uint32_t c, unsigned char *&out) {
  const auto put = [&out](std::uint32_t byte) { *out++ = static_cast<unsigned char>(byte + 1); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c < 0xE000)
      return false;
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    return false;
  }
  return true;
}

// One str value: `length` code units of one width.
struct text_value {
  const void *units;
  std::size_t length;
  int unit_size; // 1, 2 or 4 bytes
  std::uint32_t at(std::size_t k) const {
    switch (unit_size) {
    case 1:
      return static_cast<const std::uint8_t *>(units)[k];
    case 2:
      return static_cast<const std::uint16_t *>(units)[k];
    default:
      return static_cast<const std::uint32_t *>(units)[k];
    }
  }
  std::size_t encoded_size() const {
    if (unit_size == 1) {
      std::size_t n = length;
      for (std::size_t k = 0; k < length; ++k)
        n += at(k) >= 0x80;
      return n;
    }
    std::size_t n = 0;
    for (std::size_t k = 0; k < length; ++k)
      n += utf8_size(at(k));
    return n;
  }
};

// Character values of `values` (none where a value is missing), `width`
// bytes each with a leading byte when some are missing; the bytes of each
// value come from `put`.
template <class Put>
std::unique_ptr<unsigned char[]> character_values(std::size_t count, std::size_t widest,
                                                  const bool *missing, const std::string &name,
                                                  std::int32_t &width, Put put) {
  const std::size_t lead = missing != nullptr ? 1 : 0;
  const std::size_t w = std::max<std::size_t>(widest, 1) + lead;
  if (w > std::size_t(most_per_dimension) ||
      (count > 0 && w > std::numeric_limits<std::size_t>::max() / count))
    throw py::value_error(name + ": its values are too long");
  auto out = std::make_unique<unsigned char[]>(count * w + 1); // zeros
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char *value = out.get() + i * w;
    if (lead)
      value[0] = missing[i] ? 0 : 1;
    if (missing == nullptr || !missing[i])
      put(i, value + lead);
  }
  width = std::int32_t(w);
  return out;
}

[[noreturn]] void cannot_encode(const std::string &name, std::size_t i, std::uint32_t c) {
  throw py::value_error(name + ": value " + std::to_string(i) + " holds code point " +
                        std::to_string(c) + ", which UTF-8 cannot encode");
}

void put_text(const text_value &v, unsigned char *out, const std::string &name, std::size_t i) {
  for (std::size_t k = 0; k < v.length; ++k)
    if (!put_shifted_utf8(v.at(k), out))
      cannot_encode(name, i, v.at(k));
}

// A str array's values; numpy's trailing NULs are no part of a value.
const void *str_array(argument &arg, const std::optional<py::array> &mask, std::int32_t &width,
                      const std::string &name) {
  const py::array source = contiguous(arg.given);
  const auto *units = static_cast<const std::uint32_t *>(source.data());
  const auto count = std::size_t(source.size());
  const std::size_t per_value = std::size_t(source.dtype().itemsize()) / 4;
  const auto value = [&](std::size_t i) {
    const std::uint32_t *v = units + i * per_value;
    std::size_t len = per_value;
    while (len > 0 && v[len - 1] == 0)
      --len;
    return text_value{v, len, 4};
  };
  const bool *missing = mask_data(mask);
  std::size_t widest = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (missing == nullptr || !missing[i])
      widest = std::max(widest, value(i).encoded_size());
  arg.bytes =
      character_values(count, widest, missing, name, width, [&](std::size_t i, unsigned char *out) {
        put_text(value(i), out, name, i);
      });
  return arg.bytes.get();
}

text_value str_units(PyObject *s) {
  return {PyUnicode_DATA(s), std::size_t(PyUnicode_GET_LENGTH(s)), int(PyUnicode_KIND(s))};
}

// An object array of str (or of bytes), missing values where the mask says.
const void *object_text(argument &arg, const std::optional<py::array> &mask, std::int32_t &width,
                        const std::string &name) {
  const py::array source = contiguous(arg.given);
  auto *const *items = static_cast<PyObject *const *>(source.data());
  const auto count = std::size_t(source.size());
  const bool *missing = mask_data(mask);
  bool str = true, bytes = true;
  std::size_t widest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (missing != nullptr && missing[i])
      continue;
    PyObject *o = items[i];
    if (str && PyUnicode_Check(o)) {
      bytes = false;
      widest = std::max(widest, str_units(o).encoded_size());
    } else if (bytes && PyBytes_Check(o)) {
      str = false;
      widest = std::max(widest, std::size_t(PyBytes_GET_SIZE(o)));
    } else {
      throw py::type_error(objects_refused(name, std::string(py::str(object_kind(source)[2])),
                                           catalog::argument_use::factor));
    }
  }
  arg.held = source;
  arg.bytes =
      character_values(count, widest, missing, name, width, [&](std::size_t i, unsigned char *out) {
        PyObject *o = items[i];
        if (str)
          put_text(str_units(o), out, name, i);
        else
          std::memcpy(out, PyBytes_AS_STRING(o), std::size_t(PyBytes_GET_SIZE(o)));
      });
  return arg.bytes.get();
}

// A missing value among objects: None, float NaN, pandas' NA and NaT (by
// the name of the value's own type: no code of the value runs).
bool missing_object(PyObject *o) {
  if (o == Py_None)
    return true;
  if (PyFloat_Check(o))
    return std::isnan(PyFloat_AS_DOUBLE(o));
  const std::string_view type_name = Py_TYPE(o)->tp_name;
  return type_name.ends_with("NAType") || type_name.ends_with("NaTType");
}

// The distinct values of an object array of text, each with its first row:
// a table keyed by the value's hash, whose entries are the first object met
// of each value. A row holding that very object (as shared cells do) is
// found without reading the value; another object is compared by its text.
class distinct_text {
public:
  static constexpr std::int32_t missing_value = -1;

  // The number of row i's value among the distinct ones, or -2 where it is
  // neither text of the kind seen so far nor missing.
  std::int32_t number(PyObject *o, std::size_t i) {
    std::uint64_t hash;
    bool str;
    PyTypeObject *type = Py_TYPE(o);
    if (type == &PyUnicode_Type || type == &PyBytes_Type) {
      str = type == &PyUnicode_Type;
      hash = std::uint64_t(PyObject_Hash(o)); // exact types: cached, runs no value's code
    } else if (PyUnicode_Check(o) || PyBytes_Check(o)) {
      // A subclass may hash as it likes: its own object is its key. An equal
      // value under another key is one level all the same, once ranked.
      str = PyUnicode_Check(o);
      hash = std::uint64_t(reinterpret_cast<std::uintptr_t>(o)) * 0x9E3779B97F4A7C15u;
    } else if (missing_object(o)) {
      return missing_value;
    } else {
      return -2;
    }
    if (kind_ == 0)
      kind_ = str ? 1 : 2;
    else if (kind_ != (str ? 1 : 2))
      return -2;
    for (std::size_t s = slot_of(hash);; s = (s + 1) & mask_) {
      entry &e = slots_[s];
      if (e.object == nullptr) {
        e = {o, hash, std::int32_t(objects_.size())};
        objects_.push_back(o);
        first_.push_back(std::int32_t(i));
        if (2 * objects_.size() > slots_.size())
          grow();
        return std::int32_t(objects_.size() - 1);
      }
      if (e.object == o || (e.hash == hash && same_text(e.object, o)))
        return e.value;
    }
  }

  bool str() const { return kind_ != 2; }
  const std::vector<PyObject *> &objects() const { return objects_; }
  const std::vector<std::int32_t> &first() const { return first_; }

private:
  struct entry {
    PyObject *object = nullptr; // null: free
    std::uint64_t hash = 0;
    std::int32_t value = 0;
  };

  std::size_t slot_of(std::uint64_t hash) const {
    return std::size_t((hash * 0x9E3779B97F4A7C15u) >> (64 - bits_));
  }

  static bool same_text(PyObject *a, PyObject *b) {
    if (PyUnicode_Check(a)) {
      const text_value x = str_units(a), y = str_units(b);
      return x.unit_size == y.unit_size && x.length == y.length &&
             std::memcmp(x.units, y.units, x.length * std::size_t(x.unit_size)) == 0;
    }
    return PyBytes_GET_SIZE(a) == PyBytes_GET_SIZE(b) &&
           std::memcmp(PyBytes_AS_STRING(a), PyBytes_AS_STRING(b),
                       std::size_t(PyBytes_GET_SIZE(a))) == 0;
  }

  void grow() {
    std::vector<entry> old(slots_.size() * 2);
    old.swap(slots_);
    ++bits_;
    mask_ = slots_.size() - 1;
    for (const entry &e : old) {
      if (e.object == nullptr)
        continue;
      std::size_t s = slot_of(e.hash);
      while (slots_[s].object != nullptr)
        s = (s + 1) & mask_;
      slots_[s] = e;
    }
  }

  int bits_ = 6;
  std::vector<entry> slots_ = std::vector<entry>(std::size_t(1) << 6);
  std::size_t mask_ = slots_.size() - 1;
  std::vector<PyObject *> objects_; // by number: the first object of each value
  std::vector<std::int32_t> first_; // by number: its first row
  int kind_ = 0;                    // 0 none yet, 1 str, 2 bytes
};

// The levels of a C-contiguous object array of text (object_text_levels),
// the rows `missing` says missing. The caller holds the array, and no
// Python code runs while its items are read.
std::optional<text_levels> text_levels_in(const py::array &source, const bool *missing,
                                          const std::string &name) {
  auto *const *items = static_cast<PyObject *const *>(source.data());
  const auto count = std::size_t(source.size());

  distinct_text found;
  std::vector<std::int32_t> rows(count); // each row's number among the distinct values
  std::int32_t missing_first = -1;       // the first missing row
  // The objects met last, by their address: a shared cell is found here
  // without a look at the object itself.
  struct recent {
    PyObject *object = nullptr;
    std::int32_t number = 0;
  };
  std::array<recent, 256> met{};
  for (std::size_t i = 0; i < count; ++i) {
    PyObject *o = items[i];
    std::int32_t number;
    recent &seen = met[(reinterpret_cast<std::uintptr_t>(o) >> 4) & 255];
    if (missing != nullptr && missing[i]) {
      number = distinct_text::missing_value;
    } else if (seen.object == o) {
      number = seen.number;
    } else {
      if ((number = found.number(o, i)) == -2)
        return std::nullopt;
      seen = {o, number};
    }
    if (number == distinct_text::missing_value && missing_first < 0)
      missing_first = std::int32_t(i);
    rows[i] = number;
  }

  // The distinct values as the module's character values (a missing value
  // first among them, where there is one), as read_values encodes them.
  const bool any_missing = missing_first >= 0;
  const std::vector<PyObject *> &distinct = found.objects();
  const std::size_t values = distinct.size() + (any_missing ? 1 : 0);
  const std::size_t lead = any_missing ? 1 : 0;
  const std::unique_ptr<bool[]> absent(new bool[values + 1]()); // only the first can be
  std::vector<std::int32_t> first_row(values);
  if (any_missing) {
    absent[0] = true;
    first_row[0] = missing_first;
  }
  std::size_t widest = 0;
  for (std::size_t d = 0; d < distinct.size(); ++d) {
    first_row[d + lead] = found.first()[d];
    widest = std::max(widest, found.str() ? str_units(distinct[d]).encoded_size()
                                          : std::size_t(PyBytes_GET_SIZE(distinct[d])));
  }
  std::int32_t width = 0;
  const std::unique_ptr<unsigned char[]> encoded =
      character_values(values, widest, any_missing ? absent.get() : nullptr, name, width,
                       [&](std::size_t d, unsigned char *out) {
                         PyObject *o = distinct[d - lead];
                         if (found.str())
                           put_text(str_units(o), out, name, std::size_t(first_row[d]));
                         else
                           std::memcpy(out, PyBytes_AS_STRING(o), std::size_t(PyBytes_GET_SIZE(o)));
                       });

  text_levels out;
  out.missing = any_missing;
  unlocked_interpreter unlocked;
  const layer::column_levels ranked = layer::character_levels(
      {encoded.get(), values * std::size_t(width)}, std::int32_t(values), width);
  // Each row's rank, and each level's first row: the first row of its first
  // distinct value, as the values are numbered in the order of their rows.
  for (std::int32_t &r : rows)
    r = ranked.codes[std::size_t(r + std::int32_t(lead))];
  out.levels.first.resize(ranked.first.size());
  for (std::size_t level = 0; level < ranked.first.size(); ++level)
    out.levels.first[level] = first_row[std::size_t(ranked.first[level])];
  out.levels.codes = std::move(rows);
  return out;
}

// An object array of text as a factor: its levels (text_levels_in), and
// each row's rank as a number, which the module sorts as it would sort the
// values.
const void *object_ranks(argument &arg, const std::optional<py::array> &mask,
                         const std::string &name) {
  const py::array source = contiguous(arg.given);
  std::optional<text_levels> text = text_levels_in(source, mask_data(mask), name);
  if (!text)
    throw py::type_error(objects_refused(name, std::string(py::str(object_kind(source)[2])),
                                         catalog::argument_use::factor));
  const std::vector<std::int32_t> &codes = text->levels.codes;
  py::array_t<double> numbers(py::ssize_t(codes.size()));
  std::copy(codes.begin(), codes.end(), numbers.mutable_data());
  arg.held = numbers;
  return numbers.data();
}

// A bytes array's values where they lie; with missing values, a copy with
// the leading byte.
const void *bytes_array(argument &arg, const std::optional<py::array> &mask, std::int32_t &width,
                        const std::string &name) {
  py::array source = arg.given;
  if ((source.flags() & in_place) != in_place)
    source = as_array(numpy().attr("ascontiguousarray")(source));
  arg.held = source;
  const auto item = std::size_t(source.dtype().itemsize());
  const auto count = std::size_t(source.size());
  const auto *data = static_cast<const unsigned char *>(source.data());
  if (!mask && item > 0) {
    width = std::int32_t(item);
    return data;
  }
  // numpy's empty bytes (S0): values of one blank, as the host stores them
  const unsigned char blank = ' ';
  arg.bytes = character_values(count, std::max<std::size_t>(item, 1), mask_data(mask), name, width,
                               [&](std::size_t i, unsigned char *out) {
                                 if (item == 0)
                                   *out = blank;
                                 else
                                   std::memcpy(out, data + i * item, item);
                               });
  return arg.bytes.get();
}

// What the package takes, in its refusals.
std::string_view takes(catalog::argument_use use) {
  return use == catalog::argument_use::factor
             ? "numbers (bool, integers, floats), str, bytes or categoricals, in numpy arrays, "
               "lists or pandas columns (nullable dtypes too)"
             : "real numbers (bool, integers, floats), in numpy arrays, lists or pandas "
               "columns (nullable dtypes too)";
}

// What a pass over a categorical's codes found: the lowest and the highest
// code, and how many categories' keys follow the codes'.
constexpr std::size_t all_categories_follow = 256;
struct codes_read {
  std::int64_t lowest = 0, highest = -1;
  std::size_t appended = 0;
};

// A categorical's codes as character values of Width bytes (see
// codes_argument), then the key of each category that no code names.
template <std::size_t Width, class Code>
codes_read codes_then_categories(const Code *__restrict codes, std::size_t n,
                                 std::size_t categories, unsigned char *__restrict out) {
  const auto put = [](std::uint64_t key, unsigned char *__restrict value) {
    for (std::size_t b = 0; b < Width; ++b)
      value[b] = static_cast<unsigned char>(key >> (8 * (Width - 1 - b)));
  };
  Code low = 0, high = -1;
  for (std::size_t i = 0; i < n; ++i) { // apart from the marks below, so that it vectorizes
    low = std::min(low, codes[i]);
    high = std::max(high, codes[i]);
    put(std::uint64_t(std::int64_t(codes[i]) + 1), out + i * Width);
  }
  codes_read read{low, high, 0};
  // Few categories follow the codes all (their rows cost the result little);
  // of many, only those that no code names, found in a pass of their own.
  const bool every = categories <= all_categories_follow;
  std::vector<unsigned char> named(every ? 0 : categories, 0);
  for (std::size_t i = 0; i < n && !every; ++i)
    if (codes[i] >= 0 && std::uint64_t(codes[i]) < categories)
      named[std::size_t(codes[i])] = 1;
  for (std::size_t c = 0; c < categories; ++c)
    if (every || !named[c])
      put(c + 1, out + (n + read.appended++) * Width);
  return read;
}

template <class Code>
codes_read codes_as_keys(const void *codes, std::size_t n, std::size_t categories,
                         std::size_t width, unsigned char *out) {
  const auto *c = static_cast<const Code *>(codes);
  switch (width) {
  case 1:
    return codes_then_categories<1>(c, n, categories, out);
  case 2:
    return codes_then_categories<2>(c, n, categories, out);
  case 4:
    return codes_then_categories<4>(c, n, categories, out);
  default:
    return codes_then_categories<8>(c, n, categories, out);
  }
}

} // namespace

std::string dtype_refused(const std::string &name, std::string_view dtype,
                          catalog::argument_use use) {
  return name + " has dtype " + std::string(dtype) + ": the package takes " +
         std::string(takes(use));
}

std::string objects_refused(const std::string &name, std::string_view types,
                            catalog::argument_use use) {
  return name + " holds objects of types " + std::string(types) +
         (use == catalog::argument_use::factor ? ", not all str or all bytes, nor all numbers"
                                               : "") +
         ": the package takes " + std::string(takes(use));
}

py::array contiguous(const py::array &a) {
  const py::dtype type = a.dtype();
  if ((a.flags() & in_place) == in_place && native_order(type))
    return a;
  const py::object native = native_order(type) ? py::object(type) : type.attr("newbyteorder")("=");
  return as_array(numpy().attr("ascontiguousarray")(a, native));
}

matrix_shape shape_of(std::span<const py::ssize_t> dims, catalog::vector_as lone) {
  matrix_shape shape;
  shape.ndim = int(dims.size());
  if (shape.ndim == 2) {
    shape.rows = dims[0];
    shape.cols = dims[1];
  } else if (shape.ndim == 1) {
    (lone == catalog::vector_as::column ? shape.rows : shape.cols) = dims[0];
  }
  return shape;
}

std::string shape_fault(const matrix_shape &shape, const std::string &name) {
  if (fits(shape))
    return {};
  if (shape.ndim > 2)
    return name + " has " + std::to_string(shape.ndim) + " dimensions; a matrix has at most 2";
  return name + " is " + std::to_string(shape.rows) + " x " + std::to_string(shape.cols) +
         ", more than " + std::to_string(most_per_dimension) + " in a dimension";
}

argument array_argument(py::handle value, catalog::vector_as lone) {
  argument arg;
  arg.given = py::isinstance<py::array>(value)
                  ? py::reinterpret_borrow<py::array>(value)
                  : as_array(numpy().attr("asarray")(py::reinterpret_borrow<py::object>(value)));
  arg.shape = shape_of({arg.given.shape(), std::size_t(arg.given.ndim())}, lone);
  return arg;
}

void read_values(argument &arg, py::handle mask, catalog::argument_use use,
                 const std::string &name) {
  const py::ssize_t rows = arg.shape.rows, cols = arg.shape.cols;
  const py::dtype type = arg.given.dtype();
  const char kind = type.kind();
  const bool factor = use == catalog::argument_use::factor;
  // An object array of text is a factor's ranks (numbers), else characters.
  const bool text = kind == 'S' || kind == 'U' || (kind == 'O' && !factor);
  unsigned char code = text ? character_code : numeric_code;
  std::int32_t width = 8;
  const void *data = nullptr;
  const std::optional<py::array> missing = flat_mask(mask, rows * cols, name);
  if (kind == 'f' || kind == 'b' || ((kind == 'i' || kind == 'u') && type.itemsize() < 8) ||
      ((kind == 'i' || kind == 'u') && !factor))
    data = doubles(arg, missing);
  else if (kind == 'i')
    data = factor_integers<std::int64_t>(arg, missing, width, code);
  else if (kind == 'u')
    data = factor_integers<std::uint64_t>(arg, missing, width, code);
  else if (kind == 'S')
    data = bytes_array(arg, missing, width, name);
  else if (kind == 'U')
    data = str_array(arg, missing, width, name);
  else if (kind == 'O' && factor)
    data = object_ranks(arg, missing, name);
  else if (kind == 'O')
    data = object_text(arg, missing, width, name);
  else
    throw py::type_error(
        dtype_refused(name, std::string(py::str(static_cast<const py::handle &>(type))), use));
  arg.record =
      layer::matrix::over(code, std::int32_t(rows), std::int32_t(cols), width, nullptr, data);
}

argument codes_argument(const py::array &given, std::size_t categories, const std::string &name,
                        bool &missing) {
  argument arg;
  arg.given = contiguous(given);
  const py::array &codes = arg.given;
  if (codes.dtype().kind() != 'i')
    throw py::type_error("a categorical's codes are signed integers");
  const auto n = std::size_t(codes.size());
  if (n + categories > std::size_t(most_per_dimension))
    throw py::value_error(name + " has " + std::to_string(n) + " values and " +
                          std::to_string(categories) + " categories, more than " +
                          std::to_string(most_per_dimension) + " together");
  std::size_t width = 1; // bytes that hold every key, 0 to categories
  while (width < 8 && categories >> (8 * width) != 0)
    width *= 2;
  arg.bytes = std::make_unique_for_overwrite<unsigned char[]>((n + categories) * width + 1);
  codes_read read;
  {
    unlocked_interpreter unlocked;
    const void *data = codes.data();
    unsigned char *out = arg.bytes.get();
    switch (codes.dtype().itemsize()) {
    case 1:
      read = codes_as_keys<std::int8_t>(data, n, categories, width, out);
      break;
    case 2:
      read = codes_as_keys<std::int16_t>(data, n, categories, width, out);
      break;
    case 4:
      read = codes_as_keys<std::int32_t>(data, n, categories, width, out);
      break;
    default:
      read = codes_as_keys<std::int64_t>(data, n, categories, width, out);
      break;
    }
  }
  if (read.lowest < -1 || (read.highest >= 0 && std::uint64_t(read.highest) >= categories))
    throw py::value_error(name + " holds code " +
                          std::to_string(read.lowest < -1 ? read.lowest : read.highest) +
                          ", not one of its " + std::to_string(categories) + " categories");
  missing = read.lowest < 0;
  const std::size_t rows = n + read.appended;
  arg.shape.rows = py::ssize_t(rows);
  arg.record = layer::matrix::over(character_code, std::int32_t(rows), 1, std::int32_t(width),
                                   nullptr, arg.bytes.get());
  return arg;
}

std::optional<text_levels> object_text_levels(const py::array &objects, py::handle mask,
                                              const std::string &name) {
  const py::array source = contiguous(objects);
  if (source.dtype().kind() != 'O')
    throw py::type_error("object_text_levels takes an object array");
  const std::optional<py::array> masked = flat_mask(mask, source.size(), name);
  return text_levels_in(source, mask_data(masked), name);
}

py::tuple object_kind(py::handle objects) {
  if (!py::isinstance<py::array>(objects) ||
      py::reinterpret_borrow<py::array>(objects).dtype().kind() != 'O')
    throw py::type_error("object_kind takes an object array");
  const py::array all = contiguous(py::reinterpret_borrow<py::array>(objects));
  static auto *const integer_type = numpy_type("integer");
  static auto *const bool_type = numpy_type("bool_");
  static auto *const floating_type = numpy_type("floating");
  // The loop runs no Python code: each value's type is the one it has, never
  // what its __class__ says, so no value's code can drop the array's
  // references under it, change its items, or raise.
  auto *const *items = static_cast<PyObject *const *>(all.data());
  const py::ssize_t count = all.size();
  py::array_t<bool> mask(count);
  bool *missing = mask.mutable_data();
  bool any_missing = false, str = false, bytes = false, integers = false, reals = false,
       others = false;
  std::vector<std::string_view> names; // the types of the values, in order of appearance
  for (py::ssize_t i = 0; i < count; ++i) {
    PyObject *o = items[i];
    const std::string_view type_name = Py_TYPE(o)->tp_name;
    const bool absent = missing_object(o);
    missing[i] = absent;
    any_missing = any_missing || absent;
    if (absent)
      continue;
    if (std::find(names.begin(), names.end(), type_name) == names.end())
      names.push_back(type_name);
    if (PyUnicode_Check(o))
      str = true;
    else if (PyBytes_Check(o))
      bytes = true;
    else if ((PyLong_Check(o) && !PyBool_Check(o)) || PyObject_TypeCheck(o, integer_type))
      integers = true;
    else if (PyFloat_Check(o) || PyBool_Check(o) || PyObject_TypeCheck(o, bool_type) ||
             PyObject_TypeCheck(o, floating_type))
      reals = true;
    else
      others = true;
  }
  const bool numbers = integers || reals;
  const char *kind = "mixed";
  if (names.empty())
    kind = "missing";
  else if (!others && int(str) + int(bytes) + int(numbers) == 1)
    kind = str ? "str" : bytes ? "bytes" : reals ? "number" : "integer";
  std::string seen;
  for (std::size_t k = 0; k < names.size() && k < 3; ++k)
    seen += (k == 0                            ? ""
             : k + 1 == names.size() || k == 2 ? " and "
                                               : ", ") +
            std::string(names[k]);
  return py::make_tuple(kind, any_missing ? py::object(mask) : py::object(py::none()), seen);
}

} // namespace hosts::python
