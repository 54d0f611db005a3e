# The edge table: its shape, the inference checked against least-squares
# regressions computed here, q-values over all pairs, the FDR selection,
# stability from subsamples, covariance input.

edges_problem <- function() {
  sim <- hub_data(n = 200, q = 24)
  fit <- suppressWarnings(zelvora(sim$x))
  list(x = sim$x, fit = fit, chosen = suppressWarnings(zelvora_select(fit)))
}

# The partial correlation of columns i and j given the columns `given`, and
# the t-test of j's coefficient in the regression of i on j and `given`
# (the classical test of that partial correlation).
lm_parcor <- function(x, i, j, given) {
  residual <- function(k) {
    if (length(given) == 0) return(x[, k] - mean(x[, k]))
    stats::lm.fit(cbind(1, x[, given, drop = FALSE]), x[, k])$residuals
  }
  model <- if (length(given)) {
    stats::lm(x[, i] ~ x[, j] + x[, given, drop = FALSE])
  } else {
    stats::lm(x[, i] ~ x[, j])
  }
  c(r = stats::cor(residual(i), residual(j)),
    p = summary(model)$coefficients[2, 4])
}

test_that("the edge table has broom's columns, one row per selected edge, strongest first", {
  p <- edges_problem()
  table <- zelvora_edges(p$chosen)
  expect_named(table, c("from", "to", "estimate", "debiased", "conf.low", "conf.high", "df",
                        "statistic", "p.value", "q.value"))
  expect_identical(nrow(table), as.integer(p$fit$edges[p$chosen$index]))
  expect_identical(order(-abs(table$estimate)), seq_len(nrow(table)))
  expect_true(all(table$conf.low < table$debiased & table$debiased < table$conf.high))
  expect_true(all(table$p.value <= table$q.value))
  narrow <- zelvora_edges(p$chosen, level = 0.5)
  expect_true(all(narrow$conf.high - narrow$conf.low < table$conf.high - table$conf.low))
  all <- zelvora_edges(p$fit, lambda = p$chosen$lambda, pairs = "all")
  expect_equal(nrow(all), choose(24, 2))
  # The same rows; the q-values of the selected ones take p-values above 0.1 in bins.
  expect_identical(all[seq_len(nrow(table)), names(all) != "q.value"],
                   table[names(table) != "q.value"])
  expect_equal(sum(all$estimate != 0), nrow(table))
})

test_that("with a complete network and n >> q the estimate is the classical partial correlation and test", {
  sim <- zelvora_simulate(n = 2000, q = 5, graph = "band", bandwidth = 4, seed = 2)
  fit <- zelvora(sim$x, lambda = 1e-4)
  expect_equal(fit$edges, 10)
  for (method in c("neighbourhood", "classical")) {
    table <- zelvora_edges(fit, lambda = 1e-4, pairs = "all", method = method)
    i <- match(table$from, fit$names)
    j <- match(table$to, fit$names)
    expected <- t(mapply(function(a, b) lm_parcor(sim$x, a, b, setdiff(1:5, c(a, b))), i, j))
    expect_equal(table$debiased, unname(expected[, "r"]), tolerance = 1e-10, label = method)
    expect_equal(table$p.value, unname(expected[, "p"]), tolerance = 1e-8, label = method)
    expect_equal(table$df, rep(2000 - 2 - 3, 10))
  }
  # The default chooses the classical test at ten observations per variable.
  expect_identical(zelvora_edges(fit, lambda = 1e-4), zelvora_edges(fit, lambda = 1e-4, method = "classical"))
})

test_that("each pair is tested given the partners of one and estimated given those of either", {
  p <- edges_problem()
  x <- p$x
  network <- p$chosen$network
  partners <- lapply(seq_len(24), function(k) which(abs(network[k, ]) > 1e-6 & seq_len(24) != k))
  all <- zelvora_edges(p$chosen, pairs = "all")
  i <- match(all$from, p$fit$names)
  j <- match(all$to, p$fit$names)
  # The variable with fewer partners (the first on a tie), the other left out.
  tested <- mapply(function(a, b) {
    pa <- setdiff(partners[[a]], b)
    pb <- setdiff(partners[[b]], a)
    if (length(pa) <= length(pb)) pa else pb
  }, i, j, SIMPLIFY = FALSE)
  test <- t(mapply(function(a, b, g) lm_parcor(x, a, b, g), i, j, tested))
  expect_equal(all$p.value, unname(test[, "p"]), tolerance = 1e-8)
  expect_equal(all$df, 200 - 2 - lengths(tested))
  given <- mapply(function(a, b) setdiff(union(partners[[a]], partners[[b]]), c(a, b)), i, j,
                  SIMPLIFY = FALSE)
  refitted <- mapply(function(a, b, g) lm_parcor(x, a, b, g)[["r"]], i, j, given)
  screened <- mapply(function(a, b) {
    e <- function(k) stats::lm.fit(cbind(1, x[, partners[[k]], drop = FALSE]), x[, k])$residuals
    stats::cor(e(a), e(b))
  }, i, j)
  exact <- all$estimate != 0 | all$p.value < min(0.1, 20 / 23)
  expect_equal(all$debiased[exact], refitted[exact], tolerance = 1e-8)
  expect_equal(all$debiased[!exact], screened[!exact], tolerance = 1e-8)
  expect_gt(sum(!exact), 20)
  # Intervals of the edges from the partners of either.
  width <- 2 * stats::qnorm(0.975) / sqrt(200 - 1 - lengths(given) - 2)
  expect_equal(atanh(all$conf.high[exact]) - atanh(all$conf.low[exact]), width[exact])
})

