# Literal R versions of the two estimators, written from their formulas, for
# bit-for-bit comparison with the compiled code on small problems (q <= ~8).
# Every sum is an explicit loop in the formula's order: R's sum(), cumsum()
# and %*% accumulate differently (long double, blocking) and would not agree
# to the last bit. Square arrays are R matrices, entry (a, b) at [a + 1, b + 1];
# comparisons that may meet NaN go through isTRUE() so that a NaN takes the
# branch the formula gives it.

# S(z, t) = sign(z) max(|z| - t, 0): +0 when |z| - t <= 0, sign -1 for z < 0
# and for NaN z, NaN when |z| - t is NaN.
ref_soft_threshold <- function(z, t) {
  excess <- abs(z) - t
  if (isTRUE(excess <= 0)) return(0)
  (if (isTRUE(z >= 0)) 1 else -1) * excess
}

# ---- shooting estimator ------------------------------------------------------

ref_shooting <- function(Y, scale, n, p, QQ, lambda, max_iter, beta_init = NULL) {
  Y <- as.double(Y)
  scale <- as.double(scale)
  if (!is.null(beta_init)) {
    beta_init <- as.double(beta_init)
    if (length(beta_init) != QQ * QQ) stop("beta_init length must equal QQ*QQ")
  }
  Y_m <- Y
  if (QQ == 0) {
    return(list(beta = double(0), Y_m = Y_m, E_m = double(0), iter_count = 0L))
  }
  N <- n * p
  at <- function(u, k) u * QQ + k + 1 # y_k(u) in the flat data

  # centring, blocks outer and rows inner (that is, u in storage order)
  SS <- double(QQ)
  if (n >= 1 && p >= 1) {
    for (k in 0:(QQ - 1)) {
      s <- 0
      for (u in 0:(N - 1)) s <- s + Y_m[at(u, k)]
      mean <- s / N
      for (u in 0:(N - 1)) {
        v <- Y_m[at(u, k)] - mean
        Y_m[at(u, k)] <- v
        SS[k + 1] <- SS[k + 1] + v * v
      }
    }
  }
  y <- function(u, k) Y_m[at(u, k)]

  W <- matrix(0, QQ, QQ)
  for (a in 1:QQ) for (b in 1:QQ) W[a, b] <- scale[a] / scale[b]

  D <- matrix(0, QQ, QQ)
  for (a in 1:QQ) for (b in 1:a) {
    D[a, b] <- D[b, a] <- (W[b, a] * W[b, a]) * SS[b] + (W[a, b] * W[a, b]) * SS[a]
  }

  G <- matrix(0, QQ, QQ)
  if (N > 0) {
    for (a in 1:QQ) for (b in 1:a) {
      s <- 0
      for (u in 0:(N - 1)) s <- s + y(u, a - 1) * y(u, b - 1)
      G[a, b] <- G[b, a] <- s
    }
  }

  # start; a pair with a zero denominator starts (and stays) at exactly 0
  B <- matrix(0, QQ, QQ)
  if (is.null(beta_init)) {
    for (a in 1:QQ) for (b in 1:a) {
      value <- ref_soft_threshold((W[b, a] + W[a, b]) * G[a, b], lambda)
      B[a, b] <- B[b, a] <- if (isTRUE(D[a, b] == 0)) 0 else value / D[a, b]
    }
  } else {
    B <- matrix(beta_init, QQ, QQ, byrow = TRUE)
  }
  for (a in 1:QQ) B[a, a] <- 0

  # residual cross-products; the lower entry of each pair is read from its
  # upper entry, the value the pair's first update treats as current
  upper <- function(t, b) if (t <= b) B[t, b] else B[b, t]
  P <- matrix(0, QQ, QQ)
  for (a in 1:QQ) for (b in 1:QQ) {
    s <- 0
    for (t in 1:QQ) s <- s + G[a, t] * (upper(t, b) * W[t, b])
    P[a, b] <- G[a, b] - s
  }

  iter_count <- 0
  if (max_iter >= 1) {
    sweeps <- 0
    repeat {
      B_prev <- B
      for (i in seq_len(QQ - 1)) {
        for (j in (i + 1):QQ) {
          old <- B[i, j]
          if (isTRUE(D[i, j] == 0)) {
            new <- 0
          } else {
            H <- (P[i, j] * W[i, j] + P[j, i] * W[j, i]) / D[i, j] + old
            new <- ref_soft_threshold(H, lambda / D[i, j])
          }
          B[i, j] <- B[j, i] <- new
          delta <- old - new
          for (l in 1:QQ) {
            P[l, i] <- P[l, i] + G[l, j] * (W[j, i] * delta)
            P[l, j] <- P[l, j] + G[l, i] * (W[i, j] * delta)
          }
        }
        iter_count <- iter_count + (QQ - i)
      }
      h <- -100
      for (k in seq_along(B)) {
        d <- abs(B_prev[k] - B[k])
        if (isTRUE(d > h)) h <- d
      }
      if (h < 1e-6) break
      sweeps <- sweeps + 1
      if (sweeps == max_iter) break
    }
  }

  E_m <- double(N * QQ)
  if (N > 0) {
    for (u in 0:(N - 1)) for (c in 1:QQ) {
      s <- 0
      for (t in 1:QQ) s <- s + (y(u, t - 1) * B[t, c]) * W[t, c]
      E_m[at(u, c - 1)] <- y(u, c - 1) - s
    }
  }
  list(beta = as.vector(t(B)), Y_m = Y_m, E_m = E_m,
       iter_count = as.integer(iter_count))
}

