# The cost of the check that refuses an indefinite covariance matrix given
# with no more observations than variables (30 Lanczos steps on the
# correlation matrix, R/cross_products.R), at 5000 and 10,000 variables,
# beside one product of the matrix with a vector and the cross-products
# themselves; and the Ritz value it finds on a semidefinite matrix and on the
# same matrix with its smallest eigenvalue pushed below zero.
#
#   Rscript bench/lanczos_check.R
#
# BENCH_SIZES: variables (default c(5000, 10000)); BENCH_OUT: results file
# (default bench/results/lanczos-check-DATE.md).
sizes <- eval(parse(text = Sys.getenv("BENCH_SIZES", "c(5000, 10000)")))
date <- format(Sys.time(), "%Y-%m-%d", tz = "UTC")
out <- Sys.getenv("BENCH_OUT", file.path("bench/results", sprintf("lanczos-check-%s.md", date)))
load_of <- function() paste(utils::head(scan("/proc/loadavg", what = "", quiet = TRUE), 3), collapse = " ")
start_load <- load_of()
ritz <- asNamespace("Zelvora")$smallest_ritz_value
steps <- asNamespace("Zelvora")$lanczos_steps

rows <- lapply(sizes, function(q) {
  set.seed(q)
  x <- matrix(rnorm(200 * q), 200)
  cross <- system.time(C0 <- crossprod(x))[["elapsed"]]
  scale <- 1 / sqrt(diag(C0))
  product <- system.time(C0 %*% rnorm(q))[["elapsed"]]
  check <- system.time(semidefinite <- ritz(C0, scale, steps))[["elapsed"]]
  # A rank-one dent along u, by u'Ru + 0.05 on correlation scale, leaves
  # u'Ru at -0.05, so one eigenvalue at -0.05 or below.
  u <- rnorm(q); u <- u / sqrt(sum(u^2))
  C0 <- C0 - (0.05 + max(abs(crossprod(x %*% (u * scale))))) * tcrossprod(u / scale)
  dented <- ritz(C0, 1 / sqrt(diag(C0)), steps)
  data.frame(q = q, n = 200, steps = steps, seconds_check = check,
             seconds_one_product = product, seconds_crossprod = cross,
             ritz_semidefinite = format(signif(semidefinite, 3)),
             ritz_dented = format(signif(dented, 3)))
})
table <- do.call(rbind, rows)
commit <- system("git rev-parse --short HEAD", intern = TRUE)
dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
writeLines(c(
  sprintf("# The semidefiniteness check of covariance input (%s)", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  "",
  sprintf("`Rscript bench/lanczos_check.R`, commit %s, one process, reference BLAS, load average %s at the start, %s at the end.",
          commit, start_load, load_of()),
  "",
  paste("Cross-products of 200 standard normal observations (rank 200, so semidefinite and",
        "singular), and the same with a rank-one dent that makes one eigenvalue of the",
        "correlation matrix negative. `seconds_check`: the 30 Lanczos steps of",
        "`zelvora(x, nobs = )` with `nobs` at most the variables; `ritz_*`: the smallest Ritz",
        "value found, never below the smallest eigenvalue, which the check compares with -1e-8."),
  "", knitr::kable(table), ""), out)
cat(readLines(out), sep = "\n")
