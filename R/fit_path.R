# Fitting the path one penalty value per call of the path routine, keeping
# only the sparse partial correlations and the per-variable summaries, so that
# memory stays near the routine's own working matrices whatever the length of
# the path.

weight_codes <- c(equal = 0L, variance = 1L, degree = 2L)

# One penalty value: the routine's result with the partial-correlation slab
# turned into a sparse symmetric matrix (ones on the diagonal, exact zeros
# dropped).
fit_penalty <- function(lambda, C0, n, f_type, control) {
  res <- zelvora_path(C0, n, lambda, f_type, control$max_outer_iter,
                      control$max_cd_iter, control$tol)
  q <- nrow(C0)
  list(parcor = sparse_parcor(res$ParCor, q, colnames(C0)),
       sig = res$sig[, 1], weights = res$f[, 1], rss = res$rss[, 1],
       degree = res$deg[, 1], total_iter = res$total_iter,
       outer_iter = res$outer_iter, cd_capped = res$cd_capped)
}

# `slab` is the q x q x 1 array, read through linear indices (no reshaping
# copy).
sparse_parcor <- function(slab, q, names) {
  kept <- which(slab != 0)
  i <- (kept - 1L) %% q + 1L
  j <- (kept - 1L) %/% q + 1L
  upper <- i <= j
  Matrix::sparseMatrix(i = i[upper], j = j[upper], x = slab[kept[upper]],
                       dims = c(q, q), dimnames = list(names, names),
                       symmetric = TRUE)
}

# Fits every penalty value; they are independent, so the future plan decides
# where they run. A progress step is signalled after each value. The small
# penalties (dense networks) cost by far the most, so each value is its own
# future and the values are handed out from the smallest up: the workers then
# finish together instead of one of them fitting the whole dense end.
fit_penalties <- function(lambda, C0, n, f_type, control) {
  progress <- progressr::progressor(along = lambda)
  costliest_first <- order(lambda)
  fits <- future.apply::future_lapply(lambda[costliest_first], fit_penalty_step, C0 = C0,
                                      n = n, f_type = f_type, control = control,
                                      progress = progress, future.seed = NULL,
                                      future.chunk.size = 1)
  fits[order(costliest_first)]
}

fit_penalty_step <- function(lambda, C0, n, f_type, control, progress) {
  fit <- fit_penalty(lambda, C0, n, f_type, control)
  progress()
  fit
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
