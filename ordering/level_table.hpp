// A small table of the distinct values (levels) of a vector, found in one
// pass, for vectors with few levels.
//
// number_rows gives every element the number of its level, in order of first
// occurrence: (3, 1, 3, 2, 1) -> 0 1 0 2 1, three levels, first seen at
// elements 0, 1 and 3. rank_levels then sorts only those levels, so that a
// vector of n elements and k levels costs n look-ups and a sort of k, not a
// sort of n. A vector with more values than the table holds is left to the
// linked sort.
//
// The table knows an element by a 64-bit key, key(i) of element i, and
// holds up to `capacity` keys:
//   - equal keys are equal elements, unless same(i, j) says otherwise: an
//     exact key (the element's bytes) passes a same() that is always true, a
//     digest of a wider element passes one that compares the elements;
//   - unequal keys may still be equal elements, when class_of maps them to
//     one key: each key seen is held, so that a look-up compares keys as they
//     are and only a key not seen before is mapped (-0.0 and +0.0 are one
//     level, at no cost to the other values).
// The keys themselves are made in level_keys.hpp: every NaN is one key there,
// so that NaN payloads take no room in the table.
#pragma once

#include "ordering/comparators.hpp"
#include "ordering/level_compares.hpp"
#include "ordering/level_keys.hpp"
#include "ordering/sort_distinct.hpp"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zolides {

namespace detail {

// The table has three sizes, one chosen when it starts and a larger one when
// it fills: few rows need only a small table cleared, and the full one is
// cleared only for vectors of more than a few hundred keys. Each size is a
// constant of the loops that use it.
inline constexpr int small_slot_bits = 5; // 16 keys, for vectors of fewer rows
inline constexpr int level_slot_bits = 9; // 128 keys
inline constexpr int full_slot_bits = 11; // 1024 keys

// Multiplicative hashing: the top bits of the product depend on every bit of
// the key. 32-bit builds fold the key's halves with 32-bit products.
inline constexpr std::uint32_t fold_factor = 0x9E3779B1u;
inline constexpr std::uint32_t slot_factor = 0x85EBCA77u;

constexpr unsigned home_slot(std::uint64_t k, int bits) noexcept {
  if constexpr (sizeof(void *) == 4) {
    const std::uint32_t folded = std::uint32_t(k) * fold_factor + std::uint32_t(k >> 32);
    return (folded * slot_factor) >> (32 - bits);
  } else {
    return unsigned((k * 0x9E3779B97F4A7C15ull) >> (64 - bits));
  }
}

// The eight bytes at p as a key; 32-bit builds read them as two halves,
// which stay in two registers.
inline std::uint64_t eight_bytes(const unsigned char *p) noexcept {
  std::uint32_t lo, hi;
  std::memcpy(&lo, p, sizeof lo);
  std::memcpy(&hi, p + 4, sizeof hi);
  return std::uint64_t(hi) << 32 | lo;
}

} // namespace detail

class level_table {
public:
  static constexpr int capacity = 1 << (detail::full_slot_bits - 1); // keys, and so levels

  level_table() noexcept = default;
  level_table(const level_table &) = delete;
  level_table &operator=(const level_table &) = delete;

  // Writes the level number of element i into level_of[i] for i < n and
  // returns the number of levels; returns -1, with level_of partly written,
  // when the elements have more than `capacity` keys.
  template <typename key_fn, typename class_fn, typename same_fn>
  int number_rows(key_fn &&key, class_fn &&class_of, same_fn &&same, int n,
                  int *level_of) noexcept {
    return by_size(n, [&]<int bits>(int from) {
      return rows_from<bits>(key, class_of, same, from, n, level_of);
    });
  }