# ---- path estimator kernels --------------------------------------------------

# Returns list(ok, rho, n_updates); matrices are q x q R matrices.
ref_cd_parcor <- function(Csym, wsqrt, ratio, q, lambda, max_sweeps, warm, rho,
                          n_updates) {
  if (q == 0) return(list(ok = max_sweeps >= 1, rho = rho, n_updates = n_updates))
  G <- matrix(0, q, q)
  for (i in 1:q) for (k in 1:i) G[i, k] <- G[k, i] <- (wsqrt[i] * wsqrt[k]) * Csym[k, i]
  B <- matrix(0, q, q)
  for (l in 1:q) for (k in 1:q) B[k, l] <- ratio[l] / ratio[k]
  H <- matrix(0, q, q)
  for (m in 1:q) for (k in 1:m) {
    H[m, k] <- H[k, m] <- (B[m, k] * B[m, k]) * G[k, k] + (B[k, m] * B[k, m]) * G[m, m]
  }
  if (!warm) {
    for (m in 1:q) for (k in 1:m) {
      rho[k, m] <- rho[m, k] <-
        ref_soft_threshold((B[m, k] + B[k, m]) * G[k, m], lambda) / H[k, m]
    }
  }
  for (i in 1:q) rho[i, i] <- 0
  D <- G
  for (i in 1:q) for (j in 1:q) {
    a <- rho[j, i] * B[j, i]
    if (is.na(a) || a != 0) for (c in 1:q) D[c, j] <- D[c, j] - G[c, i] * a
  }
  if (max_sweeps <= 0) return(list(ok = FALSE, rho = rho, n_updates = n_updates))
  if (q < 2) return(list(ok = TRUE, rho = rho, n_updates = n_updates))
  sweeps <- 0
  repeat {
    largest <- 0
    for (j in 1:(q - 1)) for (k in (j + 1):q) {
      old <- rho[k, j]
      z <- (D[j, k] * B[k, j] + D[k, j] * B[j, k]) / H[k, j] + old
      new <- ref_soft_threshold(z, lambda / H[k, j])
      rho[j, k] <- rho[k, j] <- new
      n_updates <- n_updates + 1
      delta <- old - new
      if (isTRUE(abs(delta) > largest)) largest <- abs(delta)
      if (is.na(delta) || delta != 0) {
        for (c in 1:q) {
          D[c, j] <- G[c, k] * (B[j, k] * delta) + D[c, j]
          D[c, k] <- G[c, j] * (delta * B[k, j]) + D[c, k]
        }
      }
    }
    if (largest < 1e-6) return(list(ok = TRUE, rho = rho, n_updates = n_updates))
    sweeps <- sweeps + 1
    if (sweeps >= max_sweeps) return(list(ok = FALSE, rho = rho, n_updates = n_updates))
  }
}

ref_compute_rss <- function(Csym, rho, sig, q) {
  rss <- double(q)
  for (i in seq_len(q)) {
    partners <- integer(0)
    for (j in seq_len(q)) if (j != i && (is.na(rho[i, j]) || rho[i, j] != 0)) partners <- c(partners, j)
    beta <- double(q)
    for (j in partners) beta[j] <- suppressWarnings(rho[i, j] * sqrt(sig[j] / sig[i]))
    acc <- Csym[i, i]
    for (e in partners) {
      acc <- acc - (2 * beta[e]) * Csym[i, e]
      for (f in partners) acc <- acc + (beta[f] * beta[e]) * Csym[f, e]
    }
    rss[i] <- acc
  }
  rss
}

ref_update_weights <- function(f_type, sig_new, rho, q) {
  if (q <= 0) return(double(0))
  if (f_type == 0) return(rep(1, q))
  if (f_type == 1) {
    s <- 0
    for (k in 1:q) s <- s + sig_new[k]
    w <- double(q)
    for (i in 1:q) w[i] <- (sig_new[i] / s) * q
    return(w)
  }
  d <- double(q)
  for (i in 1:q) {
    d[i] <- 1
    for (j in 1:q) if (j != i && isTRUE(abs(rho[j, i]) > 1e-6)) d[i] <- d[i] + 1
  }
  m <- 0
  for (i in 1:q) if (d[i] > m) m <- d[i]
  s <- 0
  for (k in 1:q) {
    d[k] <- d[k] + m
    s <- s + d[k]
  }
  w <- double(q)
  for (i in 1:q) w[i] <- (d[i] / s) * q
  w
}

