#include "hosts/layer/levels.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/common.hpp"
#include "ordering/comparators.hpp"
#include "ordering/level_keys.hpp"
#include "ordering/level_table.hpp"
#include "ordering/sort_distinct.hpp"

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace hosts::layer {

namespace {

using zolides::level_table;

// The levels of a column with more of them than the level table holds: the
// level of each key seen (open addressing, as the table does it, grown as
// levels come) and each level's first row, in order of first occurrence.
class level_hash {
public:
  // The level of row i, whose key is k: found, or a new one. same(i, r)
  // says whether row i holds row r's value, where their keys are equal.
  template <typename same_fn>
  std::int32_t find_or_add(std::uint64_t k, std::int32_t i, same_fn &same) {
    std::size_t s = zolides::detail::home_slot(k, bits_);
    for (;; s = (s + 1) & mask()) {
      const slot &held = slots_[s];
      if (held.level < 0)
        break;
      if (held.key == k && same(i, first_[std::size_t(held.level)]))
        return held.level;
    }
    const auto level = std::int32_t(first_.size());
    first_.push_back(i);
    slots_[s] = {k, level};
    if (2 * first_.size() > slots_.size()) // half full at most: probes stay short
      grow();
    return level;
  }

  std::vector<std::int32_t> take_first() { return std::move(first_); }

private:
  struct slot {
    std::uint64_t key;
    std::int32_t level; // -1: free
  };
  std::size_t mask() const { return slots_.size() - 1; }

  void grow() {
    std::vector<slot> old(std::size_t(1) << (bits_ + 1), slot{0, -1});
    old.swap(slots_);
    ++bits_;
    for (const slot &held : old) {
      if (held.level < 0)
        continue;
      std::size_t s = zolides::detail::home_slot(held.key, bits_);
      while (slots_[s].level >= 0)
        s = (s + 1) & mask();
      slots_[s] = held;
    }
  }

  // It starts where the level table gives up: twice its levels' slots.
  int bits_ = 12;
  std::vector<slot> slots_ = std::vector<slot>(std::size_t(1) << 12, slot{0, -1});
  std::vector<std::int32_t> first_;
};

// A column's rows as the module reads them: each row's key (its class for
// numbers: -0.0 with +0.0, every NaN one; its bytes, or their digest, for
// character values), whether two rows with one key are one value, and the
// comparison of two levels by their first rows.
struct numbers {
  const unsigned char *data;
  std::uint64_t key(std::int32_t i) const {
    return zolides::numeric_class_bits(zolides::detail::eight_bytes(data + 8 * std::size_t(i)));
  }
  bool same(std::int32_t, std::int32_t) const { return true; }
  // The module's order: on 32-bit builds as doubles, on 64-bit builds by
  // their order keys, as its sort takes them.
  auto order_key(std::int32_t i) const {
    const auto *x = reinterpret_cast<const double *>(data);
    if constexpr (sizeof(void *) == 4)
      return zolides::load_element(x, std::size_t(i));
    else
      return zolides::numeric_order_key(x, std::size_t(i));
  }
  template <typename key> static int compare(key a, key b) {
    if constexpr (sizeof(void *) == 4)
      return zolides::compare_numbers(a, b);
    else
      return zolides::compare_order_keys(a, b);
  }
};

struct characters {
  const unsigned char *data;
  std::int32_t width;
  const unsigned char *element(std::int32_t i) const {
    return zolides::char_element(data, std::size_t(width), i);
  }
  std::uint64_t key(std::int32_t i) const {
    return width <= 8 ? zolides::short_value_key(element(i), width)
                      : zolides::wide_value_key(element(i), width);
  }
  bool same(std::int32_t i, std::int32_t r) const {
    return width <= 8 || zolides::same_bytes(element(i), element(r), width);
  }
  const unsigned char *order_key(std::int32_t i) const { return element(i); }
  int compare(const unsigned char *a, const unsigned char *b) const {
    return zolides::compare_same_width(a, b, width);
  }
};

// Numbers the rows by the level table, as DESIGN does, and ranks the
// levels; -1 when the column has more levels than the table holds.
int number_by_table(level_table &t, const numbers &column, std::int32_t n, std::int32_t *codes) {
  const auto *x = reinterpret_cast<const double *>(column.data);
  if (n < level_table::few_rows)
    return t.number_and_rank_few(x, n, codes);
  if (t.number_rows_of_eight<true>(
          column.data, [](std::uint64_t bits) { return zolides::numeric_class_bits(bits); }, n,
          codes) < 0)
    return -1;
  t.rank_levels([&t, x](int a, int b) {
    return zolides::compare_numbers(zolides::load_element(x, std::size_t(t.first(a))),
                                    zolides::load_element(x, std::size_t(t.first(b))));
  });
  return t.levels();
}

int number_by_table(level_table &t, const characters &column, std::int32_t n, std::int32_t *codes) {
  const auto as_is = [](std::uint64_t k) { return k; };
  const int w = column.width;
  int found;
  if (w == 8)
    found = t.number_rows_of_eight(column.data, as_is, n, codes);
  else if (w < 8)
    found = t.number_rows([&column](int i) { return column.key(i); }, as_is,
                          [](int, int) { return true; }, n, codes);
  else
    found = t.number_wide_rows(column.data, w, n, codes);
  if (found < 0)
    return -1;
  t.rank_levels([&t, &column](int a, int b) {
    return column.compare(column.element(t.first(a)), column.element(t.first(b)));
  });
  return t.levels();
}

// The codes as ranks: each row's level number (in order of first
// occurrence) replaced by its level's rank, rank_of[level]; first_of[level]
// is the level's first row.
column_levels ranked(std::vector<std::int32_t> codes, const std::int32_t *rank_of,
                     const std::int32_t *first_of, std::size_t levels) {
  column_levels out;
  out.first.resize(levels);
  for (std::size_t level = 0; level < levels; ++level)
    out.first[std::size_t(rank_of[level])] = first_of[level];
  for (std::int32_t &c : codes)
    c = rank_of[c];
  out.codes = std::move(codes);
  return out;
}

template <typename column_kind> column_levels levels_in(const column_kind &column, std::int32_t n) {
  std::vector<std::int32_t> codes(static_cast<std::size_t>(n));
  {
    level_table table;
    const int found = number_by_table(table, column, n, codes.data());
    if (found >= 0) {
      std::vector<std::int32_t> first(static_cast<std::size_t>(found));
      for (int level = 0; level < found; ++level)
        first[std::size_t(level)] = table.first(level);
      return ranked(std::move(codes), table.ranks(), first.data(), std::size_t(found));
    }
  }
  // More levels than the table holds: the rows numbered by a hash of their
  // keys, then only the levels sorted, each by its first row.
  level_hash hash;
  const auto same = [&column](std::int32_t i, std::int32_t r) { return column.same(i, r); };
  for (std::int32_t i = 0; i < n; ++i)
    codes[std::size_t(i)] = hash.find_or_add(column.key(i), i, same);
  const std::vector<std::int32_t> first = hash.take_first();
  const auto levels = int(first.size());
  std::vector<std::int32_t> links(first.size());
  int head;
  zolides::sort_distinct_keyed(
      [&column, &first](int level) { return column.order_key(first[std::size_t(level)]); },
      [&column](auto a, auto b) { return column.compare(a, b); }, links.data(), levels, &head);
  // A visited level's link is read before its word takes the rank.
  for (int j = 0, q = head; j < levels; ++j) {
    const int next = links[std::size_t(q)];
    links[std::size_t(q)] = j;
    q = next;
  }
  return ranked(std::move(codes), links.data(), first.data(), first.size());
}

} // namespace

column_levels numeric_levels(std::span<const double> values) {
  if (values.size() > std::size_t(most_per_dimension))
    throw std::invalid_argument("numeric levels: more rows than a matrix has");
  return levels_in(numbers{reinterpret_cast<const unsigned char *>(values.data())},
                   std::int32_t(values.size()));
}

column_levels character_levels(std::span<const unsigned char> bytes, std::int32_t rows,
                               std::int32_t width) {
  if (rows < 0 || width < 0 || bytes.size() != std::size_t(rows) * std::size_t(width))
    throw std::invalid_argument("character levels: not rows x width bytes");
  return levels_in(characters{bytes.data(), width}, rows);
}

levels_result levels_of(const matrix &column) {
  levels_result out;
  if (column.cols() != 1) {
    out.status = abi::RC_NONCONFORM;
    return out;
  }
  const std::int32_t n = column.rows();
  if (column.type_code() == character_code)
    out.levels = levels_in(characters{column.data(), column.width()}, n);
  else
    out.levels = levels_in(numbers{column.data()}, n);
  return out;
}

} // namespace hosts::layer