  // number_rows for elements of eight bytes each from `data` on, the key of
  // an element its bytes (little-endian), and equal keys equal elements.
  // 32-bit builds take two rows a turn in SSE2 registers, which halves the
  // loads a row; their home slots are the ones slot_of gives.
  // With fold, numbers: once more than alias_limit keys have joined the
  // class of another key (NaN payloads), the rest of the rows are looked up
  // with every NaN folded to one key (fold_nan), so that payloads take no
  // more room and no more time than one NaN. Until then the bits are looked
  // up as they are, which costs nothing extra a row.
  template <bool fold = false, typename class_fn>
  int number_rows_of_eight(const unsigned char *data, class_fn &&class_of, int n,
                           int *level_of) noexcept {
    watch_aliases_ = fold;
    return by_size(n, [&]<int bits>(int from) {
      if constexpr (fold) {
        if (!folding_) {
          const int i = eight_byte_rows_from<bits, false>(data, class_of, from, n, level_of);
          if (i == n || aliases_ <= alias_limit)
            return i;
          folding_ = true; // row i on, keys folded
          from = i;
        }
        return eight_byte_rows_from<bits, true>(data, class_of, from, n, level_of);
      } else {
        return eight_byte_rows_from<bits, false>(data, class_of, from, n, level_of);
      }
    });
  }

  // For fewer than few_rows numbers: number_rows and rank_levels in one,
  // without the table. A number is looked for among the levels' numbers so
  // far as a double (-0.0 equals +0.0, and a NaN equals nothing, so that
  // only a NaN needs a second look: it is the level of NaNs once there is
  // one). A new level is ranked among the levels so far (NaNs first) and
  // moves up those it sorts before. Levels are numbered in order of first
  // occurrence, as number_rows numbers them.
  static constexpr int few_rows = 1 << (detail::small_slot_bits - 1);
  int number_and_rank_few(const double *x, int n, int *level_of) noexcept {
    double values[few_rows]; // by level, its first element
    int levels = 0;
    int nan_level = -1;
    for (int i = 0; i < n; ++i) {
      const double v = load_element(x, std::size_t(i));
      int level = 0;
      while (level < levels && !(values[level] == v))
        ++level;
      if (level == levels) [[unlikely]] {
        const bool nan = is_nan(v);
        if (nan && nan_level >= 0) {
          level = nan_level;
        } else {
          int below = 0;
          for (int j = 0; j < levels; ++j) {
            const bool before = is_nan(values[j]) || values[j] < v; // level j sorts before v
            below += int(before);
            rank_[j] += int(!before);
          }
          if (nan)
            nan_level = levels;
          values[levels] = v;
          rank_[levels] = below;
          first_[levels++] = i;
        }
      }
      level_of[i] = level;
    }
    levels_ = levels;
    return levels;
  }

  // number_rows for character values of w > 8 bytes each from `data` on,
  // the key of an element its digest (wide_value_key), confirmed by
  // comparing the bytes. Values of 16 to 64 bytes are read once: the blocks
  // that make the digest are compared with the home slot's level.
  int number_wide_rows(const unsigned char *data, int w, int n, int *level_of) noexcept {
    return by_size(
        n, [&]<int bits>(int from) { return wide_rows_from<bits>(data, w, from, n, level_of); });
  }

  // Whether number_rows_of_eight numbers rows by comparing them with the
  // levels' keys while there are at most compared_levels levels
  // (level_compares.hpp): only where avx512_available() says so.
  void compare_while_few(bool on) noexcept { compare_ = on; }

  int levels() const noexcept { return levels_; }
  // The first element of a level.
  int first(int level) const noexcept { return first_[level]; }

