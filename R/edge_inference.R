# Inference on every pair of variables from a fitted network and the
# cross-products C0 of n observations: a test of "no edge" per pair with
# Benjamini-Hochberg q-values over all q (q - 1) / 2 pairs, and an estimate
# of each partial correlation with a Fisher-z interval. Everything is a
# partial correlation given a set S of variables found from the network's
# partners: an ordinary partial correlation of n observations with
# nu = n - 1 - |S| residual degrees of freedom, whose t-test on nu - 1
# degrees of freedom is exact and whose atanh has variance 1 / (nu - 2).
#
# The test of (i, j) is given the partners of one of the two, the one with
# fewer (the other left out): i and j are independent given the true
# partners of i whenever they are not linked (the local Markov property), so
# the test holds as far as the network's partners contain the true ones, and
# conditioning on few variables keeps the effect large (a leaf of a hub given
# its only partner). It is formed for all pairs at once in column blocks from
# each variable's least-squares regression on its partners: with e_i its
# residuals and P_i the projection on its partners, the partial correlation
# of i and j given them is e_i'x_j / sqrt(e_i'e_i x_j'(I - P_i)x_j).
# Tests that need less of the network lose too much
# (bench/results/edge-tests-2027-01-04.md): the larger p-value given i's and
# given j's partners, valid when either set holds the true partners, rejects
# only 1.2 to 3.4 % of pairs without an edge at 5 %, and both it and the test
# given the partners of either lose most edges of hubs (power 0.02 to 0.28
# against 0.78 to 1 on hub graphs of up to 300 observations), whose partial
# correlations given all of the hub's other partners are small. Where this
# test's false discovery proportion exceeds 0.1, the test given the partners
# of either has as much or more, and the larger p-value less only by being
# conservative throughout; tests given the true partners of the variable
# with fewer reach 0.100 to 0.107 in 12 of the 20 settings: Benjamini-Hochberg
# at 0.1 over these dependent tests has no margin to spare.
#
# Where the network's partners miss much of what links the variables
# (missed_partners()), the default turns to the classical test given all
# other variables when there are more than q + 2 observations.
#
# The estimate is the partial correlation given S = the partners of either
# (i and j left out), which is the partial correlation given all other
# variables when S holds the pair's true partners, without the penalty's
# bias: the regression on the neighbourhoods of the pair of Ren, Sun, Zhang
# and Zhou (2015), with least-squares refits in place of their scaled lasso.
# It is formed pair by pair, for the rows asked for and for every pair whose
# test has a small p-value; the other rows of a table of all pairs take the
# correlation of the residuals e_i and e_j, which is the same when both
# variables have the same partners, with degrees of freedom from the overlap
# of their regressions (see neighbourhood_screen()).

# Tests with p-values below this also get the estimate given S in a table
# of all pairs: the pairs that may be edges, and among pairs without one at
# most ten per variable.
exact_share <- function(q) min(0.1, 20 / (q - 1))

# p-values above this enter the q-values by bins of this width, exactly
# below it, so that memory stays at the pairs that can matter.
kept_p <- 0.1
p_bin <- 1e-4

