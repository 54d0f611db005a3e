# Inference on every pair of variables from a fitted network and the
# cross-products of the data: a refitted partial correlation per pair, its
# residual degrees of freedom, p-values, Benjamini-Hochberg q-values over all
# q (q - 1) / 2 pairs, and Fisher-z intervals.
#
# For a pair (i, j) the network gives each variable's partners N_i and N_j.
# The partial correlation of i and j given S = (N_i u N_j) \ {i, j} equals
# their partial correlation given every other variable whenever S holds the
# pair's true partners, and i and j are independent given S as soon as S
# holds the true partners of one of them. Given S it is an ordinary partial
# correlation of n observations with nu = n - 1 - |S| residual degrees of
# freedom: its t-test (nu - 1 degrees of freedom) is exact and atanh of it
# has variance 1 / (nu - 2). This is the regression on the neighbourhoods of
# the pair that Ren, Sun, Zhang and Zhou (2015) make efficient, with
# least-squares refits in place of their scaled lasso.
#
# Forming S for each of the q (q - 1) / 2 pairs is too slow beyond a few
# hundred variables, so every pair is first screened by a statistic formed for
# all pairs at once, in blocks: the correlation r of the residuals e_i and e_j
# of each variable's least-squares regression on its own partners. Under
# independence E[e_i'e_j] = 0 and Var = s_i^2 s_j^2 tr((I - P_i)(I - P_j)),
# P_i the projection on N_i; the trace is (n - 1) - a - b + tr(P_i P_j) with
# a = |N_i|, b = |N_j|, and tr(P_i P_j) is taken as the c shared partners plus
# (a - c)(b - c) / (n - 1) for the rest (as for unrelated partners; related
# ones give more, so the variance is if anything overstated). With
# s_i^2 = rss_i / (n - 1 - a) this makes r a correlation with
# nu = (n - 1 - a)(n - 1 - b) / trace degrees of freedom, which is
# n - 1 - a when both have the same partners, where r is the partial
# correlation given them. The pairs of the network, those asked for, and the
# pairs whose screening p-value is small (the ones that can reach a small
# q-value) get the partial correlation given S; the rest keep the screening
# one. Liu (2013) tests residual correlations of nodewise regressions in the
# same way, with lasso residuals and a bias correction.

# Screening p-values below this get the partial correlation given S: those
# of the network's pairs decide the q-values, and the others are at most
# ten per variable among independent pairs.
exact_share <- function(q) min(0.1, 10 * q / choose(q, 2))

# p-values above this enter the q-values by bins of this width, exactly
# below it, so that memory stays at the pairs that can matter.
kept_p <- 0.1
p_bin <- 1e-4

# Each variable's least-squares regression on its partners from the
# cross-products C0 of n observations: the sparse q x q matrix whose column
# i gives e_i = X %*% coef[, i] (1 at i, minus the coefficients at the
# partners), the residual sums of squares and the partner counts.
neighbourhood_regressions <- function(C0, partners, n) {
  q <- ncol(C0)
  degree <- lengths(partners)
  too_many <- which(degree > n - 5)
  if (length(too_many)) {
    abort("Variable", plural(too_many), " ", name_list(colnames(C0)[too_many]),
          " ha", if (length(too_many) > 1) "ve" else "s", " more than n - 5 = ", n - 5,
          " partners in the network, too many for a regression on them to leave ",
          "residual degrees of freedom. Use a sparser network (a larger `lambda`).")
  }
  coef <- lapply(seq_len(q), function(i) {
    p <- partners[[i]]
    if (length(p) == 0) return(numeric(0))
    solve(C0[p, p, drop = FALSE], C0[p, i])
  })
  rss <- vapply(seq_len(q), function(i) {
    p <- partners[[i]]
    C0[i, i] - sum(C0[i, p] * coef[[i]])
  }, numeric(1))
  columns <- Matrix::sparseMatrix(i = c(seq_len(q), unlist(partners)),
                                  j = c(seq_len(q), rep(seq_len(q), degree)),
                                  x = c(rep(1, q), -unlist(coef)), dims = c(q, q))
  list(coef = columns, rss = rss, degree = degree)
}