  // Sorts the levels with compare(a, b) on level numbers (negative, 0 or
  // positive as level a sorts before, with or after level b; never 0 for two
  // levels) and numbers them by rank, 0 for the smallest.
  template <typename compare_fn> void rank_levels(compare_fn &&compare) noexcept {
    int head;
    sort_distinct_keyed([](int level) { return level; }, compare, rank_, levels_, &head);
    // A visited level's link is read before its word takes the rank.
    for (int j = 0, q = head; j < levels_; ++j) {
      const int next = rank_[q];
      rank_[q] = j;
      q = next;
    }
  }
  // The ranks by level number, after rank_levels.
  const std::int32_t *ranks() const noexcept { return rank_; }

private:
  static constexpr unsigned full_slots = 1u << detail::full_slot_bits;
  static constexpr int free_slot = 0xFFFF;
  static constexpr int alias_limit = 8; // keys held for another key's class, before folding

  // A table of 2^bits slots holds half as many keys, the middle size a
  // quarter: probes stay short. Held to half, the middle size numbered
  // 65536 rows of 256 levels in three times the time of 65536 rows of 300,
  // which had grown to the full size.
  template <int bits>
  static constexpr int keys_held = 1 << (bits - (bits == detail::level_slot_bits ? 2 : 1));

  template <int bits> static constexpr unsigned slot_of(std::uint64_t k) noexcept {
    return detail::home_slot(k, bits);
  }

  // The loops of one size of table: rows from `from` on are numbered until
  // one does not fit; returns that row, or n. Their arguments are values,
  // so that the loop keeps them in registers across its stores.
  template <int bits, typename key_fn, typename class_fn, typename same_fn>
  int rows_from(key_fn &key, class_fn &class_of, same_fn &same, int from, int n,
                int *level_of) noexcept {
    for (int i = from; i < n; ++i)
      if (!number_row<bits>(key, class_of, same, i, level_of))
        return i;
    return n;
  }

  // Rows from `from` on, compared with the levels' keys eight a step while
  // the levels are few; a step that holds a new value goes to the table.
  template <int bits, bool fold, typename class_fn>
  int eight_byte_rows_from(const unsigned char *data, class_fn &class_of, int from, int n,
                           int *level_of) noexcept {
    int i = from;
    while (compare_ && levels_ <= compared_levels && n - i >= 8) {
      if (levels_ > 0) {
        i = compare_rows(data, i, n, level_of);
        if (n - i < 8)
          break;
      }
      const int done = eight_byte_rows_between<bits, fold>(data, class_of, i, i + 8, level_of);
      if (done != i + 8)
        return done;
      i = done;
    }
    return eight_byte_rows_between<bits, fold>(data, class_of, i, n, level_of);
  }

  // number_by_search from row `from` on, with the keys of the levels so
  // far: numbers (watched for aliases) by their class bits, others by their
  // bytes.
  [[gnu::noinline]] int compare_rows(const unsigned char *data, int from, int n,
                                     int *level_of) const noexcept {
    std::uint64_t sorted[compared_levels], level_at[compared_levels];
    for (int j = 0; j < levels_; ++j) { // by insertion
      const std::uint64_t bits = detail::eight_bytes(data + 8 * std::size_t(first_[j]));
      const std::uint64_t key = watch_aliases_ ? numeric_class_bits(bits) : bits;
      int place = j;
      for (; place > 0 && sorted[place - 1] > key; --place) {
        sorted[place] = sorted[place - 1];
        level_at[place] = level_at[place - 1];
      }
      sorted[place] = key;
      level_at[place] = std::uint64_t(j);
    }
    for (int j = levels_; j < compared_levels; ++j) {
      sorted[j] = sorted[levels_ - 1];
      level_at[j] = level_at[levels_ - 1];
    }
    return watch_aliases_ ? number_by_search<true>(data, from, n, level_of, sorted, level_at)
                          : number_by_search<false>(data, from, n, level_of, sorted, level_at);
  }