# Each variable's least-squares regression on its partners from the
# cross-products C0 of n observations: `coef`, the sparse q x q matrix whose
# column i gives e_i = X %*% coef[, i] (1 at i, minus the coefficients at
# the partners); the variables with one partner (`single`) and that partner;
# for those with several, `whiten`, the sparse block-diagonal matrix that
# maps their rows C0[partners, ], stacked, to R_i^-T C0[N_i, ] with R_i the
# Cholesky factor of C0[N_i, N_i], whose squared column sums over variable
# i's rows are x_j'P_i x_j, and `owner`, the variable of each stacked row;
# the residual sums of squares and the partner counts.
neighbourhood_regressions <- function(C0, partners, n) {
  q <- ncol(C0)
  degree <- lengths(partners)
  too_many <- which(degree > n - 5)
  if (length(too_many)) {
    abort("Variable", plural(too_many), " ", name_list(colnames(C0)[too_many]),
          " ha", if (length(too_many) > 1) "ve" else "s", " more than n - 5 = ", n - 5,
          " partners in the network, too many for a regression on them to leave ",
          "residual degrees of freedom. Use a sparser network (a larger `lambda`).",
          class = "zelvora_error_input")
  }
  linked <- which(degree > 0)
  coef <- vector("list", q)
  whiten <- vector("list", q)
  # Most variables of a sparse network have one partner, in closed form.
  single <- which(degree == 1)
  partner <- vapply(partners[single], `[[`, numeric(1), 1)
  coef[single] <- as.list(C0[cbind(partner, single)] / C0[cbind(partner, partner)])
  whiten[single] <- as.list(1 / sqrt(C0[cbind(partner, partner)]))
  for (i in which(degree > 1)) {
    R <- partner_factor(C0, partners[[i]], colnames(C0)[i])
    coef[[i]] <- backsolve(R, backsolve(R, C0[partners[[i]], i], transpose = TRUE))
    whiten[[i]] <- t(backsolve(R, diag(nrow(R))))
  }
  rss <- diag(C0)
  rss[linked] <- rss[linked] - vapply(linked, function(i) {
    sum(C0[i, partners[[i]]] * coef[[i]])
  }, numeric(1))
  columns <- Matrix::sparseMatrix(i = c(seq_len(q), unlist(partners)),
                                  j = c(seq_len(q), rep(seq_len(q), degree)),
                                  x = c(rep(1, q), -as.numeric(unlist(coef))), dims = c(q, q))
  several <- which(degree > 1)
  list(coef = columns, rss = rss, degree = degree, single = single, partner = partner,
       stacked = unlist(partners[several]), owner = rep(several, degree[several]),
       whiten = block_diagonal(whiten[several]))
}

# The sparse block-diagonal matrix of square blocks (numbers or matrices).
block_diagonal <- function(blocks) {
  size <- vapply(blocks, NROW, numeric(1))
  offset <- rep(cumsum(size) - size, size^2)
  within <- sequence(size^2) - 1
  side <- rep(size, size^2)
  total <- sum(size)
  Matrix::sparseMatrix(i = offset + within %% side + 1, j = offset + within %/% side + 1,
                       x = as.numeric(unlist(blocks)), dims = c(total, total))
}

partner_factor <- function(C0, partners, name) {
  tryCatch(chol(C0[partners, partners, drop = FALSE]), error = function(e) {
    abort("The partners of `", name, "` in the network are collinear in the data, so ",
          "a regression on them is not determined. Use a sparser network (a larger ",
          "`lambda`).", class = "zelvora_error_input")
  })
}

# x_j'P_i x_j for the variables `rows` (i) and `cols` (j), a dense matrix:
# C0[p, j]^2 / C0[p, p] for a variable with one partner p, and over the
# stacked rows of the others in slices of about 2^22 entries.
projected_squares <- function(C0, regressions, rows, cols) {
  out <- matrix(0, length(rows), length(cols))
  one <- which(regressions$single %in% rows)
  p <- regressions$partner[one]
  out[match(regressions$single[one], rows), ] <- C0[p, cols, drop = FALSE]^2 / C0[cbind(p, p)]
  keep <- which(regressions$owner %in% rows)
  # Slices of whole variables: each row goes with its variable's first.
  owners <- regressions$owner[keep]
  start <- match(owners, owners)
  for (part in split(keep, (start - 1) %/% max(1, floor(2^22 / length(cols))))) {
    whitened <- dense(regressions$whiten[part, part, drop = FALSE] %*%
                        C0[regressions$stacked[part], cols, drop = FALSE])
    sums <- rowsum(whitened^2, regressions$owner[part])
    out[match(as.integer(rownames(sums)), rows), ] <- sums
  }
  out
}

