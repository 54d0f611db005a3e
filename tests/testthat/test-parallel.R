# The parallel layer: futures under the user's plan, pieces of work, workers
# released after an interrupt.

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
