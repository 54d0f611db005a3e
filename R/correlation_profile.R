# What the fit needs to know of the correlations between the variables
# before it starts: the pairs correlated so strongly that they break the
# model (collinearity.R), and how many pairs each penalty value can open,
# which sets its cost (penalty_costs()). Both come from one pass over the
# upper triangle of the correlation matrix in blocks of columns, so that no
# q x q temporary is made: at 10,000 variables each would take 800 MB.

# Resolution of the histogram of absolute correlations.
profile_bins <- 4096

# list(q, counts, near): `counts` are the pairs i < j by absolute correlation
# in `profile_bins` equal bins of [0, 1] (values at or above 1 in the last),
# `near` the pairs whose absolute correlation reaches `near_limit`, as a data
# frame of `first`, `second` (column indices) and `correlation`. Columns go in
# blocks of at most `block_entries` entries: the rectangle above the block's
# diagonal square, then the upper part of the square.
correlation_profile <- function(C0, near_limit = near_duplicate_correlation,
                                block_entries = 2^20) {
  q <- nrow(C0)
  scale <- sqrt(diag(C0))
  block <- max(1, floor(block_entries / q))
  counts <- numeric(profile_bins)
  near <- list()
  for (first in seq(1, q, by = block)) {
    cols <- first:min(q, first + block - 1)
    parts <- list(correlation_block(C0, scale, seq_len(first - 1), cols),
                  correlation_block(C0, scale, cols, cols, upper = TRUE))
    for (part in parts) {
      size <- abs(part$r)
      bin <- as.integer(size * profile_bins) + 1L
      bin[bin > profile_bins] <- profile_bins
      counts <- counts + tabulate(bin, profile_bins)
      strong <- which(size >= near_limit)
      if (length(strong)) near[[length(near) + 1]] <- block_pairs(part, strong)
    }
  }
  list(q = q, counts = counts, near = do.call(rbind, c(list(no_pairs()), near)))
}

# Correlations of the pairs rows x cols (only those above the diagonal with
# `upper`), as the correlation matrix C0 / outer(scale, scale) holds them,
# with the positions they were taken from.
correlation_block <- function(C0, scale, rows, cols, upper = FALSE) {
  r <- C0[rows, cols, drop = FALSE] / outer(scale[rows], scale[cols])
  keep <- if (upper) which(upper.tri(r)) else seq_along(r)
  list(r = r[keep], keep = keep, rows = rows, cols = cols)
}

# The pairs at positions `at` of a block, by column index, with their
# correlation.
block_pairs <- function(part, at) {
  position <- part$keep[at] - 1
  data.frame(first = part$rows[position %% length(part$rows) + 1],
             second = part$cols[position %/% length(part$rows) + 1],
             correlation = part$r[at])
}

no_pairs <- function() data.frame(first = integer(0), second = integer(0), correlation = numeric(0))

# Pairs whose absolute correlation exceeds `lambda`, from a profile; pairs in
# the bin of `lambda` count as below it.
pairs_above <- function(profile, lambda) {
  above <- rev(cumsum(rev(profile$counts)))  # pairs in each bin and beyond
  bin <- pmin(floor(lambda * profile_bins), profile_bins - 1) + 2
  ifelse(bin > profile_bins, 0, above[pmin(bin, profile_bins)])
}
