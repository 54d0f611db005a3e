# The shooting estimator against the literal reference in helper-reference.R,
# bit for bit, over a table of cases.

shooting_case <- function(n, p, QQ, lambda = 0, max_iter = 100L, beta_init = NULL,
                          seed = 1, scale = NULL, edit = identity) {
  set.seed(seed)
  Y <- edit(rnorm(n * p * QQ, sd = 2))
  if (is.null(scale)) scale <- runif(QQ, 0.5, 2)
  list(Y = Y, scale = scale, n = n, p = p, QQ = QQ, lambda = lambda,
       max_iter = max_iter, beta_init = beta_init)
}

expect_matches_reference <- function(case) {
  expect_same_bits(do.call(tarnix_shooting, case), do.call(ref_shooting, case))
}

# a QQ x QQ start, flattened in the estimator's layout
random_start <- function(QQ, symmetric, seed = 2) {
  set.seed(seed)
  b <- matrix(runif(QQ * QQ, -0.3, 0.3), QQ, QQ)
  if (symmetric) b[lower.tri(b)] <- t(b)[lower.tri(b)]
  as.vector(b)
}

test_that("shooting fits match the reference over shapes, penalties and sweep caps", {
  shapes <- list(c(3, 2, 4), c(12, 1, 5), c(1, 7, 3), c(4, 3, 6), c(2, 2, 2),
                 c(6, 1, 1), c(2, 3, 0), c(0, 3, 3), c(3, 0, 2), c(5, 2, 8))
  for (s in shapes) {
    # lambda from 0 through a middling value to one that zeroes everything
    for (lambda in c(0, 3, 40, 1e6)) {
      for (max_iter in c(-1L, 0L, 1L, 3L, 1000L)) {
        case <- shooting_case(s[1], s[2], s[3], lambda, max_iter, seed = sum(s))
        expect_matches_reference(case)
      }
    }
  }
})

test_that("shooting fits match the reference from given starting values", {
  QQ <- 5
  starts <- list(
    symmetric = random_start(QQ, TRUE),
    non_symmetric = random_start(QQ, FALSE),
    integer = as.integer(round(4 * random_start(QQ, TRUE))),
    non_zero_diagonal = random_start(QQ, TRUE) + as.vector(diag(QQ)),
    with_nan = replace(random_start(QQ, TRUE), 2, NaN)
  )
  for (start in starts) {
    for (max_iter in c(0L, 1L, 2L, 500L)) {
      expect_matches_reference(shooting_case(6, 2, QQ, 5, max_iter, start))
    }
  }
})

test_that("shooting fits match the reference on degenerate data", {
  cases <- list(
    one_constant = shooting_case(8, 1, 4, 2, edit = function(y) {
      y[seq(2, 32, by = 4)] <- 7; y }),
    two_constant = shooting_case(8, 1, 5, 2, edit = function(y) {
      y[seq(2, 40, by = 5)] <- 7; y[seq(4, 40, by = 5)] <- -1; y }),
    one_observation = shooting_case(1, 1, 4, 0),
    nan_entry = shooting_case(5, 2, 4, 1, 5L, edit = function(y) replace(y, 6, NaN)),
    na_entry = shooting_case(5, 2, 4, 1, 5L, edit = function(y) replace(y, 3, NA)),
    inf_entry = shooting_case(5, 2, 4, 1, 5L, edit = function(y) replace(y, 9, Inf)),
    inf_scale = shooting_case(5, 2, 4, 1, 5L, scale = c(1, Inf, 2, 1)),
    nan_scale = shooting_case(5, 2, 4, 1, 5L, scale = c(1, 2, NaN, 1)),
    negative_lambda = shooting_case(5, 2, 4, -3, 5L),
    nan_lambda = shooting_case(5, 2, 4, NaN, 5L),
    long_y = local({ c <- shooting_case(3, 2, 3, 1); c$Y <- c(c$Y, 100, -100); c }),
    zero_scale_pair = shooting_case(4, 2, 3, 1, 5L, scale = c(1, 1e-300, 1e300))
  )
  for (case in cases) expect_matches_reference(case)
})
