# Default fits of real data with two installed builds of Zelvora, side by
# side: each fit in a fresh R process, the builds alternating round by round
# so that both see the same spells of load; median seconds of the fit alone.
#   Rscript bench/default_speed.R <base library> <tree library> <base label> [rounds]
# Run through bench/default_speed.sh, which installs the two builds. Writes
# the table to bench/results/default-speed-<date>.md.
source("bench/real_sets.R")
source("bench/settings.R")
args <- commandArgs(TRUE)
libs <- c(base = args[1], tree = args[2])
label <- args[3]
rounds <- if (length(args) >= 4) as.integer(args[4]) else 3L
load <- load_average()

sets <- c(real_sets(c("stock", "ALL"), 500),
          list(USJudgeRatings = scale(as.matrix(datasets::USJudgeRatings)),
               Boston = scale(as.matrix(MASS::Boston))))

default_fit <- function(lib, x) {
  callr::r(function(lib, x) {
    suppressPackageStartupMessages(library(Zelvora, lib.loc = lib))
    seconds <- system.time(fit <- suppressWarnings(zelvora(x)))[["elapsed"]]
    c(seconds = seconds, values = length(fit$lambda), densest = max(fit$edges))
  }, args = list(lib, x))
}

rows <- lapply(names(sets), function(name) {
  runs <- replicate(rounds, vapply(libs, default_fit, numeric(3), x = sets[[name]]),
                    simplify = "array")
  seconds <- apply(runs["seconds", , , drop = FALSE], 2, stats::median)
  data.frame(data = name, q = ncol(sets[[name]]), n = nrow(sets[[name]]),
             base_s = signif(seconds[["base"]], 3), new_s = signif(seconds[["tree"]], 3),
             speed_up = sprintf("%.2fx", seconds[["base"]] / seconds[["tree"]]),
             base_values = runs["values", "base", 1], new_values = runs["values", "tree", 1],
             base_densest = runs["densest", "base", 1], new_densest = runs["densest", "tree", 1])
})
table <- do.call(rbind, rows)
lines <- c(sprintf("# Default fits, %s against the working tree (%s)", label,
                   format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")), "",
           sprintf(paste("`zelvora(x)` with every default, median of %d fits per build in fresh",
                         "processes, builds alternating; load average at the start: %s."),
                   rounds, load),
           "", as.character(knitr::kable(table, format = "pipe")))
cat(lines, sep = "\n")
dir.create("bench/results", showWarnings = FALSE)
file <- file.path("bench/results", paste0("default-speed-", format(Sys.Date()), ".md"))
writeLines(lines, file)
cat("\nWritten to", file, "\n")
