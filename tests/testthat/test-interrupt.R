# A user interrupt (SIGINT) during a long path fit, in a child R session: the
# fit never ends by itself (tol = 0, a huge cap), so only the interrupt check
# between outer iterations can stop it.

long_fit_until_interrupted <- function(marker) {
  set.seed(3)
  q <- 800
  x <- matrix(rnorm(1000 * q), 1000, q)
  c0 <- crossprod(scale(x, scale = FALSE))
  lambdas <- seq(400, 10, length.out = 20)  # "ParCor" alone holds q * q * 20 doubles
  writeLines("started", marker)
  tryCatch(
    {
      Zelvora::zelvora_path(c0, 1000L, lambdas, f_type = 2L, max_outer_iter = 1e9,
                            max_cd_iter = 1L, tol = 0)
      "returned"
    },
    interrupt = function(cnd) "interrupt",
    error = function(cnd) paste("error:", conditionMessage(cnd))
  )
}

small_fit <- function() {
  set.seed(5)
  x <- scale(matrix(rnorm(60 * 5), 60, 5), scale = FALSE)
  Zelvora::zelvora_path(crossprod(x), 60L, c(20, 5, 0.5), f_type = 2L,
                        max_outer_iter = 50L, max_cd_iter = 200L, tol = 1e-8)
}

r_heap_cells <- function() {
  invisible(gc())
  gc()[, "used"]
}

interrupt_long_fit <- function(session) {
  marker <- tempfile()
  session$call(long_fit_until_interrupted, list(marker = marker))
  deadline <- Sys.time() + 60
  while (!file.exists(marker) && Sys.time() < deadline) Sys.sleep(0.05)
  Sys.sleep(1)  # well inside the native call, which never returns by itself
  session$interrupt()
  expect_equal(session$poll_process(60000), "ready")
  session$read()
}

test_that("SIGINT ends a path fit through R's interrupt and leaves the session as it was", {
  skip_on_cran()
  skip_if_not_installed("callr")
  skip_if_not_installed("ps")
  session <- callr::r_session$new(wait = TRUE, wait_timeout = 30000)
  on.exit(session$close(), add = TRUE)
  session$run(function() suppressPackageStartupMessages(library(Zelvora)))
  rss <- function() ps::ps_memory_info(ps::ps_handle(session$get_pid()))[["rss"]]
  interrupted <- function() {
    outcome <- interrupt_long_fit(session)
    expect_null(outcome$error)
    expect_identical(outcome$result, "interrupt")
  }

  # Two rounds first, so that one-off costs (code loaded on first use, the
  # allocator settling on a heap for blocks of this size) are behind us.
  interrupted()
  interrupted()
  cells_before <- session$run(r_heap_cells)
  rss_before <- rss()
  interrupted()
  interrupted()
  cells_after <- session$run(r_heap_cells)

  # Nothing of an interrupted call stays protected: its result containers
  # alone (800 * 800 * 20 doubles, 12.8 million cells) would show here.
  expect_lt(abs(cells_after[["Vcells"]] - cells_before[["Vcells"]]), 1e5)
  expect_lt(abs(cells_after[["Ncells"]] - cells_before[["Ncells"]]), 1e4)
  # Nor does native working memory accumulate: the five 800 x 800 working
  # matrices of a call take 25.6 MB.
  expect_lt(rss() - rss_before, 20e6)

  expect_identical(session$run(function() 1 + 1), 2)
  expect_identical(session$run(small_fit), callr::r(small_fit))
})
