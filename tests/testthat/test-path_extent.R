# How far down its grid a path is fitted, and why it stopped there.

# Strict local minima of a curve before its lowest point.
minima_before_lowest <- function(score) {
  lowest <- which.min(score)
  inner <- seq_len(lowest - 1)[-1]
  inner[score[inner] < score[inner - 1] & score[inner] < score[inner + 1]]
}

test_that("small networks are fitted whole, and larger ones stop where the rest costs time", {
  small <- suppressWarnings(zelvora(zelvora_simulate(60, 40, "random", seed = 7)$x))
  expect_identical(length(small$lambda), length(small$grid))
  expect_null(small$extent$stop)
  fit <- suppressWarnings(zelvora(bumpy_data()))
  expect_identical(fit$extent$stop, "criterion")
  beyond <- seq(length(fit$lambda) + 1, length(fit$grid))
  expect_gte(sum(fit$grid_work[beyond]), early_stop_work)
})

test_that("the default fit stops past the minimum and chooses as the whole grid does", {
  x <- bumpy_data()
  whole <- suppressWarnings(zelvora(x, whole_path = TRUE))
  fit <- suppressWarnings(zelvora(x))
  expect_identical(fit$grid, whole$lambda)
  expect_lt(length(fit$lambda), length(fit$grid))
  # The values fitted are the whole grid's first ones, bit for bit.
  fitted <- seq_along(fit$lambda)
  expect_identical(fit[path_fields], path_values(whole, fitted)[path_fields])

  expect_gt(length(minima_before_lowest(information_curve(whole, "bic")$curve$score)), 0)
  for (criterion in c("ebic", "bic")) {
    chosen <- zelvora_select(fit, criterion)
    reference <- zelvora_select(whole, criterion)
    expect_identical(chosen$lambda, reference$lambda, label = criterion)
    expect_identical(chosen$network, reference$network, label = criterion)
    expect_identical(chosen$curve, reference$curve[seq_len(nrow(chosen$curve)), ],
                     label = criterion)
  }
})

test_that("a criterion that needs more of the grid extends the selection's fit", {
  x <- zelvora_simulate(150, 300, "hub", seed = 1)$x
  fit <- suppressWarnings(zelvora(x))
  fitted <- length(fit$lambda)
  bic <- zelvora_select(fit, "bic")
  expect_gt(length(bic$fit$lambda), fitted)
  expect_identical(length(fit$lambda), fitted)
  expect_identical(bic$fit$extent$stop, "criterion")
  expect_identical(bic$fit$extent$criterion, "bic")
  whole <- suppressWarnings(zelvora(x, whole_path = TRUE))
  expect_identical(bic$lambda, zelvora_select(whole, "bic")$lambda)
  expect_identical(bic$fit[path_fields], path_values(whole, seq_along(bic$fit$lambda))[path_fields])
})

test_that("curves with several local minima do not stop the walk before the whole grid's choice", {
  # Small networks are fitted whole because they are cheap; here every value
  # is made to look costly, so the stopping rule alone decides where the
  # walk ends.
  for (name in c("swiss", "USJudgeRatings")) {
    whole <- suppressWarnings(zelvora(get(name, "package:datasets"), whole_path = TRUE))
    costly <- whole
    costly$grid_work <- whole$grid_work * 2^40
    meta <- costly[setdiff(names(costly), path_fields)]
    for (criterion in c("ebic", "bic")) {
      curve <- information_curve(whole, criterion)$curve$score
      path <- suppressWarnings(walk_down_grid(fit_problem(costly), costly$grid, until = criterion,
                                              meta = meta, costs = costly$grid_work))
      part <- costly
      part[path_fields] <- path[path_fields]
      label <- paste(name, criterion)
      if (criterion == "ebic") expect_gt(length(minima_before_lowest(curve)), 0, label = label)
      expect_identical(zelvora_select(part, criterion)$lambda,
                       zelvora_select(whole, criterion)$lambda, label = label)
    }
  }
})

