// The working-matrix storage: arrays of a huge page or more are aligned to
// one on Linux, and behave as plain vectors across that size either way.
#include <cstdint>

#include "check.h"
#include "large_array.h"

using zelvora::LargeArray;

TEST_CASE(large_arrays_keep_their_contents_across_the_huge_page_size) {
  const std::size_t small = 1000, large = 3 * zelvora::kHugePage / sizeof(double) + 5;
  LargeArray a(small);
  for (std::size_t i = 0; i < small; ++i) a[i] = static_cast<double>(i);
  a.resize(large, -1.0);  // moves from the ordinary allocation to the aligned one
  bool kept = true;
  for (std::size_t i = 0; i < small; ++i) kept = kept && a[i] == static_cast<double>(i);
  CHECK(kept);
  CHECK(a[small] == -1.0 && a[large - 1] == -1.0);
#if defined(__linux__)
  CHECK(reinterpret_cast<std::uintptr_t>(a.data()) % zelvora::kHugePage == 0);
#endif
  LargeArray b = a;  // a copy allocates its own storage
  b[0] = 42.0;
  CHECK(a[0] == 0.0 && b[large - 1] == -1.0);
  a.resize(small);
  a.shrink_to_fit();  // and back to the ordinary allocation
  CHECK(a.size() == small && a[small - 1] == static_cast<double>(small - 1));
}
