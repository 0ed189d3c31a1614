/*
 * Binds a comparator and its user pointer, passed along with both indices, into one callable for
 * the linked sort.
 */
#include "ordering/sort_distinct.hpp"

namespace zolides {

int sort_distinct_linked(element_comparator cmp, void *user, int *links, int n,
                         int *head) noexcept {
  return sort_distinct_linked_with([&](int a, int b) { return cmp(user, a, user, b); }, links, n,
                                   head);
}

} // namespace zolides