# The partial correlation of every pair (i[k], j[k]) given the union of their
# partners, and its residual degrees of freedom.
conditional_parcor <- function(C0, partners, n, i, j) {
  r <- nu <- numeric(length(i))
  for (k in seq_along(i)) {
    given <- setdiff(union(partners[[i[k]]], partners[[j[k]]]), c(i[k], j[k]))
    pair <- c(i[k], j[k])
    block <- C0[pair, pair]
    if (length(given)) {
      block <- block - C0[pair, given, drop = FALSE] %*%
        solve(C0[given, given, drop = FALSE], C0[given, pair, drop = FALSE])
    }
    r[k] <- block[1, 2] / sqrt(block[1, 1] * block[2, 2])
    nu[k] <- n - 1 - length(given)
  }
  list(r = r, nu = nu)
}

# Two-sided p-value of a partial correlation r with nu residual degrees of
# freedom: its t statistic on nu - 1 degrees of freedom.
parcor_statistic <- function(r, nu) r * sqrt((nu - 1) / pmax(1 - r^2, 1e-300))
parcor_p_value <- function(r, nu) 2 * stats::pt(-abs(parcor_statistic(r, nu)), nu - 1)

# Column blocks of about 2^23 entries (64 MB of doubles per dense block).
column_blocks <- function(q) {
  width <- max(1, floor(2^23 / q))
  split(seq_len(q), ceiling(seq_len(q) / width))
}

# One pass over the pairs i < j in column blocks. For every pair not in
# `exact` (a logical sparse matrix, TRUE where the pair gets the partial
# correlation given S), the screening statistic: with `keep_all`, all of
# them are returned; otherwise only those whose p-value falls below
# `exact_below` (to be recomputed) or `kept_p`, and a histogram of the rest.
screen_pairs <- function(C0, regressions, n, exact, exact_below, keep_all) {
  q <- ncol(C0)
  coef <- regressions$coef
  degree <- regressions$degree
  df <- n - 1 - degree
  adjacency <- methods::as(abs(coef) > 0, "dMatrix")
  Matrix::diag(adjacency) <- 0
  parts <- list()
  histogram <- numeric(ceiling((1 - kept_p) / p_bin))
  for (block in column_blocks(q)) {
    products <- as.matrix(Matrix::crossprod(coef, C0 %*% coef[, block, drop = FALSE]))
    shared <- as.matrix(Matrix::crossprod(adjacency, adjacency[, block, drop = FALSE]))
    at <- which(row(products) < matrix(block, q, length(block), byrow = TRUE) &
                  !as.matrix(exact[, block, drop = FALSE]))
    i <- (at - 1) %% q + 1
    j <- block[(at - 1) %/% q + 1]
    a <- degree[i]
    b <- degree[j]
    c <- shared[at]
    trace <- (n - 1) - a - b + c + (a - c) * (b - c) / (n - 1)
    r <- products[at] / sqrt(regressions$rss[i] * regressions$rss[j])
    nu <- df[i] * df[j] / trace
    p <- parcor_p_value(r, nu)
    keep <- keep_all | p < max(kept_p, exact_below)
    parts[[length(parts) + 1]] <- data.frame(i = i[keep], j = j[keep], r = r[keep],
                                             nu = nu[keep], p = p[keep])
    bins <- ceiling((p[!keep] - kept_p) / p_bin)
    histogram <- histogram + tabulate(pmin(pmax(bins, 1), length(histogram)), length(histogram))
  }
  list(pairs = do.call(rbind, parts), histogram = histogram)
}

# Benjamini-Hochberg q-values of the p-values `p` among all `m` pairs, whose
# other p-values are in `others` (exact) and `histogram` (counts by bins of
# width p_bin above kept_p, each taken at its bin's upper end, which can
# only raise a q-value, and by less than p_bin / kept_p of it).
bh_q_values <- function(p, others, histogram, m) {
  edges <- kept_p + p_bin * seq_along(histogram)
  values <- c(p, others, edges)
  counts <- c(rep(1, length(p) + length(others)), histogram)
  order <- order(values)
  rank <- cumsum(counts[order])
  q <- rev(cummin(rev(pmin(1, m * values[order] / rank))))
  q[match(seq_along(p), order)]
}