# Gamma[, block]' C0, the block's residuals against every variable, as a
# block x q matrix, from the rows of C0 the block's regressions use (so
# that C0 itself is never copied).
residual_rows <- function(coef, C0, block) {
  part <- coef[, block, drop = FALSE]
  used <- sort(unique(part@i)) + 1
  dense(Matrix::crossprod(part[used, , drop = FALSE], C0[used, , drop = FALSE]))
}

# The partial correlation of every pair (i[k], j[k]) given the variables
# given[[k]], and its residual degrees of freedom; NA where they are too
# many for the observations or collinear.
conditional_parcor <- function(C0, n, i, j, given) {
  r <- rep(NA_real_, length(i))
  size <- lengths(given)
  # Given none or one variable, in closed form.
  cor <- function(a, b) C0[cbind(a, b)] / sqrt(C0[cbind(a, a)] * C0[cbind(b, b)])
  none <- size == 0
  r[none] <- cor(i[none], j[none])
  one <- which(size == 1)
  k <- vapply(given[one], `[[`, numeric(1), 1)
  r[one] <- (cor(i[one], j[one]) - cor(i[one], k) * cor(j[one], k)) /
    sqrt((1 - cor(i[one], k)^2) * (1 - cor(j[one], k)^2))
  for (k in which(size > 1 & size <= n - 5)) {
    pair <- c(i[k], j[k])
    block <- C0[pair, pair]
    g <- given[[k]]
    if (length(g)) {
      fitted <- tryCatch(C0[pair, g, drop = FALSE] %*%
                           solve(C0[g, g, drop = FALSE], C0[g, pair, drop = FALSE]),
                         error = function(e) NULL)
      if (is.null(fitted)) next
      block <- block - fitted
    }
    r[k] <- block[1, 2] / sqrt(block[1, 1] * block[2, 2])
  }
  list(r = r, nu = n - 1 - lengths(given))
}

# The sets the test and the estimate of pairs (i, j) are given: the
# partners of the variable with fewer (the first on a tie), and those of
# either; i and j left out.
test_sets <- function(partners, i, j) {
  mapply(function(a, b) {
    pa <- setdiff(partners[[a]], b)
    pb <- setdiff(partners[[b]], a)
    if (length(pa) <= length(pb)) pa else pb
  }, i, j, SIMPLIFY = FALSE)
}

union_sets <- function(partners, i, j) {
  mapply(function(a, b) setdiff(union(partners[[a]], partners[[b]]), c(a, b)), i, j,
         SIMPLIFY = FALSE)
}

# A dense Matrix as a base matrix, without a copy.
dense <- function(m) if (is.matrix(m)) m else structure(m@x, dim = m@Dim)

pair_key <- function(i, j, q) (i - 1) + q * (j - 1)

# Two-sided p-value of a partial correlation r with nu residual degrees of
# freedom: its t statistic on nu - 1 degrees of freedom.
parcor_statistic <- function(r, nu) r * sqrt((nu - 1) / pmax(1 - r^2, 1e-300))
parcor_p_value <- function(r, nu) 2 * stats::pt(-abs(parcor_statistic(r, nu)), nu - 1)

# Column blocks of about 2^22 entries (32 MB of doubles per dense block; a
# block holds a few such matrices at a time).
column_blocks <- function(q) {
  width <- max(1, floor(2^22 / q))
  split(seq_len(q), ceiling(seq_len(q) / width))
}

