// A minimal test harness: CHECK records failures, main() reports the totals.
#ifndef ZELVORA_TEST_CHECK_H
#define ZELVORA_TEST_CHECK_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace testing {

struct Registry {
  std::vector<std::pair<std::string, std::function<void()>>> tests;
  int failures_in_current = 0;
  static Registry& get() {
    // A function-local static is built on first use, so Register objects in different source files
    // can add tests before main() whatever their initialisation order.
    static Registry r;
    return r;
  }
};

struct Register {
  Register(const char* name, std::function<void()> body) {
    Registry::get().tests.emplace_back(name, std::move(body));
  }
};

// Only records the failure and returns, so the test body carries on and can report several failed
// checks.
inline void fail(const char* file, int line, const std::string& what) {
  std::printf("  FAILED %s:%d: %s\n", file, line, what.c_str());
  ++Registry::get().failures_in_current;
}

}  // namespace testing

// Declares the function first so that the static Register object can take its address, then opens
// the definition whose body follows the macro.
#define TEST_CASE(name)                                              \
  static void name();                                                \
  static const testing::Register register_##name(#name, name);       \
  static void name()

#define CHECK(cond) \
  do { if (!(cond)) testing::fail(__FILE__, __LINE__, #cond); } while (0)

// Exact equality of doubles, bit for bit (NaN equals NaN, +0 differs from -0).
#define CHECK_SAME(a, b) \
  do { if (!testing::same_bits((a), (b))) testing::fail(__FILE__, __LINE__, #a " same bits as " #b); } while (0)

// Negating <= instead of testing > makes a NaN difference fail.
#define CHECK_NEAR(a, b, tol)                                                   \
  do { if (!(std::fabs((a) - (b)) <= (tol)))                                    \
      testing::fail(__FILE__, __LINE__, #a " near " #b); } while (0)

#include <cmath>
#include <cstring>
#include <cstdint>

namespace testing {
inline bool same_bits(double a, double b) {
  // Compares the copied bit patterns because == on doubles would call +0 and -0 equal and NaN
  // unequal to itself.
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}
}  // namespace testing

// X'X of the n x q column-major data x, symmetric bit for bit.
inline std::vector<double> crossprod_columns(const std::vector<double>& x, int n, int q) {
  std::vector<double> c(static_cast<std::size_t>(q) * q);
  // Each sum is computed once for b >= a and stored in both places, so rounding cannot make the
  // two halves differ.
  for (int a = 0; a < q; ++a)
    for (int b = a; b < q; ++b) {
      double s = 0.0;
      for (int i = 0; i < n; ++i)
        s += x[i + static_cast<std::size_t>(n) * a] * x[i + static_cast<std::size_t>(n) * b];
      c[a + static_cast<std::size_t>(q) * b] = c[b + static_cast<std::size_t>(q) * a] = s;
    }
  return c;
}

#endif
