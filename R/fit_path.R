# Fitting the path a few penalty values per call of the path routine, keeping
# only the sparse partial correlations and the per-variable summaries, so that
# memory stays near the routine's own working matrices whatever the length of
# the path.

weight_codes <- c(equal = 0L, variance = 1L, degree = 2L)

# One penalty value: the routine's result with the partial-correlation slab
# turned into a sparse symmetric matrix (ones on the diagonal, exact zeros
# dropped).
fit_penalty <- function(lambda, C0, n, f_type, control) {
  fit_penalty_group(lambda, C0, n, f_type, control)[[1]]
}

# Several penalty values (on the correlation scale) in one call of the
# routine, which sets up its working matrices once and takes them on the
# cross-product scale of `C0`; one result per value, as fit_penalty() gives it.
fit_penalty_group <- function(lambda, C0, n, f_type, control) {
  res <- zelvora_path(C0, n, lambda * penalty_unit(C0), f_type, control$max_outer_iter,
                      control$max_cd_iter, control$tol)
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
# dropped), from the upper triangle of each slab. In ascending positions a
# slab's upper entries are already in the column-by-column order of a
# compressed sparse column matrix, so the matrices are built directly.
sparse_parcors <- function(at, x, q, L, names) {
  q <- as.integer(q)
  slab <- at %/% (q * q)
  within <- at - slab * (q * q)
  i <- within %% q
  j <- within %/% q
  upper <- i <= j & !is.na(x)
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
# where they run, and the results do not depend on how they are grouped. With
# one worker the values go to the routine a few at a time, in as few calls
# as keep each result within 64 MB, so that its set-up is shared. With more
# workers each value is its own future, handed out from the smallest penalty
# (the densest network, by far the costliest) up, so that the workers finish
# together instead of one of them fitting the whole dense end. A progress
# step is signalled per value.
fit_penalties <- function(lambda, C0, n, f_type, control) {
  progress <- progressr::progressor(along = lambda)
  groups <- penalty_groups(lambda, nrow(C0), future::nbrOfWorkers())
  fits <- plan_lapply(groups, fit_penalty_step, lambda = lambda, C0 = C0, n = n,
                      f_type = f_type, control = control, progress = progress)
  unlist(unname(fits), recursive = FALSE)[order(unlist(groups))]
}

# lapply() where the future plan says, one future per element. A sequential
# plan would run the same calls in the same order here anyway, so they are
# made directly, without setting up a future for each (some 20 ms per fit at
# q = 1000, and 0.2 s for the first in a session).
plan_lapply <- function(X, FUN, ...) {
  if (inherits(future::plan(), "sequential")) return(lapply(X, FUN, ...))
  future.apply::future_lapply(X, FUN, ..., future.seed = NULL, future.chunk.size = 1)
}

# Index groups of `lambda`: runs of consecutive values for one worker, single
# values from the smallest up otherwise.
penalty_groups <- function(lambda, q, workers) {
  if (workers > 1) return(as.list(order(lambda)))
  per_call <- max(1, floor(2^23 / max(1, q * q)))
  calls <- ceiling(length(lambda) / per_call)
  split(seq_along(lambda), ceiling(seq_along(lambda) * calls / length(lambda)))
}

fit_penalty_step <- function(indices, lambda, C0, n, f_type, control, progress) {
  fits <- fit_penalty_group(lambda[indices], C0, n, f_type, control)
  progress(amount = length(indices))
  fits
}

# Stacks the per-penalty results into the path's matrices and vectors.
collect_path <- function(fits, lambda, names, control, f_type) {
  column <- function(field) {
    m <- vapply(fits, `[[`, fits[[1]][[field]], field)
    matrix(m, length(names), length(lambda), dimnames = list(names, NULL))
  }
  element <- function(field) vapply(fits, `[[`, fits[[1]][[field]], field)
  degree <- column("degree")
  outer_iter <- element("outer_iter")
  cap <- if (f_type == 0L) control$max_outer_iter else max(control$max_outer_iter, 2)
  cd_capped <- element("cd_capped")
  list(lambda = lambda,
       parcor = lapply(fits, `[[`, "parcor"),
       sig = column("sig"), weights = column("weights"), rss = column("rss"),
       degree = degree, edges = as.integer(colSums(degree) / 2),
       total_iter = element("total_iter"), outer_iter = outer_iter,
       cd_capped = cd_capped,
       converged = outer_iter < cap & cd_capped == 0L)
}

warn_unconverged <- function(path) {
  capped <- which(!path$converged)
  if (length(capped) == 0) return(invisible())
  shown <- utils::head(capped, 8)
  warn("The fit hit an iteration cap at ", length(capped), " of ",
       length(path$lambda), " penalty values (lambda = ",
       paste(format_lambda(path$lambda[shown]), collapse = ", "),
       if (length(capped) > length(shown)) ", ..." else "", "); the estimates there are those of the last iteration. The alternation ",
       "of partial correlations and residual variances often cycles between two ",
       "nearby solutions at small penalties; raise `max_outer_iter` or ",
       "`max_cd_iter`, or loosen `tol`, to let it settle where it can.")
}
