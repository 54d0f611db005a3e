# Whether the default route, which fits the grid only as far as the
# selection needs, chooses the same penalty value as the whole grid, for
# every criterion: the draws of bench/selection.R, real data (bench/real_sets.R
# at several numbers of genes) and small classic data sets. For StARS the
# reference refits the subsamples on the whole grid too. The table goes to
# stdout and bench/results/agreement-DATE.md.
#
#   Rscript bench/selection_agreement.R
#
# BENCH_PARTS: which groups to run, of "draws", "real", "cached", "classic"
# ["draws,real,classic"]; "cached" takes the real sets at BENCH_CACHED_GENES
# ["2000,5000"] from the values bench/wave_replay.R fitted into BENCH_CACHE;
# BENCH_SEEDS as in bench/selection.R [5];
# BENCH_SETS and BENCH_GENES for the real data ["stock,ALL,bladder",
# "500,1000,2000"]; BENCH_STARS_MAX_Q: largest q whose whole-grid StARS is
# run [1000] (beyond it the subsample refits of the whole grid take hours);
# BENCH_STARS_SKIP: real sets without StARS, e.g. "bladder q=1000" [none];
# BENCH_WORKERS: processes for the draws, and future workers for the
# real data [4]; BENCH_OUT. Rows are added to the results file as each
# group and data set is done, so that an interrupted run keeps them.
suppressPackageStartupMessages(library(Zelvora))
source("bench/real_sets.R")
source("bench/settings.R")

parts <- env_list("BENCH_PARTS", "draws,real,classic")
seed_range <- as.integer(strsplit(Sys.getenv("BENCH_SEEDS", "5"), ":")[[1]])
seeds <- if (length(seed_range) == 2) seed_range[1]:seed_range[2] else seq_len(seed_range)
sets <- env_list("BENCH_SETS", "stock,ALL,bladder")
genes <- env_list("BENCH_GENES", "500,1000,2000", as.integer)
stars_max_q <- as.integer(Sys.getenv("BENCH_STARS_MAX_Q", "1000"))
stars_skip <- env_list("BENCH_STARS_SKIP", "")
workers <- as.integer(Sys.getenv("BENCH_WORKERS", "4"))
cached_genes <- env_list("BENCH_CACHED_GENES", "2000,5000", as.integer)
cache <- Sys.getenv("BENCH_CACHE", tempdir())
out_file <- Sys.getenv("BENCH_OUT", file.path("bench/results",
                                              sprintf("agreement-%s.md", Sys.Date())))

# StARS on the whole grid: the subsamples refitted at every value (a
# threshold no instability reaches), chosen with the real threshold.
whole_grid_stars <- function(fit, seed) {
  q <- length(fit$names)
  threshold <- Zelvora:::default_threshold(q)
  size <- Zelvora:::default_subsample_size(fit$n)
  walk <- Zelvora:::stars_walk(fit, Inf, 20, size, seed)
  score <- Zelvora:::stars_scores(walk$counts, walk$fit, 20)$score
  stable <- which(score <= threshold)
  walk$fit$lambda[if (length(stable)) max(stable) else which(!walk$fit$broken)[1]]
}

quiet <- function(expr) suppressWarnings(suppressMessages(expr))

ns <- asNamespace("Zelvora")

# The choice of "ebic" or "bic" where every value of the grid counts as
# costly, so that the stopping rule alone decides where the walk ends (small
# networks are otherwise fitted whole): the default walk ends where the
# extended BIC has passed its minimum, and BIC walks on from there until its
# own curve has.
rule_only_index <- function(whole, criterion) {
  end <- rule_end(whole, criterion)
  which.min(ns$information_curve(ns$path_values(whole, seq_len(end)), criterion)$curve$score)
}

# The value where that walk ends for `criterion`.
rule_end <- function(whole, criterion) {
  settled <- function(m, criterion) {
    ns$criterion_settled(ns$path_values(whole, seq_len(m)), criterion)
  }
  L <- length(whole$lambda)
  end <- Position(function(m) settled(m, "ebic"), seq_len(L), nomatch = L)
  if (criterion == "bic" && end < L && !settled(end, "bic")) {
    end <- Position(function(m) settled(m, "bic"), seq(end + 1, L), nomatch = L - end) + end
  }
  end
}

# One data set: the chosen penalty of every criterion from the default fit
# and from the whole grid, with how far the default route fitted.
compare <- function(name, x, seed = 1, stars = TRUE) {
  lazy <- quiet(zelvora(x))
  whole <- quiet(zelvora(x, whole_path = TRUE))
  rows <- lapply(c("ebic", "bic", if (stars) "stars"), function(criterion) {
    chosen <- quiet(zelvora_select(lazy, criterion, seed = seed))
    reference <- if (criterion == "stars") whole_grid_stars(whole, seed) else
      quiet(zelvora_select(whole, criterion))$lambda
    data.frame(data = name, n = nrow(x), q = ncol(x), criterion = criterion,
               index = chosen$index, whole_index = match(reference, whole$lambda),
               same = identical(chosen$lambda, reference),
               rule_only_index = if (criterion != "stars") rule_only_index(whole, criterion) else NA,
               fitted = length(lazy$lambda), fitted_for_choice = length(chosen$fit$lambda),
               grid = length(whole$lambda))
  })
  do.call(rbind, rows)
}

