# Fitting penalty values with the path routine (zelvora_path()), value by
# value or a few per call, keeping only the sparse partial correlations and
# the per-variable summaries, so that memory stays near the routine's own
# working matrices whatever the length of the path; and the path's fields,
# stretches of which the walk down the grid (R/grid_walk.R) joins.

# The edges of a sparse partial-correlation matrix, as linear indices into
# its upper triangle.
network_edges <- function(parcor) {
  upper_edges(parcor, "parcor", threshold = edge_threshold)$index
}

# One penalty value: the routine's result with the partial-correlation slab
# turned into a sparse symmetric matrix (ones on the diagonal, exact zeros
# dropped).
fit_penalty <- function(lambda, C0, n, weight, control) {
  fit_penalty_group(lambda, C0, n, weight, control)[[1]]
}

# Several penalty values (on the correlation scale) in one call of the
# routine, which sets up its working matrices once and takes them on the
# cross-product scale of `C0`; one result per value, as fit_penalty() gives it.
fit_penalty_group <- function(lambda, C0, n, weight, control) {
  res <- with_allocation_message(
    zelvora_path(C0, n, lambda * penalty_unit(C0), weight_codes[[weight]],
                 control$max_outer_iter, control$max_cd_iter, control$tol), nrow(C0))
  # The q x q x L array as one column: Matrix finds its non-zeros in one
  # compiled pass, where which(parcor != 0) would first fill a logical array
  # as large (and a square shape would have Matrix test it for symmetry).
  # Taken out of `res` first, the array has no other reference, so that dim<-
  # does not copy it.
  parcor <- res$ParCor
  res[["ParCor"]] <- 0
  dim(parcor) <- c(length(parcor), 1L)
  nonzero <- as(parcor, "CsparseMatrix")
  parcor <- sparse_parcors(nonzero@i, nonzero@x, nrow(C0), length(lambda), colnames(C0))
  lapply(seq_along(lambda), function(l) {
    list(parcor = parcor[[l]],
         sig = res$sig[, l], weights = res$f[, l], rss = res$rss[, l],
         degree = res$deg[, l], total_iter = res$total_iter[l],
         outer_iter = res$outer_iter[l], cd_capped = res$cd_capped[l])
  })
}

# The non-zeros of the q x q x L array, at 0-based positions `at` (ascending)
# with values `x`, as L sparse symmetric matrices (ones on the diagonal, NaN
# kept where a fit broke down), from the upper triangle of each slab. In
# ascending positions a slab's upper entries are already in the
# column-by-column order of a compressed sparse column matrix, so the
# matrices are built directly.
sparse_parcors <- function(at, x, q, L, names) {
  q <- as.integer(q)
  slab <- at %/% (q * q)
  within <- at - slab * (q * q)
  i <- within %% q
  j <- within %/% q
  upper <- i <= j
  i <- i[upper]
  j <- j[upper]
  x <- x[upper]
  ends <- cumsum(tabulate(slab[upper] + 1L, L))
  starts <- c(0L, ends[-L])
  lapply(seq_len(L), function(l) {
    e <- starts[l] + seq_len(ends[l] - starts[l])
    new("dsCMatrix", i = i[e], p = c(0L, cumsum(tabulate(j[e] + 1L, q))),
        x = x[e], Dim = c(q, q), Dimnames = list(names, names), uplo = "U")
  })
}

# Fits every penalty value; they are independent, so the future plan decides
# where they run, and the results do not depend on how they are grouped or in
# which order they are fitted. The values are handed out from the smallest
# penalty (the densest network, by far the costliest) up, so that parallel
# workers finish together instead of one of them fitting the whole dense end.
# A progress step is signalled per value, also under a sequential plan.
fit_penalties <- function(lambda, C0, n, weight, control, costs = penalty_costs(lambda, C0),
                          progress = progressr::progressor(along = lambda),
                          max_futures = Inf) {
  items <- order(lambda)
  plan_map(items, costs[items], "fit_penalty_chunk", lambda = lambda,
           C0 = C0, n = n, weight = weight, control = control, progress = progress,
           max_futures = max_futures)
}

