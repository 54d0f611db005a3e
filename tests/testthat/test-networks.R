# The network at one penalty value of a fit or a selection: coef(), the
# adjacency matrix and the igraph graph.

test_that("every argument of zelvora_adjacency() meets bad values with its own clear error", {
  fit <- band_fit()$fit
  expect_bad_values_refused(zelvora_adjacency, base = list(x = fit, lambda = fit$lambda[2]))
})
