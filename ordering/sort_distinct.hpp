// Linked natural merge sort with duplicate removal.
//
// sort_distinct_linked finds the distinct elements among n and links them in
// ascending order without moving any element: the sorter sees the elements
// only through a comparator on indices, and its result is a singly linked
// list of indices threaded through the caller's array of n link words.
//
// Example: (5, 3, 5, 1, 3) -> 3 distinct; the list from *head visits 3, 1, 0.
#pragma once

#include <cstdint>

namespace zolides {

using element_comparator = int (*)(void *user, int a, void *user2, int b);

// Returns the number d of distinct elements (two are duplicates when cmp
// says 0). Following links from *head visits, for each distinct value, its
// first occurrence, in ascending order; the last link is -1. The link word of
// a dropped duplicate holds the index of an earlier element equal to it, so
// that following such links from any element, each step to a smaller index,
// ends at the listed element of its value. n <= 0: *head = -1, links untouched.
int sort_distinct_linked(element_comparator cmp, void *user, int *links, int n, int *head) noexcept;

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

// A list under construction: where its next link goes and whether that link
// starts a new run. `slot` is the list head while the list is empty, then
// the link word of its last element.
struct run_list {
  int head = no_element;
  int *slot = &head;
  std::uint32_t run_flag = 0; // RUN_START once the list holds a run

  run_list() = default;
  run_list(const run_list &) = delete; // slot may point into the record itself
  run_list &operator=(const run_list &) = delete;

  bool empty() const noexcept { return slot == &head; }
  // Starts a new run: the next link carries RUN_START (none for the head).
  void open_run() noexcept { run_flag = empty() ? 0 : RUN_START; }
  void append(int *links, int x) noexcept {
    *slot = int(std::uint32_t(x) | run_flag);
    run_flag = 0;
    slot = links + x;
  }
  void end() const noexcept {
    if (slot != nullptr && !empty())
      *slot = LINK_END;
  }
};

// Appends the rest of a run, from x on, and returns the start of the run after
// it (or no_element). The run's own links stay; only its end is looked for.
inline int append_rest(int *links, run_list &out, int x) noexcept {
  out.append(links, x);
  int link = links[x];
  while (!leaves_run(link)) {
    x = link;
    link = links[x];
  }
  out.slot = links + x;
  return masked(link);
}

} // namespace detail

// The sorter with the comparison as template parameters, so that it can be
// inlined: key(i) fetches what element i is compared by (its index, or its
// value), and compare_keys(key(a), key(b)) is called exactly where the
// function-pointer form calls cmp(user, a, user, b), with the same sign.
// Keys are fetched once per element visited, not once per comparison.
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
  run_list lists[2];
  int cur = 0;
  lists[0].append(links, 0);
  auto previous = key(0);
  for (int i = 1; i < n; ++i) {
    const auto current = key(i);
    const int r = compare_keys(previous, current);
    previous = current;
    if (r < 0) {
      lists[cur].append(links, i);
    } else if (r == 0) {
      --d; // a duplicate of its predecessor: in no list, its link names i - 1
      links[i] = i - 1;
    } else {
      cur ^= 1; // a new run, in the other list
      lists[cur].open_run();
      lists[cur].append(links, i);
    }
  }
  lists[0].end();
  lists[1].end();
  int a_head = lists[0].head;
  int b_head = lists[1].head;

  // Merge passes while B has runs.
  while (b_head != no_element) {
    run_list out[2];
    int o = 0;
    int ra = a_head; // first element of A's next run
    int rb = b_head;
    while (rb != no_element) {
      out[o].open_run();
      int x = ra; // the A side
      int y = rb; // the B side
      auto kx = key(x);
      auto ky = key(y);
      for (;;) {
        const int r = compare_keys(kx, ky);
        if (r < 0) {
          out[o].append(links, x);
          const int link = links[x];
          if (leaves_run(link)) {
            ra = masked(link);
            rb = append_rest(links, out[o], y);
            break;
          }
          x = link;
          kx = key(x);
        } else {
          const int link = links[y];
          if (r > 0) {
            out[o].append(links, y);
          } else {
            --d;          // equal: drop the B side, keeps the first occurrence
            links[y] = x; // x, on the A side, comes earlier in the input
          }
          if (leaves_run(link)) {
            rb = masked(link);
            ra = append_rest(links, out[o], x);
            break;
          }
          y = link;
          ky = key(y);
        }
      }
      o ^= 1;
    }
    if (ra != no_element) {
      // A's last run, one more than B had: appended unchanged. It is the last
      // run of A, so its final link already ends the list.
      out[o].open_run();
      out[o].append(links, ra);
      out[o].slot = nullptr;
    }
    out[0].end();
    out[1].end();
    a_head = out[0].head;
    b_head = out[1].head;
  }
  *head = a_head;
  return d;
}

// The sorter with an index comparator that can be inlined: cmp(a, b) is
// called exactly where the function-pointer form calls cmp(user, a, user, b).
template <typename compare>
int sort_distinct_linked_with(compare &&cmp, int *links, int n, int *head) noexcept {
  return sort_distinct_keyed([](int i) { return i; }, cmp, links, n, head);
}

} // namespace zolides
