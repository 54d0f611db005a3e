# The EM estimate of the covariance of data with missing values, under a
# Gaussian model whose conditional independences are those of the network
# selected on the estimate itself.

# The first steps assume no structure: each fills the missing values from
# the inverse of the current estimate, which starts from no correlation, and
# shrinks the estimate by `em_ridge` towards its diagonal. Run to
# convergence they approach the singular maximum-likelihood estimate as q
# nears the observations; 4 steps lost the least F1 among 3 to 20
# (bench/results/missing-data-2027-01-04.md).
em_iterations <- 4
em_ridge <- 0.01

# Then, for `network_em_steps` steps, the model is the network that the
# default fit and selection choose on the current estimate: the missing
# values are filled from that sparse model, refitted to the estimate by
# maximum likelihood. An imputation from a sparse model carries less noise
# into the estimate than one from the inverse of a dense matrix: on the
# simulated networks at n = 200, the best network along the path lost 0.01
# to 0.03 less F1, and the selection as much. Further steps changed the mean
# F1 by under 0.003 (bench/results/missing-data-2027-01-04.md). The network
# is imprinted on the estimate (filled from the true network, it loses less
# than the complete data), yet no other model lost less: each penalty value's
# own network (penalised EM), denser networks, other ridges or starts
# (bench/results/missing-data-2027-01-04-em-arms.md).
network_em_steps <- 3

# Cross-products of `centred` (columns centred on their observed values) on
# the scale of `n` observations, from its EM covariance; correlation scale
# when `scaled`.
em_cross_products <- function(centred, n, scaled) {
  S <- network_em_covariance(centred, n)
  (n - 1) * if (scaled) stats::cov2cor(S) else S
}

# The unstructured steps, then the network's, each with the ridge. The
# networks are selected as the default route does, counting `n`
# observations; their warnings are the final fit's to give, and progress
# counts the steps rather than showing a bar of each of their fits.
network_em_covariance <- function(centred, n) {
  progress <- progressr::progressor(steps = em_iterations + network_em_steps)
  state <- unstructured_em(em_state(centred), em_iterations, em_ridge, progress)
  for (step in seq_len(network_em_steps)) {
    network <- progressr::without_progress(
      suppressWarnings(zelvora_select(zelvora(state$S, nobs = n))$network))
    state <- em_step(state, network_precision(state$S, network_partners(network)), em_ridge)
    progress(message = em_step_text(em_iterations + step))
  }
  state$S
}

# `iterations` steps without structure, from `state`.
unstructured_em <- function(state, iterations, ridge, progress = function(...) NULL) {
  for (step in seq_len(iterations)) {
    state <- em_step(state, chol2inv(chol(state$S)), ridge)
    progress(message = em_step_text(step))
  }
  state
}

em_step_text <- function(step) {
  paste0("EM step ", step, " of ", em_iterations + network_em_steps, " (missing values)")
}

# No correlation: the observed variances, about means of zero.
em_state <- function(centred) {
  absent <- is.na(centred)
  list(centred = centred, absent = absent, incomplete = which(rowSums(absent) > 0),
       mu = numeric(ncol(centred)),
       S = diag(colSums(centred^2, na.rm = TRUE) / colSums(!absent), ncol(centred)))
}

# One step from the precision matrix K of the model: every row's missing
# values are filled with their conditional mean given its observed ones, and
# their conditional covariance is added. For missing m and observed o, the
# mean is mu_m - K_mm^-1 K_mo (x_o - mu_o) and the covariance K_mm^-1, so
# each row needs a solve of the size of what it misses only. The new
# estimate is shrunk by `ridge` towards its diagonal.
em_step <- function(state, K, ridge) {
  centred <- state$centred
  mu <- state$mu
  completed <- centred
  spread <- matrix(0, ncol(K), ncol(K))
  for (i in state$incomplete) {
    m <- which(state$absent[i, ])
    o <- which(!state$absent[i, ])
    conditional <- chol2inv(chol(K[m, m, drop = FALSE]))
    shift <- K[m, o, drop = FALSE] %*% (centred[i, o] - mu[o])
    completed[i, m] <- mu[m] - conditional %*% shift
    spread[m, m] <- spread[m, m] + conditional
  }
  state$mu <- colMeans(completed)
  S <- (crossprod(sweep(completed, 2, state$mu)) + spread) / nrow(centred)
  state$S <- (1 - ridge) * S + ridge * diag(diag(S))
  state
}

# The precision matrix of the Gaussian model with zeros off the network,
# fitted to the covariance S by maximum likelihood (Dempster's covariance
# selection), by the regression algorithm of Hastie, Tibshirani and Friedman
# (2009, Algorithm 17.1): each variable's regression on its partners is
# solved in the current fitted covariance W, whose column is then replaced,
# until no entry moves by more than `tol`. Each sweep costs one product of W
# with every variable's coefficients, of order q^2 times the mean degree.
network_precision <- function(S, partners, tol = 1e-6, max_sweeps = 100) {
  q <- ncol(S)
  W <- S
  coef <- vector("list", q)
  for (sweep in seq_len(max_sweeps)) {
    moved <- 0
    for (j in seq_len(q)) {
      p <- partners[[j]]
      coef[[j]] <- if (length(p)) solve(W[p, p, drop = FALSE], S[p, j]) else numeric(0)
      column <- drop(W[, p, drop = FALSE] %*% coef[[j]])
      column[j] <- W[j, j]
      moved <- max(moved, abs(column - W[, j]))
      W[, j] <- column
      W[j, ] <- column
    }
    if (moved < tol) break
  }
  K <- matrix(0, q, q)
  for (j in seq_len(q)) {
    p <- partners[[j]]
    K[j, j] <- 1 / (S[j, j] - sum(W[p, j] * coef[[j]]))
    K[p, j] <- -coef[[j]] * K[j, j]
  }
  (K + t(K)) / 2
}
