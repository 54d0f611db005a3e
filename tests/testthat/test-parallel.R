# The parallel layer: fits under every future plan, work dealt into pieces,
# progress, a limit on running futures, workers released after an interrupt.

# Three problems: a small one, fitted in the calling session under every
# plan; one whose whole grid is large enough for its fit and StARS to be
# split into futures; and one whose fit stops past the extended BIC's
# minimum, the last of its values fitted with others beyond the stop.
plan_problems <- list(
  small = list(q = 16, n = 120, nlambda = 8, lambda_min_ratio = 0.5, whole = TRUE),
  split = list(q = 200, n = 120, nlambda = 30, lambda_min_ratio = 0.1, whole = TRUE),
  stopped = list(q = 300, n = 150, nlambda = 30, lambda_min_ratio = 0.1, whole = FALSE)
)

problem_data <- function(problem) zelvora_simulate(problem$n, problem$q, "hub", seed = 1)$x

fit_problem <- function(problem) {
  suppressWarnings(zelvora(problem_data(problem), nlambda = problem$nlambda,
                           lambda_min_ratio = problem$lambda_min_ratio,
                           whole_path = problem$whole))  # capped values
}

fit_and_stars <- function(problem) {
  fit <- fit_problem(problem)
  stars <- suppressWarnings(zelvora_select(fit, "stars", subsamples = 5, seed = 11))
  list(fit = fit[names(fit) != "call"], stars = stars$curve)
}

# The estimated work of the values a fit holds, which decides whether they are split.
path_work <- function(fit) sum(fit$grid_work[seq_along(fit$lambda)])

test_that("fits and StARS are identical under every future plan", {
  skip_on_cran()
  skip_if_not_installed("future")
  # The larger problem is above the work that stays in the calling session.
  expect_gt(path_work(fit_problem(plan_problems$split)), future_work_floor)
  expect_identical(fit_problem(plan_problems$stopped)$extent$stop, "criterion")
  expect_lt(path_work(fit_problem(plan_problems$small)), future_work_floor)
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sequential <- lapply(plan_problems, fit_and_stars)
  future::plan(future::multisession, workers = 2)
  expect_identical(lapply(plan_problems, fit_and_stars), sequential)
  future::plan(future::cluster, workers = rep("localhost", 2))
  expect_identical(lapply(plan_problems, fit_and_stars), sequential)
  # The cross-products went to the workers as a file, removed since.
  expect_length(list.files(tempdir(), "^zelvora-shared-"), 0)
})

test_that("a batchtools plan gives the sequential fit and StARS selection", {
  skip_on_cran()
  skip_if_not_installed("future.batchtools")
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sequential <- fit_and_stars(plan_problems$split)
  # batchtools keeps its job registries in the working directory.
  withr::local_dir(withr::local_tempdir())
  future::plan(future.batchtools::batchtools_local)
  expect_identical(fit_and_stars(plan_problems$split), sequential)
})

test_that("work is dealt into one balanced piece per worker, costliest first", {
  # A path's costs: the dense end up to 100 times the empty end.
  cost <- future_work_floor * exp(seq(log(100), 0, length.out = 20))
  cases <- list(list(workers = 4, count = 4), list(workers = 1, count = 1),
                list(workers = 7, count = 7), list(workers = Inf, count = 20))
  for (case in cases) {
    pieces <- work_pieces(1:20, cost, workers = case$workers)
    load <- vapply(pieces, function(p) sum(cost[p]), numeric(1))
    expect_length(pieces, case$count)
    expect_setequal(unlist(pieces), 1:20)
    expect_length(unlist(pieces), 20)
    expect_false(is.unsorted(rev(load)))
    # No piece exceeds an equal share by more than its cheapest item.
    expect_lte(max(load) - sum(cost) / case$count,
               max(vapply(pieces, function(p) min(cost[p]), numeric(1))))
  }
  # Cheap work stays in few pieces however many workers there are.
  expect_length(work_pieces(1:20, rep(future_work_floor / 16, 20), workers = 8), 2)
})