# The work of fitting each penalty value, in the units of
# `future_work_floor`: q (q + the pairs whose correlation exceeds the value),
# from a correlation_profile() (by default of C0). Each sweep of the
# coordinate descent passes over the q^2 pairs, and every pair that moves
# updates two columns of q residual cross-products. Fitted one by one, values
# of hub data, gene expression and stock returns (q from 450 to 1000) took
# 2e-8 to 7e-8 s per unit, the densest a few hundred times the emptiest.
penalty_costs <- function(lambda, C0, profile = correlation_profile(C0)) {
  q <- as.double(profile$q)
  q * (q + pairs_above(profile, lambda))
}

# The penalty values `indices` of one piece of work, one call of the routine
# per value, except for small networks: there the routine's set-up and the
# handling of its result (about 0.5 ms per call) weigh on a fit of a few
# milliseconds per value, so a few values share a call, which still reports
# within milliseconds.
fit_penalty_chunk <- function(indices, lambda, C0, n, weight, control, progress) {
  C0 <- shared_value(C0)
  fits <- lapply(penalty_calls(indices, nrow(C0)), function(call) {
    fits <- fit_penalty_group(lambda[call], C0, n, weight, control)
    for (value in call) progress()
    fits
  })
  unlist(unname(fits), recursive = FALSE)
}

# The penalty values `indices` split into the calls of the routine.
penalty_calls <- function(indices, q) {
  per_call <- max(1, floor(2^14 / q^2))
  split(indices, ceiling(seq_along(indices) / per_call))
}

# Stacks the per-penalty results into the path's matrices and vectors.
collect_path <- function(fits, lambda, names) {
  column <- function(field) {
    m <- vapply(fits, `[[`, fits[[1]][[field]], field)
    matrix(m, length(names), length(lambda), dimnames = list(names, NULL))
  }
  element <- function(field) vapply(fits, `[[`, fits[[1]][[field]], field)
  degree <- column("degree")
  list(lambda = lambda,
       parcor = lapply(fits, `[[`, "parcor"),
       sig = column("sig"), weights = column("weights"), rss = column("rss"),
       degree = degree, edges = as.integer(colSums(degree) / 2),
       total_iter = element("total_iter"), outer_iter = element("outer_iter"),
       cd_capped = element("cd_capped"))
}

# One stretch of the path: the penalty values `lambda` of `problem` (the
# cross-products `C0`, `n`, the `weight` scheme, `control` and the variable `names`)
# fitted, checked for breakdown, with how their outer iterations ended and
# the least-squares refits the extended BIC scores.
fit_stretch <- function(problem, lambda, costs = penalty_costs(lambda, problem$C0),
                        progress = progressr::progressor(along = lambda)) {
  fits <- fit_penalties(lambda, problem$shared %||% problem$C0, problem$n, problem$weight,
                        problem$control, costs, progress, problem$max_futures %||% Inf)
  finish_stretch(problem, fits, lambda)
}

# The stretch of path of the routine's results `fits` at penalty values
# `lambda` (as fit_penalty_group() gives them).
finish_stretch <- function(problem, fits, lambda) {
  C0 <- problem$C0
  path <- collect_path(fits, lambda, problem$names)
  path <- mark_breakdown(path, diag(C0), problem$n)
  path$outer <- outer_report(path, C0, problem$n, problem$weight, problem$control)
  path$converged <- path$outer$status %in% c("settled", "fixed rounds") & path$cd_capped == 0L
  path$refitted_rss <- refitted_rss(path$parcor, C0, problem$n)
  path
}

# Path `b` appended to path `a` (either may be NULL).
bind_paths <- function(a, b) {
  if (is.null(a)) return(b)
  if (is.null(b)) return(a)
  for (field in path_columns) a[[field]] <- cbind(a[[field]], b[[field]])
  for (field in path_elements) a[[field]] <- c(a[[field]], b[[field]])
  a$outer <- rbind(a$outer, b$outer)
  rownames(a$outer) <- NULL
  a
}

# The penalty values `keep` of a path (or of a fit: other fields are kept).
path_values <- function(path, keep) {
  for (field in path_columns) path[[field]] <- path[[field]][, keep, drop = FALSE]
  for (field in path_elements) path[[field]] <- path[[field]][keep]
  path$outer <- path$outer[keep, , drop = FALSE]
  path
}