# The tests of the pairs i < j that are not edges of the network (`edges`,
# the network's pairs as (i - 1) + q (j - 1)), in column blocks. Returns the
# tests whose p-value is below `kept_p` (all of them with `keep_all`), with
# the screen's estimate when `keep_all`, and a histogram of the others'
# p-values.
block_tests <- function(C0, regressions, n, edges, keep_all) {
  q <- ncol(C0)
  degree <- regressions$degree
  variance <- diag(C0)
  parts <- list()
  histogram <- numeric(ceiling((1 - kept_p) / p_bin))
  for (block in column_blocks(q)) {
    # The pairs i < j of the block's columns j (whole numbers, which halve
    # the memory of these long vectors), by position in a q x block matrix.
    i <- sequence(block - 1)
    j <- rep(block, block - 1)
    at <- i + (j - block[1]) * q
    in_block <- edges %/% q + 1 >= block[1] & edges %/% q + 1 <= block[length(block)]
    outside <- !at %in% (edges[in_block] %% q + 1 + (edges[in_block] %/% q + 1 - block[1]) * q)
    i <- i[outside]
    j <- j[outside]
    at <- at[outside]
    rm(outside)
    # Each pair tested given the partners of i (first) or of j: e_i'x_j or
    # x_i'e_j over the residual of the other's projection.
    fewer <- pmin(degree[i], degree[j])
    first <- degree[i] == fewer
    r <- numeric(length(at))
    whole <- length(block) == q
    residual_x <- dense(Matrix::crossprod(regressions$coef,
                                          if (whole) C0 else C0[, block, drop = FALSE]))
    projected <- projected_squares(C0, regressions, seq_len(q), block)
    r[first] <- residual_x[at[first]] /
      sqrt(regressions$rss[i[first]] * (variance[j[first]] - projected[at[first]]))
    # The same with the roles swapped, as block x q matrices (the same
    # matrices when one block holds every variable).
    swapped <- j - block[1] + 1 + length(block) * (i - 1)
    x_residual <- if (whole) residual_x else residual_rows(regressions$coef, C0, block)
    rm(residual_x)
    if (!whole) projected <- projected_squares(C0, regressions, block, seq_len(q))
    r[!first] <- x_residual[swapped[!first]] /
      sqrt(regressions$rss[j[!first]] * (variance[i[!first]] - projected[swapped[!first]]))
    rm(projected)
    nu <- n - 1 - fewer
    rm(fewer)
    p <- parcor_p_value(r, nu)
    keep <- keep_all | p < kept_p
    part <- data.frame(i = i[keep], j = j[keep], r = r[keep], nu = nu[keep], p = p[keep])
    if (keep_all) {
      screen <- neighbourhood_screen(C0, regressions, n, t(x_residual), block, at)
      part$estimate <- screen$r
      part$estimate_nu <- screen$nu
    }
    parts[[length(parts) + 1]] <- part
    bins <- ceiling((p[!keep] - kept_p) / p_bin)
    histogram <- histogram + tabulate(pmin(pmax(bins, 1), length(histogram)), length(histogram))
  }
  list(pairs = do.call(rbind, parts), histogram = histogram)
}

# The correlation of the residuals e_i and e_j of the pairs at positions
# `at` of a block, an estimate of their partial correlation. Under
# independence E[e_i'e_j] = 0 and Var = s_i^2 s_j^2 tr((I - P_i)(I - P_j));
# the trace is (n - 1) - a - b + tr(P_i P_j) with a, b the partner counts,
# and tr(P_i P_j) is taken as the c shared partners plus (a - c)(b - c) /
# (n - 1) for the rest (as for unrelated partners; related ones give more,
# so the variance is if anything overstated). With s_i^2 = rss_i / (n - 1 - a)
# this is a correlation with nu = (n - 1 - a)(n - 1 - b) / trace degrees of
# freedom, n - 1 - a when both have the same partners.
neighbourhood_screen <- function(C0, regressions, n, x_residual, block, at) {
  q <- ncol(C0)
  degree <- regressions$degree
  adjacency <- methods::as(abs(regressions$coef) > 0, "dMatrix")
  Matrix::diag(adjacency) <- 0
  products <- as.matrix(Matrix::crossprod(regressions$coef, x_residual))
  shared <- as.matrix(Matrix::crossprod(adjacency, adjacency[, block, drop = FALSE]))
  i <- (at - 1) %% q + 1
  j <- block[(at - 1) %/% q + 1]
  a <- degree[i]
  b <- degree[j]
  c <- shared[at]
  trace <- (n - 1) - a - b + c + (a - c) * (b - c) / (n - 1)
  list(r = products[at] / sqrt(regressions$rss[i] * regressions$rss[j]),
       nu = (n - 1 - a) * (n - 1 - b) / trace)
}

