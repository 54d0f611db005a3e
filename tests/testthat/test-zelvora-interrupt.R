# A user interrupt during a fit through the interface (helper-interrupts.R).

# Hands the routine a few penalty values at a time, none of which ends.
endless_interface_fit <- function(x) {
  Zelvora::zelvora(x, nlambda = 20, lambda_min_ratio = 0.05, tol = 1e-300,
                   max_outer_iter = .Machine$integer.max, max_cd_iter = 1)
}

# An ordinary fit of the whole grid (some 40 s here), which also spends its
# time in R code between the routine's calls.
whole_path_fit <- function(x) {
  Zelvora::zelvora(x, nlambda = 30, lambda_min_ratio = 0.05, whole_path = TRUE)
}

test_that("SIGINT ends a fit through the interface and leaves the session as it was", {
  skip_on_cran()
  skip_if_not_installed("callr")
  skip_if_not_installed("ps")
  expect_interrupts_leave_no_trace(endless_interface_fit, measured_rounds = 3,
                                   heap_slack = c(Vcells = 3e6), check_rss = FALSE,
                                   then = whole_path_fit)
})
