# Choosing a penalty value: zelvora_select() under each criterion, and what
# it says about its choice.

test_that("the extended BIC, BIC and StARS find the simulated hub network", {
  sim <- hub_data(n = 200, q = 30)
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 20))
  expect_gte(zelvora_score(zelvora_select(fit), sim)$f1, 0.8)
  bic <- zelvora_select(fit, "bic")
  expect_gte(zelvora_score(bic, sim)$f1, 0.8)
  # The criterion as defined: sum over variables of n log(rss) + log(n) degree.
  l <- bic$index
  expect_equal(bic$curve$score[l],
               sum(200 * log(fit$rss[, l])) + log(200) * 2 * fit$edges[l])
  expect_identical(bic$curve$score[l], min(bic$curve$score))

  stars <- zelvora_select(fit, "stars", subsamples = 10, seed = 1)
  expect_gt(zelvora_score(stars, sim)$recall, 0.95)
  expect_true(all(diff(stars$curve$score) >= 0))
  expect_lte(stars$curve$score[stars$index], 0.05)
  if (stars$index < length(fit$lambda)) expect_gt(stars$curve$score[stars$index + 1], 0.05)
  expect_identical(stars$network, fit$parcor[[stars$index]])
})

test_that("the extended BIC refuses a grid where every network saturates a regression", {
  set.seed(2)
  wide <- matrix(rnorm(8 * 12), 8)
  dense <- suppressWarnings(zelvora(wide, lambda = c(0.02, 0.01)))
  expect_snapshot(error = TRUE, zelvora_select(dense))
})

test_that("a choice at an end of the grid or on the empty network says so", {
  sim <- hub_data()
  short <- zelvora(sim$x, nlambda = 3, lambda_min_ratio = 0.8)
  expect_snapshot(chosen <- zelvora_select(short, "bic"))
  expect_identical(chosen$index, 3L)
  set.seed(3)
  noise <- matrix(rnorm(60 * 8), 60, 8)
  expect_snapshot(empty <- zelvora_select(zelvora(noise, nlambda = 5), "bic"))
  expect_identical(empty$index, 1L)
})

test_that("pure noise gives an empty or nearly empty selection under every criterion", {
  # The last case is a draw where BIC's log(n) alone linked one pair of 45.
  cases <- data.frame(n = c(50, 1000, 100, 300, 100, 200), q = c(10, 10, 40, 60, 100, 10),
                      seed = c(1:5, 1), kind = rep(c("default", "L'Ecuyer-CMRG"), c(5, 1)))
  for (i in seq_len(nrow(cases))) {
    x <- withr::with_seed(cases$seed[i], .rng_kind = cases$kind[i],
                          matrix(rnorm(cases$n[i] * cases$q[i]), cases$n[i]))
    fit <- suppressWarnings(zelvora(x, nlambda = 15, max_outer_iter = 2))
    for (criterion in criteria) {
      chosen <- suppressWarnings(zelvora_select(fit, criterion, subsamples = 10, seed = 1))
      # BH at 0.1 admits a chance edge on one draw of noise in ten (the last
      # case is one, with a pair at p = 0.0007).
      allowed <- if (criterion == "fdr") max(1, 0.01 * choose(cases$q[i], 2)) else 0.01 * choose(cases$q[i], 2)
      expect_lte(length(network_edges(chosen$network)), allowed,
                 label = paste(criterion, "edges at n =", cases$n[i], "q =", cases$q[i]))
    }
    # Noise gives the extended BIC no reason to lower its cost below the
    # strictest chance level.
    strict <- max(log(cases$n[i]) + 0.5 * log(cases$q[i]),
                  chance_cost(cases$q[i], choose(cases$q[i], 2) / 100))
    ebic <- suppressWarnings(zelvora_select(fit))
    expect_identical(ebic$partner_cost, strict,
                     label = paste("cost at n =", cases$n[i], "q =", cases$q[i]))
    expect_identical(summary(ebic)$cost_basis, "chance level of 1% of the pairs")
  }
})

test_that("a criterion still falling where the network no longer changes raises no alarm", {
  # On swiss the BIC falls by 0.005 over the last penalties, all with the
  # same 14 edges: a deeper grid would choose the same network.
  fit <- suppressWarnings(zelvora(datasets::swiss))
  chosen <- expect_silent(zelvora_select(fit, "bic"))
  expect_identical(chosen$index, length(fit$lambda))
  expect_match(summary(chosen)$shape, "no longer changes")
})

test_that("every argument of zelvora_select() meets bad values with its own clear error", {
  fit <- band_fit()$fit
  expect_bad_values_refused(
    zelvora_select,
    base = list(fit = fit, criterion = "stars", threshold = 0.05, subsamples = 3,
                subsample_size = NULL, seed = 1),
    valid = list(threshold = "NULL", subsample_size = "NULL", seed = c("NULL", "-1", "2^31 - 1"))
  )
})