test_that("progress steps once per penalty value and StARS subsample under every plan", {
  skip_on_cran()
  # Large enough for futures under a multisession plan.
  problem <- plan_problems$split
  fit <- fit_problem(problem)
  expect_gt(path_work(fit), future_work_floor)
  updates <- function(code) {
    amounts <- numeric()
    # Updates of the message alone (amount 0) say how long the rest will take.
    record <- function(cond) {
      if (cond$type == "update" && cond$amount > 0) amounts <<- c(amounts, cond$amount)
    }
    progressr::with_progress(
      withCallingHandlers(suppressWarnings(code), progression = record),
      handlers = progressr::handler_void(), enable = TRUE)
    amounts
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  for (plan in c("sequential", "multisession")) {
    if (plan == "multisession") future::plan(future::multisession, workers = 2)
    expect_identical(updates(fit_problem(problem)), rep(1, problem$nlambda), label = plan)
    # Each subsample steps once per wave of values, by the values of the wave.
    stars <- zelvora_select(fit, "stars", subsamples = 4, seed = 1)
    steps <- updates(zelvora_select(fit, "stars", subsamples = 4, seed = 1))
    expect_identical(sum(steps) %% 4, 0, label = plan)
    expect_gte(sum(steps) / 4, nrow(stars$curve))
  }
})

test_that("waiting for room leaves fewer running futures than the limit", {
  skip_on_cran()
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  futures <- lapply(c(0.2, 1), function(s) future::future(Sys.sleep(s)))
  wait_for_room(futures, 2)
  expect_lt(sum(!vapply(futures, future::resolved, logical(1))), 2)
  wait_for_room(futures, 1)
  expect_true(all(vapply(futures, future::resolved, logical(1))))
})

test_that("an interrupt under a multisession plan stops the workers' abandoned work", {
  skip_on_cran()
  skip_if_not_installed("callr")
  skip_if_not_installed("ps")
  session <- callr::r_session$new()
  on.exit(session$close(), add = TRUE)
  session$run(function() {
    library(Zelvora)
    future::plan(future::multisession, workers = 2)
    assign("large", zelvora_simulate(200, 600, graph = "hub", seed = 1)$x, globalenv())
  })
  small <- function() {
    sim <- zelvora_simulate(100, 10, graph = "band", seed = 2)
    zelvora(sim$x, nlambda = 4)$parcor
  }
  before <- session$run(small)
  # Two futures at once take the two workers.
  worker_pids <- session$run(function() {
    pids <- lapply(1:2, function(i) future::future({Sys.sleep(0.5); Sys.getpid()}))
    unlist(future::value(pids))
  })
  expect_length(unique(worker_pids), 2)
  session$call(function() {
    tryCatch(zelvora(large, nlambda = 40, lambda_min_ratio = 0.05, whole_path = TRUE),
             interrupt = function(e) "interrupted")
  })
  Sys.sleep(3)
  # Only the session, as an IDE interrupts it: Ctrl-C in a terminal would
  # reach the workers too, as they share its process group.
  ps::ps_interrupt(ps::ps_handle(session$get_pid()))
  expect_identical(session$poll_process(30000), "ready")
  expect_identical(session$read()$result, "interrupted")
  alive <- function(pid) {
    tryCatch({
      process <- ps::ps_handle(pid)
      ps::ps_is_running(process) && ps::ps_status(process) != "zombie"
    }, error = function(e) FALSE)
  }
  gone <- function() !any(vapply(worker_pids, alive, logical(1)))
  for (wait in 1:50) if (!gone()) Sys.sleep(0.1)
  expect_true(gone())
  expect_identical(session$run(function() future::nbrOfWorkers()), 2)
  expect_identical(session$run(small), before)
})

test_that("a stream hands its results over in order and abandons the work it no longer needs", {
  skip_on_cran()
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_true(streams_can_stop())
  # Item 2 ends after item 3; item 4 would run for a minute.
  pause <- c(0, 1, 0, 60, 0)
  taken <- integer()
  started <- proc.time()[["elapsed"]]
  stopped <- future_stream(seq_along(pause), function(i, pause) {
    Sys.sleep(pause[i])
    i
  }, pause = pause, take = function(i) {
    taken <<- c(taken, i)
    i == 3
  })
  expect_true(stopped)
  expect_identical(taken, 1:3)
  expect_lt(proc.time()[["elapsed"]] - started, 30)
  # The plan works on with fresh workers.
  expect_identical(future::value(future::future(1 + 1)), 2)
  all_taken <- integer()
  expect_false(future_stream(1:3, function(i) i, take = function(i) {
    all_taken <<- c(all_taken, i)
    FALSE
  }))
  expect_identical(all_taken, 1:3)
})
