# A user interrupt during a path fit (helper-interrupts.R).

# tol = 0 switches the convergence test off. "ParCor" alone holds
# 800 * 800 * 20 doubles (12.8 million cells).
endless_path <- function(x) {
  Zelvora::zelvora_path(crossprod(scale(x, scale = FALSE)), nrow(x),
                        seq(400, 10, length.out = 20), f_type = 2L,
                        max_outer_iter = 1e9, max_cd_iter = 1L, tol = 0)
}

test_that("SIGINT ends a path fit through R's interrupt and leaves the session as it was", {
  skip_on_cran()
  skip_if_not_installed("callr")
  skip_if_not_installed("ps")
  expect_interrupts_leave_no_trace(endless_path)
})
