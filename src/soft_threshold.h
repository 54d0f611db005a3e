// Soft-thresholding shared by both estimators; plain C++, no R headers.
#ifndef ZELVORA_SOFT_THRESHOLD_H
#define ZELVORA_SOFT_THRESHOLD_H

#include <cmath>

namespace zelvora {

// S(z, t) = sign(z) * max(|z| - t, 0) with sign(z) = +1 for z >= 0 and -1
// otherwise (NaN included). Returns +0 when |z| - t <= 0 and NaN when |z| - t
// is NaN, so a NaN never turns into a silent zero.
inline double soft_threshold(double z, double t) {
  const double excess = std::fabs(z) - t;
  if (excess <= 0.0) return 0.0;
  return (z >= 0.0 ? 1.0 : -1.0) * excess;
}

}  // namespace zelvora

#endif