# Benjamini-Hochberg q-values of the p-values `p` among all `m` pairs, whose
# other p-values are in `others` (exact) and `histogram` (counts by bins of
# width p_bin above kept_p, each taken at its bin's upper end, which can
# only raise a q-value, and by less than p_bin / kept_p of it).
bh_q_values <- function(p, others, histogram, m) {
  edges <- kept_p + p_bin * seq_along(histogram)
  # A test without a value (collinear variables) counts as p = 1.
  values <- c(p, others, edges)
  values[is.na(values)] <- 1
  counts <- c(rep(1, length(p) + length(others)), histogram)
  order <- order(values)
  rank <- cumsum(counts[order])
  q <- rev(cummin(rev(pmin(1, m * values[order] / rank))))
  replace(q[match(seq_along(p), order)], is.na(p), NA_real_)
}

# The inference table by `method` ("neighbourhood", or "auto" below ten
# observations per variable; "classical" goes straight to
# classical_inference()) of the pairs in `rows` (a two-column matrix i < j),
# of every pair with rows = NULL, or of the pairs whose q-value is below
# `q_below`, for the network `network` fitted to the cross-products C0 of n
# observations: i, j, debiased, conf.low, conf.high, df, statistic, p.value,
# q.value, with the test actually used in its "method" attribute. Where the
# network's partners miss what links the variables (missed_partners()),
# "auto" turns to the classical test when there are more than q + 2
# observations, and otherwise `refuse` (the FDR selection) stops rather than
# return a network of associations that are not edges.
edge_inference <- function(C0, n, network, rows, level, method, q_below = NULL,
                           refuse = FALSE) {
  q <- ncol(C0)
  if (method == "classical") return(classical_table(C0, n, rows, level, q_below))
  tested <- neighbourhood_tests(C0, n, network, keep_all = is.null(rows) && is.null(q_below))
  missed <- missed_partners(tested)
  if (!is.null(missed)) {
    if (method == "auto" && n > q + 2) {
      inform_classical(missed, n, q)
      return(structure(classical_table(C0, n, rows, level, q_below), missed_partners = missed))
    }
    if (refuse) abort_missed_partners(missed, n, q)
    warn_missed_partners(missed, n, q)
  }
  warn_rough_fdr(n, sum(tested$tests$q.value < 0.1), length(tested$edges))
  table <- neighbourhood_table(tested, C0, n, rows, level, q_below)
  structure(table, method = "neighbourhood", missed_partners = missed)
}

# The tests of every pair given the network's partners, with their q-values,
# the network's edges first; with `keep_all` every pair's row (else those
# with p-values below kept_p) and the screen's estimates in `screened`.
neighbourhood_tests <- function(C0, n, network, keep_all) {
  q <- ncol(C0)
  partners <- network_partners(network)
  regressions <- neighbourhood_regressions(C0, partners, n)
  edges <- network_edges(network)
  edge_i <- edges %% q + 1
  edge_j <- edges %/% q + 1
  others <- block_tests(C0, regressions, n, edges, keep_all)
  on_edges <- conditional_parcor(C0, n, edge_i, edge_j, test_sets(partners, edge_i, edge_j))
  tests <- rbind(data.frame(i = edge_i, j = edge_j, r = on_edges$r, nu = on_edges$nu,
                            p = parcor_p_value(on_edges$r, on_edges$nu)),
                 others$pairs[c("i", "j", "r", "nu", "p")])
  tests$q.value <- bh_q_values(tests$p, numeric(0), others$histogram, choose(q, 2))
  list(tests = tests, partners = partners, edges = edges,
       screened = if (keep_all) others$pairs)
}