test_that("q-values are Benjamini-Hochberg's over all pairs, also for the selected rows", {
  p <- edges_problem()
  all <- zelvora_edges(p$chosen, pairs = "all")
  expect_equal(all$q.value, stats::p.adjust(all$p.value, "BH"))
  selected <- zelvora_edges(p$chosen)
  at <- match(paste(selected$from, selected$to), paste(all$from, all$to))
  # p-values above 0.1 enter the selected rows' q-values by bins of 1e-4.
  expect_equal(selected$q.value, all$q.value[at], tolerance = 1e-3)
  expect_true(all(selected$q.value >= all$q.value[at] - 1e-12))
})

expected_network <- function(table, names) {
  m <- matrix(0, length(names), length(names))
  m[cbind(match(table$from, names), match(table$to, names))] <- 1
  m + t(m)
}

test_that("the FDR selection holds the pairs with q-values below alpha and works as a selection", {
  p <- edges_problem()
  found <- suppressWarnings(zelvora_select(p$fit, "fdr", alpha = 0.05))
  all <- zelvora_edges(p$chosen, pairs = "all")
  expected <- all[all$q.value < 0.05, ]
  table <- zelvora_edges(found)
  expect_setequal(paste(table$from, table$to), paste(expected$from, expected$to))
  expect_gt(nrow(table), 5)
  network <- coef(found)
  expect_equal(network[cbind(match(expected$from, p$fit$names), match(expected$to, p$fit$names))],
               expected$debiased)
  expect_equal(sum(zelvora_adjacency(found)) / 2, nrow(expected))
  expect_equal(zelvora_score(found, expected_network(expected, p$fit$names))$tp, nrow(expected))
  skip_if_not_installed("igraph")
  expect_equal(igraph::ecount(zelvora_igraph(found)), nrow(expected))
})

test_that("StARS gives each edge its share of subsamples; other selections refit at the choice", {
  p <- edges_problem()
  stars <- suppressWarnings(zelvora_select(p$fit, "stars", subsamples = 6, seed = 4))
  table <- zelvora_edges(stars)
  expect_true(all(table$stability %in% (0:6 / 6)))
  expect_gt(mean(table$stability), 0.5)
  # The same subsamples refitted at the chosen penalty only give the same shares.
  expect_identical(subsample_stability(stars$fit, stars$lambda, 6, NULL, 4), stars$stability)
  expect_null(zelvora_edges(stars, stability = FALSE)$stability)
  chosen <- zelvora_edges(p$chosen, stability = TRUE, subsamples = 5, seed = 1)
  expect_identical(zelvora_edges(p$chosen, stability = TRUE, subsamples = 5, seed = 1), chosen)
  expect_false(identical(zelvora_edges(p$chosen, stability = TRUE, subsamples = 5, seed = 2),
                         chosen))
})

test_that("stability is the same under a parallel plan", {
  skip_on_cran()
  x <- zelvora_simulate(120, 200, "hub", seed = 1)$x
  fit <- suppressWarnings(zelvora(x))
  # The densest value fitted, so that its subsamples are worth futures.
  lambda <- min(fit$lambda)
  expect_gt(10 * fit$grid_work[length(fit$lambda)], future_work_floor)
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  table <- function() {
    suppressWarnings(zelvora_edges(fit, lambda, stability = TRUE, subsamples = 10, seed = 3))
  }
  sequential <- table()
  future::plan(future::multisession, workers = 2)
  expect_identical(table(), sequential)
})

test_that("a fit to a covariance matrix gives the table of the data; stability needs the data", {
  p <- edges_problem()
  fit_cov <- suppressWarnings(zelvora(cov(p$x), nobs = 200))
  chosen_cov <- suppressWarnings(zelvora_select(fit_cov))
  expect_equal(chosen_cov$lambda, p$chosen$lambda)
  expect_equal(zelvora_edges(chosen_cov, pairs = "all"), zelvora_edges(p$chosen, pairs = "all"))
  expect_snapshot(error = TRUE, zelvora_edges(chosen_cov, stability = TRUE))
})

