test_that("an interrupt stops a long fit and leaves the session usable", {
  skip_on_cran()
  skip_if_not_installed("callr")
  session <- callr::r_session$new()
  on.exit(session$close(), add = TRUE)
  session$run(function() library(Zelvora))
  small <- function() {
    sim <- zelvora_simulate(100, 10, graph = "band", seed = 2)
    zelvora(sim$x, nlambda = 4)$parcor
  }
  before <- session$run(small)
  session$call(function() {
    sim <- zelvora_simulate(200, 400, graph = "hub", seed = 1)
    tryCatch(zelvora(sim$x, nlambda = 30, lambda_min_ratio = 0.05),
             interrupt = function(e) "interrupted")
  })
  Sys.sleep(2)
  session$interrupt()
  expect_identical(session$poll_process(30000), "ready")
  expect_identical(session$read()$result, "interrupted")
  expect_identical(session$run(small), before)
})
