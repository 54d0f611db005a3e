# Plots of a path, its edge counts, a network and a criterion curve.

test_that("every plot draws", {
  sim <- hub_data()
  fit <- zelvora(sim$x, nlambda = 5, lambda_min_ratio = 0.5)
  chosen <- suppressWarnings(zelvora_select(fit, "bic"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (type in c("path", "edges")) expect_identical(plot(fit, type = type), fit)
  expect_identical(plot(fit, type = "network", lambda = fit$lambda[3]), fit)
  expect_identical(plot(fit, type = "network", lambda = fit$lambda[1]), fit)
  expect_identical(plot(chosen), chosen)
  expect_identical(plot(chosen, type = "network", isolated = TRUE), chosen)
})
