# Seconds per penalty value of the default grid fitted alone,
# zelvora(x, lambda = value), for two installed builds side by side: every
# fit in a fresh R process, the two builds alternating value by value, and
# whether they return identical() fits (every number of the path routine).
#   Rscript bench/kernel_dense.R LIB_BASE LIB_TREE [OUT.md]
# KERNEL_CASES: cases separated by ";", each "set:q:values" with set ALL,
#   bladder or hub (zelvora_simulate(300, q, "hub", seed = 1)) and values
#   indices into the default grid of 30, or "route" for zelvora(x) with every
#   default; the default is the set of bench/results/kernel-dense-2027-01-04.md.
# Single-threaded fits, run one at a time.
args <- commandArgs(TRUE)
if (length(args) < 2) stop("usage: Rscript bench/kernel_dense.R LIB_BASE LIB_TREE [OUT.md]")
libs <- c(base = normalizePath(args[1]), tree = normalizePath(args[2]))
out <- if (length(args) >= 3) args[3] else ""
cases <- Sys.getenv("KERNEL_CASES",
  "ALL:2000:9,11,13,route;bladder:2000:10,12;hub:4000:route;ALL:5000:10,11,12")
source("bench/real_sets.R")

bench_data <- function(set, q) {
  if (set == "hub") {
    library(Zelvora, lib.loc = libs[["tree"]])
    return(zelvora_simulate(300, q, "hub", seed = 1)$x)
  }
  most_variable_genes(expression_set(set), q)
}

# The fit's numbers, without the call and the data it was given.
fit_numbers <- function(lib, x, lambda) {
  callr::r(function(lib, x, lambda) {
    library(Zelvora, lib.loc = lib)
    seconds <- system.time(fit <- if (is.na(lambda)) zelvora(x) else zelvora(x, lambda = lambda))
    keep <- c("lambda", "parcor", "sig", "weights", "rss", "degree", "total_iter",
              "outer_iter", "cd_capped")
    list(seconds = seconds[["elapsed"]], fit = unclass(fit)[keep],
         edges = sum(Matrix::nnzero(Matrix::triu(fit$parcor[[length(fit$parcor)]], 1))))
  }, args = list(lib = lib, x = x, lambda = lambda))
}

# The default grid: zelvora() keeps it whole in $grid; one sweep per value is
# enough to return it.
default_grid <- function(x) {
  callr::r(function(lib, x) {
    library(Zelvora, lib.loc = lib)
    suppressWarnings(zelvora(x, max_cd_iter = 1))$grid
  }, args = list(lib = libs[["tree"]], x = x))
}

rows <- list()
for (case in strsplit(cases, ";")[[1]]) {
  parts <- strsplit(case, ":")[[1]]
  set <- parts[1]
  q <- as.integer(parts[2])
  x <- bench_data(set, q)
  values <- strsplit(parts[3], ",")[[1]]
  grid <- if (!identical(values, "route")) default_grid(x)
  for (v in values) {
    lambda <- if (v == "route") NA_real_ else grid[as.integer(v)]
    res <- lapply(libs, fit_numbers, x = x, lambda = lambda)
    rows[[length(rows) + 1]] <- data.frame(
      data = sprintf("%s (%d, %d)", set, nrow(x), q), value = v,
      lambda = if (is.na(lambda)) "default route" else sprintf("%.4f", lambda),
      edges = res$tree$edges, base_s = res$base$seconds, tree_s = res$tree$seconds,
      speedup = res$base$seconds / res$tree$seconds,
      identical = identical(res$base$fit, res$tree$fit, num.eq = FALSE))
    print(rows[[length(rows)]], row.names = FALSE)
  }
}
table <- do.call(rbind, rows)
md <- c("| data (n, q) | value | lambda | edges | base s | tree s | base / tree | identical |",
        "|---|---:|---:|---:|---:|---:|---:|---|",
        sprintf("| %s | %s | %s | %d | %.1f | %.1f | %.2f | %s |", table$data, table$value,
                table$lambda, table$edges, table$base_s, table$tree_s, table$speedup,
                table$identical))
writeLines(md)
if (nzchar(out)) writeLines(md, out)
if (!all(table$identical)) quit(status = 1)
