# The extended BIC and BIC: the cost per partner and the refitted residuals
# they score.

test_that("the extended BIC, the default, scores least-squares refits on each variable's partners", {
  # A hub network, and three strong pairs among independent variables.
  set.seed(4)
  few <- matrix(rnorm(200 * 20), 200)
  few[, 2 * (1:3)] <- few[, 2 * (1:3) - 1] + few[, 2 * (1:3)]
  cases <- list(hub = hub_data(n = 120, q = 20)$x, few = few)
  for (case in names(cases)) {
    x <- scale(cases[[case]])
    n <- nrow(x)
    q <- ncol(x)
    fit <- suppressWarnings(zelvora(x, nlambda = 12, whole_path = TRUE))
    chosen <- zelvora_select(fit)
    expect_identical(chosen$criterion, "ebic")
    refit_rss <- function(l) {
      linked <- abs(as.matrix(fit$parcor[[l]])) > 1e-6
      diag(linked) <- FALSE
      vapply(seq_len(q), function(j) {
        if (!any(linked[j, ])) return(sum(x[, j]^2))
        sum(stats::resid(stats::lm(x[, j] ~ x[, linked[j, ]]))^2)
      }, numeric(1))
    }
    ebic <- function(cost) {
      vapply(seq_len(12), function(l) sum(n * log(refit_rss(l))) + cost * 2 * fit$edges[l],
             numeric(1))
    }
    # The cost at which the pairs of pure noise expected to pass, plus 4
    # standard deviations of their count, come to `allowed` edges.
    chance_level <- function(allowed) {
      excess <- function(t) {
        m <- choose(q, 2) * stats::pchisq(t, 1, lower.tail = FALSE)
        m + 4 * sqrt(m) - allowed
      }
      stats::uniroot(excess, c(0.01, 50), tol = 1e-12)$root
    }
    # The strictest level allows 1% of the pairs; the network chosen there
    # then allows as many chance edges as it holds.
    gamma_cost <- log(n) + 0.5 * log(q)
    strict <- max(gamma_cost, chance_level(choose(q, 2) / 100))
    found <- fit$edges[which.min(ebic(strict))]
    cost <- max(gamma_cost, chance_level(max(choose(q, 2) / 100, found)))
    expect_lt(cost, strict - 1, label = case)
    expect_equal(chosen$partner_cost, cost, tolerance = 1e-9, label = case)
    expect_equal(chosen$curve$score, ebic(cost), label = case)
    expect_identical(chosen$index, which.min(ebic(cost)), label = case)
    expect_identical(summary(chosen)$cost_basis,
                     c(hub = "log(n) + 0.5 log(q)",
                       few = "chance level lowered by the edges found beyond chance")[[case]])
  }
  # The three pairs are found with the chance level of three edges, above
  # log(n) + 0.5 log(q); the hub network lowers the cost to that term.
  expect_identical(found, 3L)
  expect_gt(cost, gamma_cost + 1)

  # A fit to the covariance matrix keeps what the refits need.
  sim <- hub_data(n = 120, q = 20)
  from_cov <- suppressWarnings(zelvora(cov(sim$x), nobs = 120, nlambda = 12))
  from_data <- suppressWarnings(zelvora(sim$x, nlambda = 12))
  expect_equal(zelvora_select(from_cov)$curve, zelvora_select(from_data)$curve)
})
