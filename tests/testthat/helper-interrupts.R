# A user interrupt (SIGINT) during a long fit, in a child R session: the fit
# never ends by itself (or not for a long time), so only the interrupt can
# stop it, and it must leave the session as it was.

# Runs in the child: data big enough that a leak would show, a marker file
# written just before the fit starts, and the way the fit ended.
long_fit_until_interrupted <- function(marker, fit) {
  set.seed(3)
  x <- matrix(rnorm(1000 * 800), 1000, 800)
  writeLines("started", marker)
  tryCatch({
    fit(x)
    "returned"
  },
  interrupt = function(cnd) "interrupt",
  error = function(cnd) paste("error:", conditionMessage(cnd)))
}

small_fits <- function() {
  set.seed(5)
  x <- scale(matrix(rnorm(60 * 5), 60, 5), scale = FALSE)
  list(path = Zelvora::zelvora_path(crossprod(x), 60L, c(20, 5, 0.5), f_type = 2L,
                                    max_outer_iter = 50L, max_cd_iter = 200L, tol = 1e-8),
       interface = Zelvora::zelvora(x, nlambda = 4)[c("lambda", "parcor", "sig")])
}

r_heap_cells <- function() {
  invisible(gc())
  gc()[, "used"]
}

interrupt_long_fit <- function(session, fit) {
  marker <- tempfile()
  session$call(long_fit_until_interrupted, list(marker = marker, fit = fit))
  deadline <- Sys.time() + 60
  while (!file.exists(marker) && Sys.time() < deadline) Sys.sleep(0.05)
  Sys.sleep(1)  # well inside the fit, which does not return by itself
  session$interrupt()
  expect_equal(session$poll_process(60000), "ready")
  outcome <- session$read()
  expect_null(outcome$error)
  expect_identical(outcome$result, "interrupt")
}

# Interrupts `fit` in rounds and measures what the rounds leave behind, then
# interrupts `then` (if given) once more, and checks that the session still
# fits as a fresh one does.
# `heap_slack`: how far R's heap may move between rounds. Through the
# interface, R-level code (future, progressr) is interrupted at any point and
# its retained state varies from round to round, by up to about 2 million
# cells in 12 rounds without growing; a leak of each call's data, cross-products
# and results would add that much every round. The same variation makes the
# process size too noisy there, so native memory is checked through the
# routine alone (the interface calls the same routine).
expect_interrupts_leave_no_trace <- function(fit, measured_rounds = 2,
                                             heap_slack = c(Ncells = 1e4, Vcells = 1e5),
                                             check_rss = TRUE, then = NULL) {
  session <- callr::r_session$new(wait = TRUE, wait_timeout = 30000)
  on.exit(session$close(), add = TRUE)
  session$run(function() suppressPackageStartupMessages(library(Zelvora)))
  rss <- function() ps::ps_memory_info(ps::ps_handle(session$get_pid()))[["rss"]]

  # Two rounds first, so that one-off costs (code loaded on first use, the
  # allocator settling on a heap for blocks of this size) are behind us.
  for (i in 1:2) interrupt_long_fit(session, fit)
  cells_before <- session$run(r_heap_cells)
  rss_before <- rss()
  for (i in seq_len(measured_rounds)) interrupt_long_fit(session, fit)
  cells_after <- session$run(r_heap_cells)

  # Nothing of an interrupted call stays protected or referenced: the
  # routine's result containers alone would add 12.8 million cells.
  for (cells in names(heap_slack)) {
    expect_lt(abs(cells_after[[cells]] - cells_before[[cells]]), heap_slack[[cells]],
              label = cells)
  }
  # Nor does native working memory accumulate: the five 800 x 800 working
  # matrices of a call take 25.6 MB.
  if (check_rss) expect_lt(rss() - rss_before, 20e6)

  if (!is.null(then)) interrupt_long_fit(session, then)
  expect_identical(session$run(function() 1 + 1), 2)
  expect_identical(session$run(small_fits), callr::r(small_fits))
}
