// Storage for the q x q working matrices of the path estimator. A path call
// allocates several of them fresh, and the kernel maps fresh memory into the
// process page by page on first touch; with 4 KB pages that mapping costs as
// much as a sparse penalty value's whole fit on some virtual machines. On
// Linux the kernel is therefore asked to back these arrays with transparent
// huge pages (2 MB). It is only a hint: the contents, and so every result,
// are the same whether or not the kernel follows it.
#ifndef ZELVORA_LARGE_ARRAY_H
#define ZELVORA_LARGE_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelvora {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

// Asks for huge pages on the whole 2 MB pages inside [p, p + bytes); ignores
// a refusal (no transparent huge pages, or another system).
inline void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (first + (kHugePage - 1)) & ~(kHugePage - 1);
  const std::uintptr_t end = (first + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

// Allocates arrays of at least one huge page aligned to it, so that all of
// them can be huge pages; smaller ones, and every array off Linux, as usual.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  explicit HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (!aligned(n)) return std::allocator<T>().allocate(n);
    if (n > SIZE_MAX / sizeof(T) - kHugePage) throw std::bad_alloc();
    const std::size_t bytes = (n * sizeof(T) + (kHugePage - 1)) & ~(kHugePage - 1);
    void* p = std::aligned_alloc(kHugePage, bytes);
    if (p == nullptr) throw std::bad_alloc();
    advise_huge_pages(p, bytes);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) {
    if (aligned(n))
      std::free(p);
    else
      std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const HugePageAllocator<U>&) const { return false; }

 private:
  static bool aligned(std::size_t n) {
#if defined(__linux__)
    return n >= kHugePage / sizeof(T);
#else
    (void)n;
    return false;
#endif
  }
};

using LargeArray = std::vector<double, HugePageAllocator<double>>;

}  // namespace zelvora

#endif