neighbourhood_table <- function(tested, C0, n, rows, level, q_below) {
  q <- ncol(C0)
  tests <- tested$tests
  if (is.matrix(rows)) tests <- tests[match(pair_key(rows[, 1], rows[, 2], q), pair_key(tests$i, tests$j, q)), ]
  if (!is.null(q_below)) tests <- tests[tests$q.value < q_below, , drop = FALSE]
  estimate_columns(tests, C0, n, tested$partners, tested$screened, level)
}

# In a sparse network the pairs outside it that test as edges are the edges
# it missed, some q at most. Many more mean that its partners miss much of
# what links the variables (on the stock returns of huge::stockdata, whose
# variables share market and sector factors, 48,000 of the 100,000 pairs
# outside a network of 1950 edges had q-values below 0.1, where the
# classical test found 459 edges in all), and then the tests given them
# find associations that are not edges. On the simulated networks of
# bench/results/edge-inference-2027-01-04.md this never happened. NULL, or
# the count of such pairs and the network's edges.
missed_partners <- function(tested) {
  outside <- sum(tested$tests$q.value[-seq_along(tested$edges)] < 0.1)
  edges <- length(tested$edges)
  if (outside <= max(edges, length(tested$partners))) return(NULL)
  list(outside = outside, edges = edges)
}

missed_text <- function(missed) {
  paste0(format(missed$outside, big.mark = ","), " pairs without an edge in the network ",
         "have q-values below 0.1, more than the network has edges (", missed$edges, "): ",
         "its partners miss much of what links the variables (as when a common factor ",
         "drives them all), and tests given them find associations that are not edges.")
}

inform_classical <- function(missed, n, q) {
  inform(missed_text(missed), " With ", n, " observations of ", q, " variables the ",
         "table uses the classical test given all other variables instead ",
         "(`method = \"classical\"`), which needs no network.",
         class = "zelvora_message_classical")
}

warn_missed_partners <- function(missed, n, q) {
  warn(missed_text(missed), " ",
       if (n > q + 2) {
         paste0("With ", n, " observations of ", q, " variables, use ",
                "`method = \"classical\"`, which needs no network.")
       } else {
         paste0("Do not trust these p-values: with ", n, " observations of ", q,
                " variables there is no classical test. Remove what the variables share ",
                "(e.g. their leading principal components) before fitting.")
       })
}

abort_missed_partners <- function(missed, n, q) {
  abort(missed_text(missed), " The network of q-values below `alpha` would hold them ",
        "all, and with ", n, " observations of ", q, " variables the classical test, ",
        "which needs no network, is out of reach (it needs more than q + 2 = ", q + 2,
        "). Use a selection that does not rest on these tests (`criterion = \"ebic\"` ",
        "or `\"stars\"`), or remove what the variables share (e.g. their leading ",
        "principal components) before fitting.", class = "zelvora_error_missed_partners")
}