test_that("a criterion has passed its minimum only after a clear rise into denser networks", {
  # q = 100 with a cost of 1 per partner: at least 40 more edges (q / 8 is
  # fewer), and a rise of at least what one more edge costs, 2.
  cases <- list(
    passed = list(score = c(10, 0, 12, 20), edges = c(0, 10, 40, 60), passed = TRUE),
    one_value_past = list(score = c(10, 5, 0, 20), edges = c(0, 5, 10, 60), passed = FALSE),
    rounding_rise = list(score = c(10, 0, 12, 1), edges = c(0, 10, 40, 60), passed = FALSE),
    flat = list(score = c(10, 0, 0, 20), edges = c(0, 10, 10, 60), passed = FALSE),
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

test_that("a grid the user gives, or the whole grid on request, is fitted whole", {
  x <- bumpy_data()
  fit <- suppressWarnings(zelvora(x))
  given <- suppressWarnings(zelvora(x, lambda = fit$grid[1:20]))
  expect_identical(given$lambda, fit$grid[1:20])
  expect_null(given$extent$stop)
  expect_null(extent_text(given))
  expect_snapshot(error = TRUE, zelvora(x, whole_path = NA))
})

test_that("print and summary say where the path stopped and why", {
  fit <- suppressWarnings(zelvora(bumpy_data()))
  expect_snapshot({
    fit
    summary(fit)
  })
  expect_s3_class(summary(fit), "data.frame")
  expect_identical(nrow(summary(fit)), length(fit$lambda))
})

test_that("down the grid a wave gives every worker a value, up to a known end and a bounded cost", {
  q <- 1000
  worth <- future_value_q2 * q^2
  cheap <- cheap_wave_work / 4
  costs <- c(rep(cheap, 6), worth * (1:6))
  cases <- list(
    # Cheap values stay in the session, those that fit in a cheap wave at once.
    cheap_start = list(done = 0, workers = 4, values = 1:3, futures = FALSE),
    sequential = list(done = 6, workers = 1, values = 7, futures = FALSE),
    # Worth a worker: one per worker while the end is not known.
    full_wave = list(done = 6, workers = 4, values = 7:10, futures = TRUE),
    grid_end = list(done = 9, workers = 4, values = 10:12, futures = TRUE),
    # A known end bounds the wave; one value left needs no worker.
    known_end = list(done = 6, workers = 4, end = 8, values = 7:8, futures = TRUE),
    last_value = list(done = 6, workers = 4, end = 7, values = 7, futures = FALSE),
    # Values worth a worker by their cost go on past the expected end.
    past_expected = list(done = 6, workers = 4, expected = 7, values = 7:10, futures = TRUE)
  )
  for (case in names(cases)) {
    with(modifyList(list(end = NA, expected = NA), cases[[case]]), {
      wave <- next_wave(done, costs, q, workers, end, expected)
      expect_identical(as.integer(wave$values), as.integer(values), label = case)
      expect_identical(wave$futures, futures, label = case)
    })
  }
  # Values that cost many times the first would hold the whole wave up.
  steep <- c(rep(cheap, 6), worth * 2^(0:5))
  expect_identical(as.integer(next_wave(6, steep, q, 8)$values), 7:11)
})

test_that("a value that takes longer in the session than a future's overhead goes to a worker", {
  q <- 10000
  # Values of 1 to 3 q^2 units: too few to be worth a worker by their cost.
  costs <- q^2 * c(1, 1.2, 1.5, 2, 2.5, 3, 3.5)
  overhead_rate <- future_overhead_seconds(q) / costs[2]
  rates <- list(unknown = NA, slower = 1.1 * overhead_rate, faster = 0.9 * overhead_rate)
  futures <- vapply(rates, function(rate) next_wave(1, costs, q, 4, seconds_per_unit = rate)$futures,
                    logical(1))
  expect_identical(futures, c(unknown = FALSE, slower = TRUE, faster = FALSE))
  wave <- function(...) as.integer(next_wave(1, costs, q, seconds_per_unit = rates$slower, ...)$values)
  expect_identical(wave(workers = 4), 2:5)
  # Past the value the walk is expected to reach, none dearer than twice it.
  expect_identical(wave(workers = 6, expected = 2), 2:4)
  expect_identical(wave(workers = 6, expected = 3), 2:6)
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

test_that("progress tells which value was fitted and, where the end is in sight, the time left first", {
  clock <- walk_clock(costs = c(1, 1, 2, 4), done_before = 0)
  path <- list(lambda = c(0.9, 0.8), edges = c(0, 5))
  cases <- list(
    end_unknown = list(expected = NA_integer_, pattern = "^penalty value 2 of 4 \\(5 edges\\)$"),
    end_ahead = list(expected = 4L,
                     pattern = "^about [0-9.e-]+ (s|min|h) left, penalty value 2 of 4 \\(5 edges\\)$"),
    at_the_end = list(expected = 2L, pattern = "^about 0 s left, penalty value 2 of 4 \\(5 edges\\)$")
  )
  for (case in names(cases)) {
    expect_match(clock(path, cases[[case]]$expected), cases[[case]]$pattern, label = case)
  }
})
