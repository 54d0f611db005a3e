# The penalty grid: log-spaced and decreasing, from the smallest penalty at
# which the fitted network is empty down to `lambda_min_ratio` times it.

# Users pass and see the penalty on the correlation scale, as with glasso and
# huge; the path routine takes it on the cross-product scale of `C0`. From
# the empty start a pair (j, k) with unit weights opens when
# (C0[j, j] + C0[k, k]) * |cor(j, k)| exceeds the routine's penalty, so one
# unit on the correlation scale is twice the diagonal of `C0`: 2 (n - 1) for
# standardised data, whose network is then empty from about the largest
# absolute correlation whatever n. Unstandardised data take their average
# diagonal. Each refit converts with its own `C0`, so subsample fits are
# penalised alike.
penalty_unit <- function(C0) 2 * mean(diag(C0))

penalty_grid <- function(C0, n, weight, nlambda, lambda_min_ratio, control) {
  lambda_max <- empty_network_penalty(C0, n, weight, control)
  if (nlambda == 1) return(lambda_max)
  grid <- exp(seq(log(lambda_max), log(lambda_max * lambda_min_ratio), length.out = nlambda))
  grid[1] <- lambda_max  # exp(log(x)) need not return x exactly
  grid
}

# From the all-zero start, an outer iteration keeps every pair at zero
# exactly when, for every pair (j, k), neither its start value
# S((B(k,j) + B(j,k)) * G(j,k), lambda) nor its first pair update
# S(G(j,k) * B(k,j) + G(k,j) * B(j,k), lambda) (both before the division by
# the pair's curvature, which preserves the comparison) moves away from zero.
# An empty fit leaves `sig` unchanged, so the second outer iteration differs
# from the first only by the weights computed from the empty network (not
# exactly 1 in floating point, and proportional to `sig` for the variance
# weights); it then converges. Above both bounds, computed with the fit's own
# floating point operations, the fit is empty. The two bounds agree up to
# rounding except for variance weights on unstandardised data, where the
# first iteration may open edges that the reweighted second one closes
# again; there the smallest empty penalty lies between the bounds and is
# found by bisection on actual fits.
empty_network_penalty <- function(C0, n, weight, control) {
  sig <- n / diag(C0)
  # The two weightings often coincide (always for equal weights), and the
  # bound costs a pass over q^2 pairs.
  weights <- unique(list(rep(1, length(sig)), weights_of_empty_network(weight, sig)))
  bounds <- vapply(weights, function(w) first_update_bound(C0, sqrt(w), sqrt(sig / w)), numeric(1))
  empty <- function(lambda) {
    length(fit_penalty(lambda, C0, n, weight, control)$parcor@x) == nrow(C0)
  }
  unit <- penalty_unit(C0)
  bisect_empty(min(bounds) / unit, correlation_scale_above(max(bounds), unit), empty)
}

# The smallest penalty on the correlation scale that the routine receives
# as at least `bound`: the quotient may round down, and a penalty a rounding
# below the bound can open a pair.
correlation_scale_above <- function(bound, unit) {
  lambda <- bound / unit
  while (lambda * unit < bound) lambda <- lambda * (1 + 2^-51)
  lambda
}

# Smallest penalty in [low, high] with an empty fit, to a relative 1e-9,
# given that `high` is empty and that emptiness holds above some threshold.
bisect_empty <- function(low, high, empty) {
  if (high - low <= 1e-6 * high) return(high)  # the bounds agree
  while (high - low > 1e-9 * high) {
    mid <- (low + high) / 2
    if (empty(mid)) high <- mid else low <- mid
  }
  high
}

weights_of_empty_network <- function(weight, sig) {
  q <- length(sig)
  if (weight == "equal") return(rep(1, q))
  if (weight == "variance") return((sig / ordered_sum(sig)) * q)
  (rep(2, q) / (2 * q)) * q  # every count 1, raised by the largest count
}

# Left-to-right sum from 0, as the weight update forms it.
ordered_sum <- function(v) {
  total <- 0
  for (value in v) total <- total + value
  total
}

# Largest start or first-update numerator over the pairs j < k, from the
# upper triangle of `C0`, the one that the path routine reads. Both
# numerators of (k, j) equal those of (j, k) bit for bit, so the other half
# would add nothing. Columns go in blocks of at most 65,000 entries, so that
# the temporaries stay in cache: the rectangle above the block's diagonal
# square, then the upper part of the square.
first_update_bound <- function(C0, wsqrt, ratio, block = max(1, floor(2^16 / nrow(C0)))) {
  q <- nrow(C0)
  unit <- all(wsqrt == 1)
  bound <- 0
  for (first in seq(1, q, by = block)) {
    cols <- first:min(q, first + block - 1)
    bound <- max(bound,
                 largest_numerator(C0, wsqrt, ratio, seq_len(first - 1), cols, unit),
                 largest_numerator(C0, wsqrt, ratio, cols, cols, unit, upper = TRUE))
  }
  bound
}

# Largest absolute start or first-update numerator of the pairs rows x cols
# (only those above the diagonal with `upper`), with the fit's own floating
# point operations. With unit weights G is C0 itself, as 1 * 1 * x is x. The
# two numerators are the same product rounded differently: each lies within
# two roundings of it, so a first update can only exceed the largest start
# where its own start comes within a few units of 2^-53 of it (or of the
# subnormal range), and only those are formed.
largest_numerator <- function(C0, wsqrt, ratio, rows, cols, unit, upper = FALSE) {
  G <- C0[rows, cols, drop = FALSE]
  if (!unit) G <- outer(wsqrt[rows], wsqrt[cols]) * G
  r_col <- rep(ratio[cols], each = length(rows))
  B_row_col <- r_col / ratio[rows]
  B_col_row <- ratio[rows] / r_col
  if (upper) {
    above <- upper.tri(G)
    G <- G[above]
    B_row_col <- B_row_col[above]
    B_col_row <- B_col_row[above]
  }
  if (length(G) == 0) return(0)
  start <- abs((B_row_col + B_col_row) * G)
  largest <- max(start)
  near <- which(start >= largest * (1 - 2^-40) - 2^-1000)
  max(largest, abs(G[near] * B_col_row[near] + G[near] * B_row_col[near]))
}