  // The table's loop over rows `from` to n - 1.
  template <int bits, bool fold, typename class_fn>
  int eight_byte_rows_between(const unsigned char *data, class_fn &class_of, int from, int n,
                              int *level_of) noexcept {
    const auto key = [data](int i) {
      const std::uint64_t b = detail::eight_bytes(data + 8 * std::size_t(i));
      return fold ? fold_nan(b) : b;
    };
    const auto exact = [](int, int) { return true; };
    int i = from;
    if constexpr (sizeof(void *) == 4) {
      const __m128i first_factor = _mm_set1_epi32(int(detail::fold_factor));
      const __m128i second_factor = _mm_set1_epi32(int(detail::slot_factor));
      for (; i + 2 <= n; i += 2) {
        // The low halves of both keys in dwords 0 and 2, as slot_of folds them.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 8 * std::size_t(i)));
        if constexpr (fold)
          v = fold_nans(v);
        const __m128i folded = _mm_add_epi32(_mm_mul_epu32(v, first_factor), _mm_srli_epi64(v, 32));
        const __m128i home = _mm_srli_epi32(_mm_mul_epu32(folded, second_factor), 32 - bits);
        const unsigned s0 = unsigned(_mm_cvtsi128_si32(home));
        const unsigned s1 = unsigned(_mm_cvtsi128_si32(_mm_unpackhi_epi64(home, home)));
        level_of[i] = slot_level_[s0];
        level_of[i + 1] = slot_level_[s1];
        const __m128i held =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(slot_key_[s0])),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(slot_key_[s1])));
        // Both keys at home, nearly always; else both rows again one by one,
        // in order, so that levels keep the order of their first rows.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(held, v)) != 0xFFFF) [[unlikely]] {
          if (!number_row<bits>(key, class_of, exact, i, level_of))
            return i;
          if (!number_row<bits>(key, class_of, exact, i + 1, level_of))
            return i + 1;
        }
      }
    }
    for (; i < n; ++i)
      if (!number_row<bits>(key, class_of, exact, i, level_of))
        return i;
    return n;
  }

  // The loops of number_wide_rows: values of 16 to 64 bytes read once, in
  // the blocks of their digest, which are then compared with the bytes of
  // the level in the home slot; other widths through wide_value_key and
  // same_bytes.
  template <int bits>
  int wide_rows_from(const unsigned char *data, int w, int from, int n, int *level_of) noexcept {
    const std::size_t width = std::size_t(w);
    if (width >= 16 && width <= 32)
      return blocks_rows_from<bits, false>(data, width, width - 16, from, n, level_of);
    if (width > 32 && width <= 64)
      return blocks_rows_from<bits, true>(data, width, width - 32, from, n, level_of);
    const auto key = [data, width, w](int i) {
      return wide_value_key(data + std::size_t(i) * width, w);
    };
    const auto same = [data, width, w](int i, int r) {
      return same_bytes(data + std::size_t(i) * width, data + std::size_t(r) * width, w);
    };
    return rows_from<bits>(key, as_is, same, from, n, level_of);
  }

  template <int bits, bool four>
  int blocks_rows_from(const unsigned char *data, std::size_t width, std::size_t last, int from,
                       int n, int *level_of) noexcept {
    const auto same = [data, width, last](int i, int r) {
      return detail::same_blocks<four>(
          detail::load_blocks<four>(data + std::size_t(i) * width, last),
          data + std::size_t(r) * width, last);
    };
    // A pointer a row, not an index: one register fewer in 32-bit builds.
    const unsigned char *p = data + std::size_t(from) * width;
    for (int *out = level_of + from, *const end = level_of + n; out != end; ++out, p += width) {
      const detail::value_blocks x = detail::load_blocks<four>(p, last);
      const std::uint64_t k = detail::blocks_key<four>(x);
      const unsigned s = slot_of<bits>(k);
      int level = slot_level_[s];
      *out = level;
      if (!holds(s, k) || !detail::same_blocks<four>(x, data + std::size_t(first_[level]) * width,
                                                     last)) [[unlikely]] {
        const int i = int(out - level_of);
        level = add_or_find<bits>(k, s, i, as_is, same);
        if (level < 0)
          return i;
        *out = level;
      }
    }
    return n;
  }

  static std::uint64_t as_is(std::uint64_t k) noexcept { return k; }

  // Runs number(from) for each size of table in turn, from the one that n
  // rows need on: number.template operator()<bits>(from) numbers rows from
  // `from` on and returns the first it could not (n when none). Each larger
  // table starts with the keys of the smaller one.
  template <typename number_fn> int by_size(int n, number_fn &&number) noexcept {
    using namespace detail;
    int i = 0;
    if (n < keys_held<small_slot_bits>) {
      clear<small_slot_bits>();
      i = number.template operator()<small_slot_bits>(0);
      if (i == n)
        return levels_;
      grow<small_slot_bits, level_slot_bits>();
    } else {
      clear<level_slot_bits>();
    }
    i = number.template operator()<level_slot_bits>(i);
    if (i == n)
      return levels_;
    grow<level_slot_bits, full_slot_bits>();
    i = number.template operator()<full_slot_bits>(i);
    return i == n ? levels_ : -1;
  }

  // A free slot holds a key that is not at home there (0, or 1 in the home
  // slot of 0), so that a look-up that finds its key in its home slot needs
  // no test for a free slot.
  // The small table is cleared with SSE2 stores: the string stores that a
  // memset of a known size becomes take longer to start than to clear it.
  template <int bits> void clear() noexcept {
    constexpr std::size_t slots = std::size_t(1) << bits;
    if constexpr (bits <= detail::small_slot_bits) {
      const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi32(-1);
      auto *keys = reinterpret_cast<unsigned char *>(slot_key_);
      auto *levels = reinterpret_cast<unsigned char *>(slot_level_);
      for (std::size_t j = 0; j < slots * sizeof slot_key_[0]; j += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(keys + j), zero);
      for (std::size_t j = 0; j < slots * sizeof slot_level_[0]; j += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(levels + j), ones);
    } else {
      std::memset(slot_key_, 0, slots * sizeof slot_key_[0]);
      std::memset(slot_level_, 0xFF, slots * sizeof slot_level_[0]);
    }
    slot_key_[slot_of<bits>(0)][0] = 1;
    keys_ = 0;
  }

  // The keys of the table of 2^from slots moved into one of 2^to slots.
  template <int from, int to> [[gnu::noinline]] void grow() noexcept {
    constexpr unsigned old_slots = 1u << from;
    std::uint64_t keys[keys_held<from>];
    std::uint16_t levels[keys_held<from>];
    int held = 0;
    for (unsigned s = 0; s < old_slots; ++s) {
      if (slot_level_[s] == free_slot)
        continue;
      keys[held] = std::uint64_t(slot_key_[s][1]) << 32 | slot_key_[s][0];
      levels[held++] = slot_level_[s];
    }
    clear<to>();
    for (int j = 0; j < held; ++j) {
      unsigned s = slot_of<to>(keys[j]);
      while (slot_level_[s] != free_slot)
        s = (s + 1) % (1u << to);
      put(s, keys[j], levels[j]);
    }
  }

  // Writes element i's level into level_of[i]; false when its key is new and
  // the table is full (or, watching aliases, when they are too many).
  template <int bits, typename key_fn, typename class_fn, typename same_fn>
  [[gnu::always_inline]] bool number_row(key_fn &key, class_fn &class_of, same_fn &same, int i,
                                         int *level_of) noexcept {
    const std::uint64_t k = key(i);
    const unsigned s = slot_of<bits>(k);
    int level = slot_level_[s];
    level_of[i] = level; // stored first: 32-bit builds run this loop faster
    if (!holds(s, k) || !same(i, first_[level])) [[unlikely]] {
      level = add_or_find<bits>(k, s, i, class_of, same);
      if (level < 0)
        return false;
      level_of[i] = level;
    }
    return true;
  }

  // Keys are held as two 32-bit halves, so that 32-bit builds compare them
  // in two registers, not through SSE moves.
  bool holds(unsigned s, std::uint64_t k) const noexcept {
    if constexpr (sizeof(void *) == 4)
      return slot_key_[s][0] == std::uint32_t(k) && slot_key_[s][1] == std::uint32_t(k >> 32);
    std::uint64_t held;
    std::memcpy(&held, slot_key_[s], sizeof held);
    return held == k;
  }

  void put(unsigned s, std::uint64_t k, int level) noexcept {
    slot_key_[s][0] = std::uint32_t(k);
    slot_key_[s][1] = std::uint32_t(k >> 32);
    slot_level_[s] = std::uint16_t(level);
    ++keys_;
  }

  // The level of key k, from slot s on (linear probing); -1 when it is not
  // held, with s then its free slot.
  template <int bits, typename same_fn>
  int find(std::uint64_t k, unsigned &s, int i, same_fn &same) const noexcept {
    for (;; s = (s + 1) % (1u << bits)) {
      const int level = slot_level_[s];
      if (level == free_slot)
        return -1;
      if (holds(s, k) && same(i, first_[level]))
        return level;
    }
  }

  // Element i's key k is not in its home slot s: its level found further
  // on, or the key added, with a new level unless its class has one.
  template <int bits, typename class_fn, typename same_fn>
  [[gnu::noinline]] int add_or_find(std::uint64_t k, unsigned s, int i, class_fn &class_of,
                                    same_fn &same) noexcept {
    int level = find<bits>(k, s, i, same);
    if (level >= 0)
      return level;
    constexpr int room = keys_held<bits>;
    if (keys_ == room)
      return -1;
    const std::uint64_t c = class_of(k);
    if (c == k) {
      level = new_level(i);
    } else {
      unsigned cs = slot_of<bits>(c);
      level = find<bits>(c, cs, i, same);
      if (level < 0) { // a new class: held under its own key too
        if (keys_ + 2 > room)
          return -1;
        level = new_level(i);
        put(cs, c, level);
        s = slot_of<bits>(k);
        find<bits>(k, s, i, same); // k's free slot, which c may have taken
      }
      put(s, k, level);
      // Too many aliases: the caller folds the keys from row i on.
      if (++aliases_ > alias_limit && watch_aliases_ && !folding_)
        return -2;
      return level;
    }
    put(s, k, level);
    return level;
  }

  int new_level(int i) noexcept {
    first_[levels_] = i;
    return levels_++;
  }

  // Only the first 2^bits slots of the size in use are cleared and read.
  std::uint32_t slot_key_[full_slots][2];
  std::uint16_t slot_level_[full_slots]; // a level number, or free_slot
  std::int32_t first_[capacity];         // by level
  std::int32_t rank_[capacity];          // by level: the sorter's links, then the ranks
  int levels_ = 0;
  int keys_ = 0;
  int aliases_ = 0;            // keys held under the level of their class's key
  bool watch_aliases_ = false; // number_rows_of_eight with fold
  bool folding_ = false;       // its keys folded
  bool compare_ = false;       // compare_while_few
};

// The keys of the free slots are not at home there, at every size.
static_assert(detail::home_slot(1, detail::small_slot_bits) !=
              detail::home_slot(0, detail::small_slot_bits));
static_assert(detail::home_slot(1, detail::level_slot_bits) !=
              detail::home_slot(0, detail::level_slot_bits));
static_assert(detail::home_slot(1, detail::full_slot_bits) !=
              detail::home_slot(0, detail::full_slot_bits));
static_assert(level_table::capacity <= 0xFFFF); // level numbers fit a slot's 16 bits

// It lives on the caller's stack: 28 KiB, of which a call clears 320 bytes
// for fewer than 16 rows (none for numbers, which number_and_rank_few
// takes), 5 KiB for up to 128 keys, 20 KiB beyond.
static_assert(sizeof(level_table) <= 28 * 1024 + 16);

} // namespace zolides
