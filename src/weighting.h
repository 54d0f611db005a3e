// How the regressions of the path estimator are weighted.
#ifndef ZELVORA_WEIGHTING_H
#define ZELVORA_WEIGHTING_H

namespace zelvora {

enum class Weighting {
  kEqual,     // every weight 1
  kVariance,  // proportional to the inverse residual variances
  kDegree,    // by partner count, raised by the largest count
};

// The routine's integer codes of the weightings, as its checks name them; the
// R side's weight_codes (R/zelvora_path.R) are the same, and
// tests/testthat/test-zelvora_path.R ties the two.
constexpr char kWeightingCodes[] = "0 (equal), 1 (variance), 2 (degree)";

inline bool is_weighting_code(int code) { return code == 0 || code == 1 || code == 2; }

// The weighting that the routine's integer code names: 0 equal, 1 variance,
// any other value degree.
inline Weighting weighting_from_code(int code) {
  if (code == 0) return Weighting::kEqual;
  if (code == 1) return Weighting::kVariance;
  return Weighting::kDegree;
}

}  // namespace zelvora

#endif
