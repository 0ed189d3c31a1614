// Linked natural merge sort with duplicate removal.
//
// sort_distinct_keyed finds the distinct elements among n and links them in
// ascending order without moving any element: the sorter sees the elements
// only through what key(i) fetches for element i and a comparison of two
// such keys, and its result is a singly linked list of indices threaded
// through the caller's array of n link words.
//
// Example: (5, 3, 5, 1, 3) -> 3 distinct; the list from *head visits 3, 1, 0.
#pragma once

#include <cstdint>
#include <utility>

namespace zolides {

namespace detail {

// The invariants, for link word links[i] of element i:
//   - high bit clear: the index of the next element in the same run;
//   - RUN_START set: the low 31 bits index the first element of the next run
//     in the same list (runs follow one another in a list);
//   - LINK_END (-1): i is the last element of its list; masked, it reads as
//     the sentinel 0x7FFFFFFF, which no index reaches.
// So a run ends exactly where a link with the high bit set leaves it.
// There are two lists of runs, A and B. Runs alternate between them in input
// order (A gets runs 1, 3, 5, ...), so every A run being merged precedes its B
// partner, and dropping the B side of an equal pair keeps first occurrences.
inline constexpr std::uint32_t RUN_START = 0x80000000u;
inline constexpr int LINK_END = -1;
inline constexpr int no_element = 0x7FFFFFFF;

inline bool leaves_run(int link) noexcept { return link < 0; }
inline int masked(int link) noexcept { return int(std::uint32_t(link) & ~RUN_START); }

// A list under construction is known by its open end: the word its next
// link goes to (the list's head word while it is empty). A link that starts
// a new run is written with RUN_START at once; a head word may carry the
// flag too, so heads are read masked.
inline int *append(int *links, int *end, int x) noexcept {
  *end = x;
  return links + x;
}
inline int *append_run(int *links, int *end, int x) noexcept {
  *end = int(std::uint32_t(x) | RUN_START);
  return links + x;
}

// Appends the rest of a run, from x on; returns the list's new end and, in
// `next`, the start of the run after it (or no_element). The run's own links
// stay; only its end is looked for.
inline int *append_rest(int *links, int *end, int x, int &next) noexcept {
  *end = x;
  int link = links[x];
  while (!leaves_run(link)) {
    x = link;
    link = links[x];
  }
  next = masked(link);
  return links + x;
}

} // namespace detail

// key(i) fetches what element i is compared by (its index, or its value), and
// compare_keys(key(a), key(b)) is negative, 0 or positive as element a sorts
// before, with or after element b; both are inlined. Keys are fetched once
// per element visited, not once per comparison.
//
// Returns the number d of distinct elements (two are duplicates when the
// comparison says 0). Following links from *head visits, for each distinct
// value, its first occurrence, in ascending order; the last link is -1. The
// link word of a dropped duplicate holds the index of an earlier element
// equal to it, so that following such links from any element, each step to
// a smaller index, ends at the listed element of its value. n <= 0:
// *head = -1, links untouched.
template <typename key_fn, typename compare_fn>
int sort_distinct_keyed(key_fn &&key, compare_fn &&compare_keys, int *links, int n,
                        int *head) noexcept {
  using namespace detail;
  if (n <= 0) {
    *head = LINK_END;
    return n;
  }
  int d = n;

  // Run detection: one pass, n - 1 comparisons.
  int heads[2] = {LINK_END, LINK_END};
  int *cur = append(links, &heads[0], 0); // open ends of the two lists
  int *other = &heads[1];
  auto previous = key(0);
  for (int i = 1; i < n; ++i) {
    const auto current = key(i);
    const int r = compare_keys(previous, current);
    previous = current;
    if (r < 0) {
      cur = append(links, cur, i);
    } else if (r == 0) {
      --d; // a duplicate of its predecessor: in no list, its link names i - 1
      links[i] = i - 1;
    } else {
      std::swap(cur, other); // a new run, in the other list
      cur = append_run(links, cur, i);
    }
  }
  *cur = LINK_END;
  *other = LINK_END;
  int a_head = masked(heads[0]);
  int b_head = masked(heads[1]);

  // Merge passes while B has runs.
  while (b_head != no_element) {
    heads[0] = heads[1] = LINK_END;
    cur = &heads[0];
    other = &heads[1];
    int ra = a_head; // first element of A's next run
    int rb = b_head;
    while (rb != no_element) {
      // The merged run's first link is written last, with RUN_START: until
      // then the run is built on a stand-in head. It is never empty, since
      // nothing is dropped from the A side.
      int *const run_link = cur;
      int first;
      cur = &first;
      int x = ra; // the A side
      int y = rb; // the B side
      auto kx = key(x);
      auto ky = key(y);
      for (;;) {
        const int r = compare_keys(kx, ky);
        if (r < 0) {
          cur = append(links, cur, x);
          const int link = links[x];
          if (leaves_run(link)) {
            ra = masked(link);
            cur = append_rest(links, cur, y, rb);
            break;
          }
          x = link;
          kx = key(x);
        } else {
          const int link = links[y];
          if (r > 0) {
            cur = append(links, cur, y);
          } else {
            --d;          // equal: drop the B side, keeps the first occurrence
            links[y] = x; // x, on the A side, comes earlier in the input
          }
          if (leaves_run(link)) {
            rb = masked(link);
            cur = append_rest(links, cur, x, ra);
            break;
          }
          y = link;
          ky = key(y);
        }
      }
      append_run(links, run_link, first);
      std::swap(cur, other);
    }
    int already_ended;
    if (ra != no_element) {
      // A's last run, one more than B had: appended unchanged. It is the last
      // run of A, so its final link already ends the list.
      append_run(links, cur, ra);
      cur = &already_ended;
    }
    *cur = LINK_END;
    *other = LINK_END;
    a_head = masked(heads[0]);
    b_head = masked(heads[1]);
  }
  *head = a_head;
  return d;
}

} // namespace zolides
