# Time of the check every method runs on the fit or selection it is given
# (validate_fit(), validate_selection()), on fits of 1000 to 10,000
# variables with 30 penalty values, against the method calls it guards.
# The fits are made from a small real fit by giving every field the size of
# q variables, with about 2 q edges per penalty value, so that no path of
# 10,000 variables has to be fitted. Writes results/validator-cost-DATE.md;
# BENCH_OUT for another file.

load <- tryCatch(readLines("/proc/loadavg"), error = function(e) "? ? ?")
suppressPackageStartupMessages(library(Zelvora))
ns <- asNamespace("Zelvora")

sized_fit <- function(q, L = 30, edges = 2 * q) {
  base <- zelvora(swiss, whole_path = TRUE, nlambda = L)
  set.seed(1)
  fit <- base
  fit$names <- paste0("V", seq_len(q))
  fit$parcor <- lapply(seq_len(L), function(l) {
    i <- sample.int(q, edges, replace = TRUE)
    j <- sample.int(q, edges, replace = TRUE)
    keep <- i < j
    m <- Matrix::sparseMatrix(i = c(i[keep], seq_len(q)), j = c(j[keep], seq_len(q)),
                              x = c(runif(sum(keep), -0.5, 0.5), rep(1, q)),
                              dims = c(q, q), symmetric = TRUE)
    methods::as(m, "CsparseMatrix")
  })
  for (field in ns$path_columns) fit[[field]] <- matrix(1, q, L)
  fit$data <- matrix(0, 2, q)
  fit
}

# Milliseconds per call, the median of 5 runs of `times` calls each (one
# call takes less than the clock's resolution).
median_ms <- function(expr, times = 200) {
  expr <- substitute(expr)
  env <- parent.frame()
  1000 / times * stats::median(vapply(1:5, function(run) {
    system.time(for (i in seq_len(times)) eval(expr, env))[["elapsed"]]
  }, numeric(1)))
}

rows <- lapply(c(1000, 3000, 10000), function(q) {
  fit <- sized_fit(q)
  stopifnot(identical(ns$validate_fit(fit), fit))
  chosen <- structure(list(criterion = "ebic", lambda = fit$lambda[15], index = 15L,
                           network = fit$parcor[[15]],
                           curve = data.frame(lambda = fit$lambda, edges = fit$edges,
                                              score = 0),
                           threshold = NULL, partner_cost = 1, fit = fit, note = NULL),
                      class = "zelvora_select")
  stopifnot(identical(ns$validate_selection(chosen), chosen))
  data.frame(q = q, validate_fit_ms = median_ms(ns$validate_fit(fit)),
             validate_selection_ms = median_ms(ns$validate_selection(chosen)),
             coef_ms = median_ms(coef(fit, lambda = fit$lambda[15])),
             adjacency_ms = median_ms(zelvora_adjacency(chosen), times = 20))
})
table <- do.call(rbind, rows)

out <- Sys.getenv("BENCH_OUT", file.path("bench", "results",
                                         paste0("validator-cost-", Sys.Date(), ".md")))
commit <- tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "?")
lines <- c(
  paste0("# The check of fits and selections (", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
         ")"), "",
  paste0("`Rscript bench/validator_cost.R`, commit ", commit, ", load average ",
         paste(strsplit(load, " ")[[1]][1:3], collapse = " "), " at the start."), "",
  paste0("Milliseconds per call (median of 5 runs of 200 calls, 20 for the adjacency): the check of a fit with 30 penalty values and about ",
         "2 q edges per value, of a selection of it (the fit's check included), and for ",
         "comparison `coef()` at one value (the check included) and `zelvora_adjacency()` ",
         "of the selection."), "",
  knitr::kable(table, digits = 3), "")
writeLines(lines, out)
writeLines(lines)
