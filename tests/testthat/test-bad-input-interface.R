# Bad input for the exported user-facing functions, one argument at a time,
# with the values of `bad_values` (test-bad-input.R). Unless a case marks the
# value "valid" (a default, or a value that is valid after all) it must stop
# with an error of the package's own: no R call attached and the argument
# named in backticks.

interface_cases <- function() {
  sim <- zelvora_simulate(60, 6, graph = "band", seed = 1)
  fit <- zelvora(sim$x, nlambda = 4, lambda_min_ratio = 0.3)
  list(
    zelvora = list(
      fun = zelvora,
      base = list(x = sim$x, nobs = NULL, weight = "degree", lambda = NULL, nlambda = 4,
                  lambda_min_ratio = 0.3, standardize = TRUE, nonparanormal = "none",
                  missing = "fail", tol = 1e-6, max_outer_iter = 100, max_cd_iter = 1000),
      valid = list(
        nobs = "NULL", lambda = c("NULL", "2^31 - 1", "2^31", "2 x 3 matrix"),
        lambda_min_ratio = "NULL",
        tol = c("2^31 - 1", "2^31"), max_outer_iter = "2^31 - 1", max_cd_iter = "2^31 - 1"
      )
    ),
    zelvora_select = list(
      fun = zelvora_select,
      base = list(fit = fit, criterion = "stars", threshold = 0.05, subsamples = 3,
                  subsample_size = NULL, seed = 1),
      valid = list(threshold = "NULL", subsample_size = "NULL", seed = c("NULL", "-1", "2^31 - 1"))
    ),
    zelvora_simulate = list(
      fun = zelvora_simulate,
      base = list(n = 30, q = 5, graph = "hub", strength = 0.3, hubs = 1, seed = 1),
      valid = list(strength = c("2^31 - 1", "2^31"), seed = c("NULL", "-1", "2^31 - 1"))
    ),
    zelvora_score = list(
      fun = zelvora_score,
      base = list(estimate = fit, truth = sim, lambda = NULL),
      valid = list(lambda = "NULL")
    ),
    zelvora_adjacency = list(
      fun = zelvora_adjacency,
      base = list(x = fit, lambda = fit$lambda[2])
    )
  )
}

test_that("every exported function meets bad values with its own clear error", {
  # The failing calls include zelvora_select() stopped part-way into setting
  # up its parallel (L'Ecuyer-CMRG) streams; whatever such a call leaves in
  # the generator must not reach later tests. The kind is put back first,
  # then the seed.
  withr::local_preserve_seed()
  kind <- RNGkind()
  withr::defer(RNGkind(kind[1], kind[2], kind[3]))
  for (name in names(cases <- interface_cases())) {
    case <- cases[[name]]
    for (arg in names(case$base)) {
      for (value in names(bad_values)) {
        label <- sprintf("%s(%s = %s)", name, arg, value)
        args <- case$base
        args[arg] <- list(bad_values[[value]])
        outcome <- run_case(case$fun, args)
        if (value %in% case$valid[[arg]]) {
          expect_null(outcome$error, label = label)
        } else {
          expect_s3_class(outcome$error, "error")
          expect_null(conditionCall(outcome$error), label = label)
          expect_match(conditionMessage(outcome$error), paste0("`", arg, "[` ]"),
                       label = label)
        }
      }
    }
  }
})

test_that("simulation sizes near 2^31 end in an R error, not in exhausted memory", {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not_installed("processx")
  # Without the cap (which a sanitizer runtime rules out) these would exhaust
  # the machine's memory.
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "memory cap unavailable")
  result <- run_with_memory_cap('
    refusal <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)
    c(n = refusal(Zelvora::zelvora_simulate(2^31 - 1, 5, seed = 1)),
      q = refusal(Zelvora::zelvora_simulate(30, 2^31 - 1, seed = 1)))
  ')
  expect_false(any(result == "no error"))
  expect_true(all(nzchar(result)))
})