draw_rows <- function() {
  settings <- data.frame(q = c(100, 100, 300), n = c(100, 400, 150))
  draws <- expand.grid(seed = seeds, graph = c("hub", "scale-free", "cluster", "random"),
                       setting = seq_len(nrow(settings)), stringsAsFactors = FALSE)
  future::plan(future::multisession, workers = workers)
  on.exit(future::plan(future::sequential))
  rows <- future.apply::future_lapply(seq_len(nrow(draws)), function(i) {
    d <- draws[i, ]
    s <- settings[d$setting, ]
    set.seed(d$seed)
    sim <- huge::huge.generator(n = s$n, d = s$q, graph = d$graph, verbose = FALSE)
    compare(sprintf("%s, seed %d", d$graph, d$seed), sim$data, seed = d$seed)
  }, future.seed = TRUE, future.chunk.size = 1)
  keep_rows(do.call(rbind, rows))
}

real_rows <- function() {
  future::plan(future::multisession, workers = workers)
  on.exit(future::plan(future::sequential))
  data <- real_sets(sets, genes)
  do.call(rbind, lapply(names(data), function(name) {
    stars <- ncol(data[[name]]) <= stars_max_q && !name %in% stars_skip
    keep_rows(compare(name, data[[name]], stars = stars))
  }))
}

# Real sets too large for a whole-grid reference in one run (BENCH_CACHED_GENES):
# the values of their grid fitted one by one by bench/wave_replay.R into
# BENCH_CACHE (in several processes at once), as far down the grid as they
# were fitted (`grid`: 30 is the whole grid). The route's end and choice
# follow from those values, which are the routine's own results whatever
# else is fitted. Criteria BENCH_CACHED_CRITERIA ["ebic,bic"]; BIC chooses
# some ten values below the extended BIC. A criterion whose walk would not
# have ended within the values cached is not judged (NA).
cached_criteria <- env_list("BENCH_CACHED_CRITERIA", "ebic,bic")
cached_rows <- function() {
  data <- real_sets(setdiff(sets, "stock"), cached_genes)
  do.call(rbind, lapply(names(data), function(name) {
    x <- data[[name]]
    timed <- cached_values(value_cache_dir(cache, name), ns)
    whole <- c(timed$path, list(n = nrow(x), names = colnames(x)))
    keep_rows(do.call(rbind, lapply(cached_criteria, function(criterion) {
      end <- rule_end(whole, criterion)
      ended <- ns$criterion_settled(ns$path_values(whole, seq_len(end)), criterion)
      index <- if (ended) rule_only_index(whole, criterion) else NA_integer_
      curve <- ns$information_curve(whole, criterion)$curve$score
      data.frame(data = name, n = nrow(x), q = ncol(x), criterion = paste(criterion, "(cached)"),
                 index = index, whole_index = which.min(curve),
                 same = index == which.min(curve), rule_only_index = index,
                 fitted = rule_end(whole, "ebic"), fitted_for_choice = if (ended) end else NA,
                 grid = length(curve))
    })))
  }))
}

classic_rows <- function() {
  classic <- list(swiss = datasets::swiss, USJudgeRatings = datasets::USJudgeRatings,
                  Boston = MASS::Boston)
  keep_rows(do.call(rbind, lapply(names(classic), function(name) {
    compare(name, as.matrix(classic[[name]]))
  })))
}

# Rows so far, kept in a file beside the results as they come.
partial_file <- paste0(out_file, ".partial.rds")
keep_rows <- function(new) {
  done <- if (file.exists(partial_file)) readRDS(partial_file)
  saveRDS(rbind(done, new), partial_file)
  new
}

dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
unlink(partial_file)
rows <- do.call(rbind, list(
  if ("draws" %in% parts) draw_rows(),
  if ("real" %in% parts) real_rows(),
  if ("cached" %in% parts) cached_rows(),
  if ("classic" %in% parts) classic_rows()))
unlink(partial_file)

say <- results_writer(out_file)
results_opening(say, "Choice on the fitted part against the whole grid",
                "bench/selection_agreement.R",
                c("Zelvora's defaults (`zelvora(x)` then `zelvora_select()`) against",
                  "`zelvora(x, whole_path = TRUE)`; StARS with 20 subsamples, its reference",
                  "refitted on the whole grid. `rule_only_index`: the choice where every",
                  "value counts as costly, so that the stopping rule alone decides where",
                  "the walk ends; `fitted`: values the default fit holds;",
                  "`fitted_for_choice`: values the selection's fit holds after any",
                  "extension; `grid`: values on the grid."))
rows$rule_only_same <- rows$rule_only_index == rows$whole_index
summary_table <- aggregate(cbind(same, rule_only_same, total = 1) ~ criterion, data = rows,
                           FUN = sum, na.action = na.pass)
say(paste(knitr::kable(summary_table, format = "pipe"), collapse = "\n"), "\n")
say(paste(knitr::kable(rows, format = "pipe", row.names = FALSE), collapse = "\n"), "\n")
