// Decodes a fuzzer's byte string into sizes and doubles. Sizes are kept small
// so that every input runs in milliseconds; values favour the ones that break
// numerical code (NaN, infinities, signed zeros, denormals, extremes) and
// otherwise take eight raw bytes, so any bit pattern can appear.
#ifndef ZELVORA_FUZZ_INPUT_H
#define ZELVORA_FUZZ_INPUT_H

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zelvora_fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // An integer in [lo, hi].
  int in_range(int lo, int hi) {
    const unsigned span = static_cast<unsigned>(hi - lo) + 1u;
    return lo + static_cast<int>(byte() % span);
  }

  // Any 32-bit integer, extremes included.
  int any_int() {
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits = (bits << 8) | byte();
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  double value() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    static const double special[] = {
        0.0, -0.0, 1.0, -1.0, 2.0, 0.5, std::numeric_limits<double>::quiet_NaN(), inf, -inf,
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        DBL_MIN, DBL_MAX, -DBL_MAX, 1e150, 1e-150, 1e-6, 1e6, 3.0, -2.5};
    constexpr unsigned n_special = sizeof special / sizeof special[0];
    const std::uint8_t pick = byte();
    if (pick < 160) return special[pick % n_special];
    if (pick < 224) return static_cast<double>(static_cast<std::int8_t>(byte())) / 8.0;
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits = (bits << 8) | byte();
    double raw;
    std::memcpy(&raw, &bits, sizeof raw);
    return raw;
  }

  std::vector<double> values(std::size_t count) {
    std::vector<double> out(count);
    for (double& v : out) v = value();
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace zelvora_fuzz

#endif
