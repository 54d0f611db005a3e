# StARS: the stability of the networks of subsamples, refitted from the top
# of the grid down until their instability crosses the threshold.

# The StARS curve, from the top of the grid down to the first value whose
# instability exceeds `threshold` (no value below it can be chosen, as the
# curve only rises), with the fit extended to cover it: list(curve, fit).
stars_curve <- function(fit, threshold, subsamples, subsample_size, seed) {
  if (is.null(fit$data)) {
    abort("StARS refits the path on subsamples of the data, but `fit` was ",
          "fitted to a covariance matrix. Fit the data with `zelvora(x)`, or use ",
          "the default `criterion = \"ebic\"`.", class = "zelvora_error_input")
  }
  check_number(threshold, "threshold", lower = 0, upper = 0.5)
  subsample_size <- check_subsampling(fit, subsamples, subsample_size, seed)
  walk <- stars_walk(fit, threshold, subsamples, subsample_size, seed)
  fit <- walk$fit
  scores <- stars_scores(walk$counts, fit, subsamples)
  evaluated <- seq_along(walk$counts)
  list(curve = data.frame(lambda = fit$lambda[evaluated], edges = fit$edges[evaluated],
                          score = scores$score, instability = scores$instability),
       fit = fit, counts = walk$counts)
}

# Checks the subsampling arguments; the subsample size, its default filled in.
check_subsampling <- function(fit, subsamples, subsample_size, seed) {
  n <- nrow(fit$data)
  check_number(subsamples, "subsamples", lower = 2, upper = 1e6, integer = TRUE)
  subsample_size <- subsample_size %||% default_subsample_size(n)
  check_number(subsample_size, "subsample_size", lower = 2, upper = n - 1, integer = TRUE)
  check_seed(seed)
  subsample_size
}

# One parallel-safe random-number stream per subsample from one integer
# seed, drawn from the session's generator unless given; the session's
# generator is left as it was after that draw (the parallel streams would
# otherwise change its kind) when `envir` exits.
local_subsample_streams <- function(seed, subsamples, envir = parent.frame()) {
  seed <- seed %||% sample.int(.Machine$integer.max, 1)
  withr::local_preserve_seed(.local_envir = envir)
  local_rng_kind(envir)
  seed_streams(seed, subsamples)
}

# The instability of every penalty value with edge counts `counts` (one
# vector per value: how often each linked pair was linked), and its running
# maximum from the top of the grid, the monotone curve StARS chooses on.
# Penalty values where the fit broke down have no network to be stable.
stars_scores <- function(counts, fit, subsamples) {
  pairs <- choose(length(fit$names), 2)
  instability <- vapply(counts, function(k) {
    theta <- k / subsamples
    sum(2 * theta * (1 - theta)) / pairs
  }, numeric(1))
  broken <- fit$broken[seq_along(counts)] %in% TRUE
  instability[broken] <- NA
  score <- cummax(replace(instability, broken, 0))
  score[broken] <- NA
  list(instability = instability, score = score)
}

# At most half the observations: subsamples of 0.8 n (the usual rule below
# n = 144) overlap so much that their networks agree on noise, and StARS
# then passed 25 to 30 chance edges among 50 independent variables at n = 50
# to 100; at half they came out empty or nearly so.
# The instability is an average over all q (q - 1) / 2 pairs, while a sparse
# network has some q edges, so a fixed threshold lets the number of unstable
# edges grow with q: 0.05 chose 3 to 4 times the true edges at q = 300. At
# most 4 / (q - 1) bounds the instability summed over the pairs by 2 per
# variable.
default_threshold <- function(q) min(0.05, 4 / (q - 1))

default_subsample_size <- function(n) {
  floor(min(n / 2, 10 * sqrt(n)))
}

# Refits of the grid on subsamples, wave by wave from the top, down to the
# first value whose monotone instability exceeds `threshold`, or to the end
# of the grid; the fit is extended to cover every value the curve shows, as
# the curve shows their edges and skips values where the fit broke down.
# list(counts, fit), where counts[[l]] says how often each pair linked at
# value l (by its linear index in the upper triangle) was linked; pairs
# never linked are left out, as they add nothing to the instability.
stars_walk <- function(fit, threshold, subsamples, subsample_size, seed) {
  seeds <- local_subsample_streams(seed, subsamples)
  refit <- refit_settings(fit)
  costs <- fit$grid_work
  progress <- progressr::progressor(steps = subsamples * length(fit$grid))
  on.exit(progress(type = "finish"), add = TRUE)
  max_futures <- parallel_memory_limit(length(fit$names), subsample_size)
  counts <- list()
  while (length(counts) < length(fit$grid)) {
    wave <- stars_wave(length(counts), costs)
    edges <- plan_map(seq_len(subsamples), subsamples * sum(costs[wave]),
                      "subsample_chunk_edges", refit = refit, lambda = fit$grid[wave],
                      size = subsample_size, seeds = seeds, progress = progress,
                      max_futures = max_futures)
    counts <- c(counts, lapply(seq_along(wave), function(l) {
      tabulate_edges(unlist(lapply(edges, `[[`, l)))
    }))
    crossing <- stars_crossing(counts, fit, threshold, subsamples)
    # Whether the fit broke down at a value decides whether it counts.
    while (!is.na(crossing) && fitted_count(fit) < crossing) {
      fit <- extend_fit_to(fit, crossing)
      crossing <- stars_crossing(counts, fit, threshold, subsamples)
    }
    if (!is.na(crossing)) return(list(counts = counts[seq_len(crossing)], fit = fit))
  }
  list(counts = counts, fit = extend_fit_to(fit, length(counts)))
}