# The inference table of the pairs in `rows` (a two-column matrix i < j),
# of every pair with rows = NULL, or of the pairs given their partial
# correlation given S with rows = "refitted", for the network `network`
# fitted to the cross-products C0 of n observations: i, j, debiased, df,
# statistic, p.value, q.value, conf.low, conf.high.
pair_inference <- function(C0, n, network, rows, level) {
  q <- ncol(C0)
  partners <- network_partners(network)
  regressions <- neighbourhood_regressions(C0, partners, n)
  linked <- network_edges(network)
  chosen <- unique(rbind(cbind(linked %% q + 1, linked %/% q + 1), if (is.matrix(rows)) rows))
  exact <- Matrix::sparseMatrix(i = chosen[, 1], j = chosen[, 2], x = TRUE, dims = c(q, q))
  screened <- screen_pairs(C0, regressions, n, exact, exact_share(q), is.null(rows))
  others <- screened$pairs
  recompute <- others$p < exact_share(q)
  pairs <- rbind(data.frame(i = chosen[, 1], j = chosen[, 2]),
                 others[recompute, c("i", "j")])
  refit <- conditional_parcor(C0, partners, n, pairs$i, pairs$j)
  pairs$r <- refit$r
  pairs$nu <- refit$nu
  pairs$p <- parcor_p_value(pairs$r, pairs$nu)
  others <- others[!recompute, , drop = FALSE]
  m <- choose(q, 2)
  if (is.null(rows)) {
    table <- rbind(pairs, others)
    table$q.value <- bh_q_values(table$p, numeric(0), screened$histogram, m)
  } else if (identical(rows, "refitted")) {
    table <- pairs
    table$q.value <- bh_q_values(table$p, others$p, screened$histogram, m)
  } else {
    wanted <- match(paste(rows[, 1], rows[, 2]), paste(pairs$i, pairs$j))
    table <- pairs[wanted, , drop = FALSE]
    table$q.value <- bh_q_values(table$p, c(pairs$p[-wanted], others$p), screened$histogram, m)
  }
  interval_columns(table, level)
}

# Fisher-z intervals: atanh of a partial correlation with nu residual
# degrees of freedom has variance 1 / (nu - 2).
interval_columns <- function(table, level) {
  z <- stats::qnorm(1 - (1 - level) / 2)
  half <- z / sqrt(pmax(table$nu - 2, 1))
  centre <- atanh(pmax(-1, pmin(1, table$r)))
  data.frame(i = table$i, j = table$j, debiased = table$r, df = table$nu,
             statistic = parcor_statistic(table$r, table$nu), p.value = table$p,
             q.value = table$q.value, conf.low = tanh(centre - half),
             conf.high = tanh(centre + half))
}

# With many more observations than variables: every pair's partial
# correlation given all the others, from the inverse of C0, with
# nu = n - 1 - (q - 2) residual degrees of freedom; the classical exact test.
classical_inference <- function(C0, n, rows, level) {
  q <- ncol(C0)
  precision <- solve(C0)
  parcor <- -stats::cov2cor(precision)
  if (is.null(rows)) rows <- which(upper.tri(parcor), arr.ind = TRUE)
  r <- parcor[rows]
  nu <- rep(n - 1 - (q - 2), length(r))
  p_all <- parcor_p_value(parcor[upper.tri(parcor)], n - 1 - (q - 2))
  p <- parcor_p_value(r, nu)
  q_all <- stats::p.adjust(p_all, "BH")
  table <- data.frame(i = rows[, 1], j = rows[, 2], r = r, nu = nu, p = p)
  upper <- which(upper.tri(parcor))
  table$q.value <- q_all[match((rows[, 2] - 1) * q + rows[, 1], upper)]
  interval_columns(table, level)
}