ref_max_rel_change <- function(x_new, x_old) {
  largest <- 0
  for (i in seq_along(x_new)) {
    r <- abs(x_new[i] - x_old[i]) / abs(x_old[i])
    if (isTRUE(r > largest)) largest <- r
  }
  largest
}

# ---- path estimator ----------------------------------------------------------

ref_path <- function(C0, n, lambdas, f_type, max_outer_iter, max_cd_iter, tol) {
  q <- nrow(C0)
  L <- length(lambdas)
  if (ncol(C0) != q) stop("C0 must be q x q")
  if (f_type < 0 || f_type > 2) stop("f_type must be 0 (equal), 1 (variance), 2 (degree)")
  Csym <- matrix(0, q, q)
  for (i in seq_len(q)) for (j in i:q) {
    v <- as.double(C0[i, j])
    Csym[i, j] <- v
    Csym[j, i] <- v
  }
  cap <- if (f_type == 0) max_outer_iter else max(max_outer_iter, 2)
  n <- as.double(n)

  ParCor <- array(0, c(q, q, L))
  sig_out <- matrix(0, q, L)
  f_out <- matrix(0, q, L)
  rss_out <- matrix(0, q, L)
  deg <- matrix(0L, q, L)
  total_iter <- double(L)
  outer_iter <- integer(L)
  cd_capped <- integer(L)

  for (l in seq_len(L)) {
    sig <- double(q)
    weights <- double(q)
    for (j in seq_len(q)) {
      sig[j] <- n / Csym[j, j]
      weights[j] <- 1
    }
    rho <- matrix(0, q, q)
    n_updates <- 0
    capped <- 0L
    t <- 0L
    while (t < cap) {
      wsqrt <- double(q)
      ratio <- double(q)
      for (j in seq_len(q)) {
        wsqrt[j] <- suppressWarnings(sqrt(weights[j]))
        ratio[j] <- suppressWarnings(sqrt(sig[j] / weights[j]))
      }
      rho_prev <- rho
      warm <- t > 0
      cd <- ref_cd_parcor(Csym, wsqrt, ratio, q, lambdas[l], max_cd_iter, warm, rho, n_updates)
      rho <- cd$rho
      n_updates <- cd$n_updates
      if (!cd$ok) capped <- capped + 1L
      t <- t + 1L
      rss <- ref_compute_rss(Csym, rho, sig, q)
      sig_new <- double(q)
      for (j in seq_len(q)) sig_new[j] <- n / rss[j]
      weights_new <- ref_update_weights(f_type, sig_new, rho, q)
      converged <- FALSE
      if (isTRUE(tol > 0) && warm) {
        converged <- TRUE
        if (q > 0) {
          largest <- 0
          for (k in seq_along(rho)) {
            d <- abs(rho[k] - rho_prev[k])
            if (isTRUE(d > largest)) largest <- d
          }
          converged <- tol > largest
        }
        converged <- converged && tol > ref_max_rel_change(sig_new, sig) &&
          tol > ref_max_rel_change(weights_new, weights)
      }
      sig <- sig_new
      weights <- weights_new
      if (converged) break
    }
    rss <- ref_compute_rss(Csym, rho, sig, q)

    for (j in seq_len(q)) {
      count <- 0L
      for (k in seq_len(q)) if (k != j && isTRUE(abs(rho[j, k]) > 1e-6)) count <- count + 1L
      deg[j, l] <- count
      sig_out[j, l] <- sig[j]
      f_out[j, l] <- weights[j]
      rss_out[j, l] <- rss[j]
    }
    for (k in seq_len(q)) for (m in seq_len(q)) {
      ParCor[k, m, l] <- if (k == m) 1 else rho[m, k]
    }
    total_iter[l] <- n_updates
    outer_iter[l] <- t
    cd_capped[l] <- capped
  }
  list(ParCor = ParCor, sig = sig_out, f = f_out, rss = rss_out, deg = deg,
       total_iter = total_iter, outer_iter = outer_iter, cd_capped = cd_capped)
}

# ---- comparison --------------------------------------------------------------

# Doubles as exact hexadecimal text (so +0 and -0 differ and a mismatch shows
# its bits); every NaN and NA maps to one token, as payloads are not part of
# the results' meaning. Attributes (names, dim) are kept.
as_bits <- function(x) {
  if (is.list(x)) {
    out <- lapply(x, as_bits)
    attributes(out) <- attributes(x)
    return(out)
  }
  if (!is.double(x)) return(x)
  out <- sprintf("%a", x)
  out[is.na(x)] <- "NaN"
  attributes(out) <- attributes(x)
  out
}

expect_same_bits <- function(object, expected) {
  expect_identical(as_bits(object), as_bits(expected))
}