# Where the network of q-values below 0.1 held more than 10 % false edges on
# average on simulated networks (bench/results/edge-inference-2027-01-04.md):
# with 100 observations (11 to 12 % on hub, band and random graphs, where
# the network misses true partners and tests given it pass some pairs
# linked only through those; at 150 observations and more these held 9.7
# to 10.5 %), and where few pairs pass against a network mostly of chance
# edges (scale-free graphs at 150 and 300 observations, 12 %, whose hubs
# have many weak edges: there the pairs with q-values below 0.1 numbered 8
# and 14 % of the network's edges, in every other setting at least 36 %).
# Tests given the true partners held 7 to 10.7 % (bench/results/edge-tests-2027-01-04.md).
warn_rough_fdr <- function(n, passing, edges) {
  if (n < 150) {
    warn("With ", n, " observations the q-values control the false discovery rate ",
         "only roughly: on simulated hub, band and random networks with 100 observations, ",
         "the pairs with q-values below 0.1 held 11 to 12 % false edges on average, where ",
         "the network misses true partners and tests given it pass some pairs linked only ",
         "through those. Read the q-values as up to 1.2 times too small.")
  } else if (passing < edges / 5) {
    warn("Only ", passing, " pairs have q-values below 0.1, against ", edges, " edges in ",
         "the network: a network mostly of chance edges, where the q-values control the ",
         "false discovery rate only roughly (on simulated scale-free networks with 150 ",
         "and 300 observations, the pairs with q-values below 0.1 held 12 % false edges ",
         "on average). Read the q-values as about 1.25 times too small.")
  }
}

# The estimate given the partners of either and its interval, for the rows
# asked for; in a table of all pairs (with their `screened` estimates) only
# for the edges and the pairs whose test has a small p-value, the others
# keeping the screen's.
estimate_columns <- function(table, C0, n, partners, screened, level) {
  q <- ncol(C0)
  refit <- rep(TRUE, nrow(table))
  if (!is.null(screened)) {
    at <- match(pair_key(table$i, table$j, q), pair_key(screened$i, screened$j, q))
    refit <- is.na(at) | table$p < exact_share(q)
  }
  estimate <- nu <- numeric(nrow(table))
  exact <- conditional_parcor(C0, n, table$i[refit], table$j[refit],
                              union_sets(partners, table$i[refit], table$j[refit]))
  estimate[refit] <- exact$r
  nu[refit] <- exact$nu
  if (!is.null(screened)) {
    estimate[!refit] <- screened$estimate[at[!refit]]
    nu[!refit] <- screened$estimate_nu[at[!refit]]
  }
  z <- stats::qnorm(1 - (1 - level) / 2)
  half <- z / sqrt(pmax(nu - 2, 1))
  centre <- atanh(pmax(-1, pmin(1, estimate)))
  data.frame(i = table$i, j = table$j, debiased = estimate,
             conf.low = tanh(centre - half), conf.high = tanh(centre + half),
             df = table$nu - 1, statistic = parcor_statistic(table$r, table$nu),
             p.value = table$p, q.value = table$q.value)
}

# With many more observations than variables: every pair's partial
# correlation given all the others, from the inverse of C0, with
# nu = n - 1 - (q - 2) residual degrees of freedom, for the test and the
# interval alike; the classical exact test.
classical_table <- function(C0, n, rows, level, q_below = NULL) {
  table <- classical_inference(C0, n, rows, level)
  if (!is.null(q_below)) table <- table[table$q.value < q_below, , drop = FALSE]
  structure(table, method = "classical")
}

classical_inference <- function(C0, n, rows, level) {
  q <- ncol(C0)
  parcor <- -stats::cov2cor(solve(C0))
  upper <- which(upper.tri(parcor))
  nu <- n - 1 - (q - 2)
  p <- parcor_p_value(parcor[upper], nu)
  table <- data.frame(i = row(parcor)[upper], j = col(parcor)[upper], r = parcor[upper],
                      nu = nu, p = p, q.value = stats::p.adjust(p, "BH"))
  if (is.matrix(rows)) table <- table[match((rows[, 2] - 1) * q + rows[, 1], upper), ]
  z <- stats::qnorm(1 - (1 - level) / 2)
  half <- z / sqrt(nu - 2)
  data.frame(i = table$i, j = table$j, debiased = table$r,
             conf.low = tanh(atanh(table$r) - half), conf.high = tanh(atanh(table$r) + half),
             df = rep(nu - 1, nrow(table)), statistic = parcor_statistic(table$r, nu),
             p.value = table$p, q.value = table$q.value)
}