# The first value whose monotone instability exceeds `threshold`, or NA;
# values the fit has not reached count as not broken down.
stars_crossing <- function(counts, fit, threshold, subsamples) {
  above <- which(stars_scores(counts, fit, subsamples)$score > threshold)
  if (length(above)) above[1] else NA_integer_
}

# The next penalty values StARS refits after the first `done`: at least as
# much work again as all the values before (at least 16 values' worth of the
# empty network's), so that the subsamples' cross-products, formed anew for
# every wave, cost little next to the fits.
stars_wave <- function(done, costs) {
  budget <- max(sum(costs[seq_len(done)]), 16 * costs[1])
  ahead <- costs[seq(done + 1, length(costs))]
  seq(done + 1, min(length(costs), done + max(1L, sum(cumsum(ahead) <= budget))))
}

# The parallel-safe streams switch the session's generator to L'Ecuyer-CMRG,
# which restoring `.Random.seed` alone does not undo when the session had no
# seed yet. withr runs exit handlers last-in first-out, so the kind is put
# back before the seed (setting a kind reseeds the generator).
local_rng_kind <- function(envir = parent.frame()) {
  kind <- RNGkind()
  withr::defer(if (!identical(RNGkind(), kind)) RNGkind(kind[1], kind[2], kind[3]),
               envir = envir)
}

# What a refit on a subsample needs of a fit: its data and settings.
refit_settings <- function(fit) {
  fit[c("data", "standardize", "nonparanormal", "missing", "weight", "control")]
}

# The subsamples `indices`, each drawn from its own random-number stream.
subsample_chunk_edges <- function(indices, refit, lambda, size, seeds, progress) {
  lapply(indices, function(i) {
    assign(".Random.seed", seeds[[i]], envir = globalenv())
    edges <- subsample_edges(refit, lambda, size)
    progress(amount = length(lambda))
    edges
  })
}

# The edges of the refit of one subsample of `size` observations at the
# penalty values `lambda`, one vector per value.
subsample_edges <- function(refit, lambda, size) {
  rows <- sort(sample.int(nrow(refit$data), size))
  # The steps of an EM estimate of the subsample are not the selection's progress.
  C0 <- progressr::without_progress(
    data_cross_products(refit$data[rows, , drop = FALSE], refit$standardize,
                        refit$nonparanormal, refit$missing))
  # Small networks share calls of the routine, as in a fit.
  fits <- unlist(lapply(penalty_calls(seq_along(lambda), ncol(C0)), function(g) {
    fit_penalty_group(lambda[g], C0, size, refit$weight, refit$control)
  }), recursive = FALSE)
  lapply(fits, function(f) network_edges(f$parcor))
}

# How often each pair was linked, named by its linear index.
tabulate_edges <- function(index) {
  if (length(index) == 0) return(numeric(0))
  counts <- table(index)
  stats::setNames(as.numeric(counts), names(counts))
}

# The share of subsamples linking each pair at penalty value `l` of a StARS
# walk, by the pair's linear index in the upper triangle.
edge_shares <- function(counts, subsamples) {
  list(index = as.numeric(names(counts)), share = unname(counts) / subsamples)
}

# Subsamples refitted at one penalty value only, for the stability of the
# edges of a selection by another criterion: the same subsamples, streams
# and plan as StARS.
subsample_stability <- function(fit, lambda, subsamples, subsample_size, seed) {
  if (is.null(fit$data)) {
    abort("`stability = TRUE` refits subsamples of the data, but the fit was fitted ",
          "to a covariance matrix. Fit the data with `zelvora(x)`, or leave ",
          "`stability` out.", class = "zelvora_error_input")
  }
  subsample_size <- check_subsampling(fit, subsamples, subsample_size, seed)
  seeds <- local_subsample_streams(seed, subsamples)
  progress <- progressr::progressor(steps = subsamples)
  on.exit(progress(type = "finish"), add = TRUE)
  cost <- fit$grid_work[matching_values(fit$grid, lambda)[1]]
  edges <- plan_map(seq_len(subsamples), cost, "subsample_chunk_edges",
                    refit = refit_settings(fit), lambda = lambda, size = subsample_size,
                    seeds = seeds, progress = progress,
                    max_futures = parallel_memory_limit(length(fit$names), subsample_size))
  edge_shares(tabulate_edges(unlist(lapply(edges, `[[`, 1))), subsamples)
}
