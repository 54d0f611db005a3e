/*
 * Runs the registered tests in order, counting a test with several failed checks once, and exits
 * with 1 if any failed.
 */
#include "check.h"

int main() {
  auto& registry = testing::Registry::get();
  int passed = 0, failed = 0;
  for (auto& [name, body] : registry.tests) {
    registry.failures_in_current = 0;
    body();
    if (registry.failures_in_current == 0) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAIL %s\n", name.c_str());
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
