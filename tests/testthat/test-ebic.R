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

test_that("a criterion has passed its minimum only after a clear rise into denser networks", {
  # q = 100 with a cost of 1 per partner: at least 40 more edges (q / 8 is
  # fewer), and a rise of at least what one more edge costs, 2.
  cases <- list(
    passed = list(score = c(10, 0, 12, 20), edges = c(0, 10, 40, 60), passed = TRUE),
    one_value_past = list(score = c(10, 5, 0, 20), edges = c(0, 5, 10, 60), passed = TRUE),
    one_value_too_few_edges = list(score = c(10, 5, 0, 20), edges = c(0, 5, 10, 49),
                                   passed = FALSE),
    at_the_minimum = list(score = c(10, 5, 0), edges = c(0, 5, 60), passed = FALSE),
    rounding_rise = list(score = c(10, 0, 12, 1), edges = c(0, 10, 40, 60), passed = FALSE),
    small_then_clear_rise = list(score = c(10, 0, 1, 20), edges = c(0, 10, 30, 60), passed = TRUE),
    flat = list(score = c(10, 0, 0, 0), edges = c(0, 10, 10, 60), passed = FALSE),
    sparse = list(score = c(10, 0, 12, 20), edges = c(0, 10, 40, 49), passed = FALSE),
    unscored_end = list(score = c(10, 0, 12, NA), edges = c(0, 10, 40, 70), passed = TRUE),
    broken_end = list(score = c(10, 0, 12, NA), edges = c(0, 10, 40, NA), passed = TRUE),
    nothing_scored = list(score = c(NA, NA, NA), edges = c(0, 10, 40), passed = FALSE)
  )
  for (case in names(cases)) {
    with(cases[[case]], expect_identical(criterion_passed(score, edges, 100, 1), passed,
                                         label = case))
  }
  # Many variables: at least q / 8 more edges.
  expect_false(criterion_passed(c(10, 0, 12, 200), c(0, 10, 40, 134), 1000, 1))
  expect_true(criterion_passed(c(10, 0, 12, 200), c(0, 10, 40, 135), 1000, 1))
})

test_that("the stopping rule stops at the first value past a clear rise, after the values it was given", {
  fit <- suppressWarnings(zelvora(bumpy_data(), whole_path = TRUE))
  costly <- fit$grid_work * 2^40
  stop_at <- function(rule, m) rule(path_values(fit[path_fields], seq_len(m)))$stop
  first <- NA_integer_
  for (m in seq_along(fit$lambda)) {
    if (criterion_settled(path_values(fit, seq_len(m)), "ebic")) {
      first <- m
      break
    }
  }
  expect_false(is.na(first))
  rule <- stop_past_minimum("ebic", fit_meta(fit), costly)
  expect_identical(stop_at(rule, first - 1L), NA_integer_)
  expect_identical(stop_at(rule, first), first)
  # Further values fitted in the same wave are cut off at that value.
  expect_identical(stop_at(rule, length(fit$lambda)), first)
  # Values a fit already held do not stop an extension.
  later <- stop_past_minimum("ebic", fit_meta(fit), costly, from = first)
  expect_identical(stop_at(later, first), NA_integer_)
  expect_identical(rule(NULL)$stop, NA_integer_)
})

test_that("the end of a walk is known only once the criterion has risen past its minimum", {
  fit <- suppressWarnings(zelvora(bumpy_data(), whole_path = TRUE))
  score <- information_curve(fit, "ebic")$curve$score
  best <- which.min(score)
  falling <- path_values(fit, seq_len(best))
  risen <- path_values(fit, seq_len(best + 1))
  meta <- fit[setdiff(names(fit), path_fields)]
  expect_identical(known_end(c(falling, meta), "ebic", best + 3L), NA_integer_)
  expect_identical(known_end(c(risen, meta), "ebic", best + 3L), best + 3L)
  expect_identical(known_end(c(risen, meta), "ebic", NA_integer_), NA_integer_)
})


test_that("a walk that has not stopped is expected to go on past the values it has", {
  fit <- suppressWarnings(zelvora(bumpy_data(), whole_path = TRUE))
  for (m in seq_len(length(fit$lambda) - 1)) {
    expected <- expected_end(path_values(fit, seq_len(m)), "ebic", fit$grid_work)
    expect_true(is.na(expected) || expected > m, label = paste("after value", m))
  }
})
