// Fixed thresholds of the estimators. Both are 1e-6 but mean different
// things, so each has its own name and may change alone.
#ifndef ZELVORA_THRESHOLDS_H
#define ZELVORA_THRESHOLDS_H

namespace zelvora {

// A coordinate descent stops after a sweep in which no coefficient moved by
// this much or more.
constexpr double kSweepTolerance = 1e-6;

// Two variables are partners (an edge of the network) when their partial
// correlation exceeds this in magnitude; partners make up the degrees and
// the degree weights.
constexpr double kEdgeThreshold = 1e-6;

}  // namespace zelvora

#endif
