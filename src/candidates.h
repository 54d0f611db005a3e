// Candidates of rho: for every variable, the sorted indices outside of which
// its row of rho is +0. The descent hands them out with the rho they describe
// (ParcorDescent::candidates()), so that the statistics between two descents
// visit a few entries per row instead of scanning all of them.
#ifndef ZELVORA_CANDIDATES_H
#define ZELVORA_CANDIDATES_H

#include <cstdint>
#include <vector>

namespace zelvora {

using Candidates = std::vector<std::vector<std::uint32_t>>;

}  // namespace zelvora

#endif