test_that("bad arguments of zelvora_edges() are refused", {
  p <- edges_problem()
  expect_snapshot(error = TRUE, {
    zelvora_edges(p$fit)
    zelvora_edges(p$chosen, pairs = "some")
    zelvora_edges(p$chosen, level = 95)
    zelvora_edges(zelvora(p$x[1:20, ], lambda = 0.5), lambda = 0.5, method = "classical")
    zelvora_select(p$fit, "fdr", alpha = 2)
  })
})

test_that("the table warns where its q-values were found too small, and where the network misses partners", {
  sim <- hub_data(n = 120, q = 24)
  chosen <- suppressWarnings(zelvora_select(zelvora(sim$x)))
  expect_snapshot(invisible(zelvora_edges(chosen)))
  # With 200 observations: quiet on the selected network, but the densest
  # network of the path is mostly chance edges, and few pairs pass.
  fit <- suppressWarnings(zelvora(zelvora_simulate(200, 40, "scale-free", seed = 1)$x))
  expect_silent(zelvora_edges(suppressWarnings(zelvora_select(fit))))
  expect_snapshot(invisible(zelvora_edges(fit, lambda = min(fit$lambda))))
  # Thirty variables driven by one common factor, so that every pair is
  # linked, and a sparse network of 45 edges.
  x <- withr::with_seed(3, matrix(rnorm(400 * 30), 400) + rnorm(400))
  sparse <- suppressWarnings(zelvora(x, lambda = 0.5))
  expect_snapshot(invisible(zelvora_edges(sparse, lambda = 0.5, method = "neighbourhood")))
})

# Pairs of variables linked one to one, plus a common factor that links
# every pair.
factor_data <- function(n, q, seed) {
  withr::with_seed(seed, {
    x <- matrix(rnorm(n * q), n)
    even <- 2 * seq_len(q %/% 2)
    x[, even] <- x[, even] + x[, even - 1]
    x + rnorm(n)
  })
}

test_that("where the network misses partners the default turns to the classical test, or the FDR selection stops", {
  # The sparse networks of 30 variables miss the factor, and tests given
  # them pass hundreds of pairs (with fewer than ten observations per
  # variable, where the default would test them so).
  x <- factor_data(250, 30, 2)
  fit <- suppressWarnings(zelvora(x))
  chosen <- suppressWarnings(zelvora_select(fit))
  classical <- zelvora_edges(chosen, pairs = "all", method = "classical")
  expect_snapshot(table <- zelvora_edges(chosen, pairs = "all"))
  expect_identical(attr(table, "method"), "classical")
  expect_named(attr(table, "missed_partners"), c("outside", "edges"))
  expect_equal(table[names(classical)], classical, ignore_attr = TRUE)
  found <- suppressMessages(zelvora_select(fit, "fdr"))
  expected <- classical[classical$q.value < 0.1, ]
  expect_setequal(paste(zelvora_edges(found)$from, zelvora_edges(found)$to),
                  paste(expected$from, expected$to))
  neighbourhood <- suppressWarnings(zelvora_edges(chosen, pairs = "all", method = "neighbourhood"))
  expect_gte(nrow(expected), 15)
  expect_lt(nrow(expected), sum(neighbourhood$q.value < 0.1) / 4)
  expect_snapshot(print(found))
  expect_identical(found$method, "classical")
  # Fewer observations than variables: no classical test, and no network of
  # associations that are not edges.
  few <- suppressWarnings(zelvora(factor_data(40, 60, 1)))
  expect_snapshot(error = TRUE, suppressWarnings(zelvora_select(few, "fdr")))
  expect_error(suppressWarnings(zelvora_select(few, "fdr")),
               class = "zelvora_error_missed_partners")
  expect_snapshot(invisible(zelvora_edges(suppressWarnings(zelvora_select(few)))))
})

test_that("the network plot draws the edges passing a q-value, as opaque as their confidence", {
  p <- edges_problem()
  table <- zelvora_edges(p$chosen)
  shown <- confident_network(p$chosen, "p.value", stats::median(table$q.value))
  drawn <- edge_list(shown$network)
  passing <- table[table$q.value < stats::median(table$q.value), ]
  expect_setequal(paste(p$fit$names[drawn$i], p$fit$names[drawn$j]),
                  paste(passing$from, passing$to))
  expect_lt(nrow(passing), nrow(table))
  at <- match(paste(p$fit$names[drawn$i], p$fit$names[drawn$j]), paste(passing$from, passing$to))
  expect_equal(shown$opacity, 0.15 + 0.85 * (1 - pmin(passing$p.value[at] / 0.05, 1)))
  expect_null(confident_network(p$chosen, NULL, NULL)$opacity)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_invisible(plot(p$chosen, "network", confidence = "p.value", q_value = 0.1))
  expect_snapshot(error = TRUE, plot(p$chosen, "network", confidence = "size"))
})
