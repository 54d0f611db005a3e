# Walking down the grid: how far a path is fitted, and why it stopped there.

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
    for (criterion in c("ebic", "bic")) {
      curve <- information_curve(whole, criterion)$curve$score
      rule <- stop_past_minimum(criterion, fit_meta(costly), costly$grid_work)
      path <- suppressWarnings(walk_down_grid(fit_problem(costly), costly$grid, rule = rule,
                                              costs = costly$grid_work))
      part <- costly
      part[path_fields] <- path[path_fields]
      label <- paste(name, criterion)
      if (criterion == "ebic") expect_gt(length(minima_before_lowest(curve)), 0, label = label)
      expect_identical(zelvora_select(part, criterion)$lambda,
                       zelvora_select(whole, criterion)$lambda, label = label)
    }
  }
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
  # Where the next value will take long, the sequential plan's slow
  # interrupt is said last; a parallel plan's is prompt.
  slow <- function() walk_clock(costs = c(1, 1, 100, 4), 0, start = proc.time()[["elapsed"]] - 2)
  expect_match(slow()(path, 4L), "left, penalty value 2 of 4 \\(5 edges\\); Ctrl-C takes effect")
  expect_no_match(slow()(list(lambda = 0.9, edges = 0), 4L), "Ctrl-C")
  old <- future::plan(future::multicore, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_no_match(slow()(path, 4L), "Ctrl-C")
})

test_that("progress ends at its last step when the walk stops early", {
  steps <- 0
  done <- 0
  record <- function(cond) {
    if (cond$type == "initiate") steps <<- cond$steps
    if (cond$type == "update") done <<- done + cond$amount
  }
  progressr::with_progress(
    withCallingHandlers(fit <- suppressWarnings(zelvora(bumpy_data())), progression = record),
    handlers = progressr::handler_void(), enable = TRUE)
  expect_lt(length(fit$lambda), length(fit$grid))
  expect_identical(c(steps, done), rep(as.numeric(length(fit$grid)), 2))
})

test_that("a walk that streams its values to the workers ends as in the session", {
  skip_on_cran()
  # The values after the first three made to look costly, so that they take
  # longer than a future at the session's rate and the stopping rule alone
  # decides where the walk ends.
  fit <- suppressWarnings(zelvora(bumpy_data()))
  costs <- fit$grid_work
  costs[-(1:3)] <- costs[-(1:3)] * 2^40
  walk <- function() {
    rule <- stop_past_minimum("ebic", fit_meta(fit), costs)
    suppressWarnings(walk_down_grid(fit_problem(fit), fit$grid, rule = rule, costs = costs))
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sequential <- walk()
  expect_identical(sequential[path_fields], fit[path_fields])
  future::plan(future::multisession, workers = 3)
  streams <- new.env()
  streams$count <- 0
  trace("future_stream", bquote(assign("count", .(streams)$count + 1, envir = .(streams))),
        where = asNamespace("Zelvora"), print = FALSE)
  on.exit(untrace("future_stream", where = asNamespace("Zelvora")), add = TRUE)
  expect_identical(walk()[path_fields], sequential[path_fields])
  expect_identical(streams$count, 1)
})
