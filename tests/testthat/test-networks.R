# The network at one penalty value of a fit or a selection: coef(), the
# adjacency matrix and the igraph graph.

test_that("coefficients, adjacency and igraph graph agree with the fit", {
  sim <- hub_data()
  fit <- zelvora(sim$x, nlambda = 5, lambda_min_ratio = 0.5)
  l <- 4
  parcor <- coef(fit, lambda = fit$lambda[l])
  expect_identical(parcor, fit$parcor[[l]])
  adjacency <- zelvora_adjacency(fit, fit$lambda[l])
  expect_identical(as.matrix(adjacency) == 1,
                   abs(as.matrix(parcor)) > 1e-6 & row(parcor) != col(parcor),
                   ignore_attr = TRUE)
  expect_identical(as.integer(Matrix::rowSums(adjacency)), unname(fit$degree[, l]))
  chosen <- suppressWarnings(zelvora_select(fit, "bic"))
  expect_identical(coef(chosen), fit$parcor[[chosen$index]])
  skip_if_not_installed("igraph")
  graph <- zelvora_igraph(fit, fit$lambda[l])
  expect_equal(igraph::ecount(graph), fit$edges[l])
  expect_identical(igraph::V(graph)$name, colnames(sim$x))
  ends <- igraph::ends(graph, igraph::E(graph))
  expect_equal(igraph::E(graph)$parcor, as.matrix(parcor)[ends])
})

test_that("penalty values as printed are taken back, and glmnet's `s` too", {
  sim <- hub_data()
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 6, lambda_min_ratio = 0.3))
  # The largest and smallest penalty as print() shows them (4 digits), and
  # every one as the summary's table shows it (7 digits).
  shown <- regmatches(capture.output(print(fit))[2],
                      gregexpr("[0-9.e-]+(?= to|;)", capture.output(print(fit))[2], perl = TRUE))[[1]]
  expect_identical(coef(fit, lambda = as.numeric(shown[1])), fit$parcor[[1]])
  expect_identical(zelvora_adjacency(fit, as.numeric(shown[2])), zelvora_adjacency(fit, fit$lambda[6]))
  table <- utils::read.table(text = capture.output(print(summary(fit)[, c("lambda", "edges")])),
                             header = TRUE)
  for (l in seq_along(fit$lambda)) {
    expect_identical(coef(fit, lambda = table$lambda[l]), fit$parcor[[l]], label = l)
  }
  expect_identical(coef(fit, s = fit$lambda[2]), fit$parcor[[2]])
  # Without a penalty: the whole path, as glmnet's coef() gives it.
  expect_identical(unname(coef(fit)), fit$parcor)
})

test_that("a penalty off the grid, a missing one or an unknown argument is refused", {
  sim <- hub_data()
  fit <- suppressWarnings(zelvora(sim$x, nlambda = 3, lambda_min_ratio = 0.5))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_snapshot(error = TRUE, {
    coef(fit, lambda = 0.3)
    coef(fit, lambda = 0.1)
    coef(fit, lambda = signif(fit$lambda[2], 3))
    coef(fit, lambda = fit$lambda[2], s = fit$lambda[2])
    coef(fit, lamda = 0.3)
    zelvora_adjacency(fit)
    plot(fit, type = "network")
    zelvora_adjacency(list())
  })
})

test_that("the accessors serve the fitted part and name the grid beyond it", {
  x <- bumpy_data()
  fit <- suppressWarnings(zelvora(x))
  last <- length(fit$lambda)
  expect_s4_class(coef(fit, lambda = fit$lambda[last]), "dsCMatrix")
  expect_length(coef(fit), last)
  expect_identical(nrow(zelvora_score(fit, zelvora_adjacency(fit, fit$lambda[last]))), last)
  expect_snapshot(error = TRUE, coef(fit, lambda = fit$grid[last + 1]))
  bic <- zelvora_select(fit, "bic")
  expect_identical(coef(bic), bic$fit$parcor[[bic$index]])
})

test_that("every argument of zelvora_adjacency() meets bad values with its own clear error", {
  fit <- band_fit()$fit
  expect_bad_values_refused(zelvora_adjacency, base = list(x = fit, lambda = fit$lambda[2]))
})

test_that("a penalty value printed alike for two fitted values is refused with both", {
  x <- band_fit()$sim$x
  fit <- zelvora(x, lambda = c(0.3, 0.12341, 0.12337))
  withr::local_pdf(NULL)
  expect_snapshot(error = TRUE, coef(fit, s = 0.1234))
  for (call in list(quote(coef(fit, lambda = 0.1234)), quote(zelvora_adjacency(fit, 0.1234)),
                    quote(plot(fit, type = "network", lambda = 0.1234)),
                    quote(zelvora_score(fit, band_fit()$sim, lambda = 0.1234)))) {
    expect_error(eval(call), "matches 2 fitted penalty values", class = "zelvora_error_input")
  }
  if (requireNamespace("igraph", quietly = TRUE)) {
    expect_error(zelvora_igraph(fit, 0.1234), "0.12341 \\(`fit\\$lambda\\[2\\]`\\) and 0.12337")
  }
  # more digits, or the value itself, tell them apart
  expect_identical(coef(fit, s = 0.12337), fit$parcor[[3]])
  expect_identical(coef(fit, lambda = fit$lambda[2]), fit$parcor[[2]])
  expect_identical(coef(fit, lambda = 0.3), fit$parcor[[1]])
})
