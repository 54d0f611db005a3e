# Independent pieces of work run where the user's future plan says, one
# future per piece, in a way that an interrupt can clean up after.

# Runs FUN(indices, ...) over pieces of `items` (indices, in the order they
# are to be handed out, each costing about `cost`: q^2 per penalty value) and
# returns FUN's per-item results in the order of the indices. A future takes
# 0.05 to 0.3 s to set up and collect even on local workers, so work below
# 2^18 units (about half a second of fitting) runs here under every plan,
# and a sequential plan runs everything here, without a future (some 20 ms
# per fit at q = 1000, and 0.2 s for the first in a session).
plan_map <- function(items, cost, FUN, ...) {
  work <- length(items) * cost
  if (work < 2^18 || inherits(future::plan(), "sequential")) {
    return(FUN(items, ...)[order(items)])
  }
  pieces <- work_pieces(items, work)
  results <- future_lapply_pieces(pieces, FUN, ...)
  unlist(results, recursive = FALSE)[order(unlist(pieces))]
}

# Pieces of about 2^18 units of the `work` each (at least half a second of
# fitting; hard data take several times the estimate), down to single items:
# as they are handed out while workers come free, many pieces balance the
# load, which matters because the dense end of a path costs far more than
# the estimate says. Items are dealt out in turn, so that every piece has
# its share of the costly first ones.
work_pieces <- function(items, work) {
  count <- min(length(items), ceiling(work / 2^18))
  unname(split(items, (seq_along(items) - 1) %% count))
}

# lapply() with one future per element, created one by one as workers come
# free, so that the elements are handed out in order.
future_lapply_pieces <- function(X, FUN, ...) {
  args <- list(...)
  futures <- vector("list", length(X))
  withCallingHandlers({
    for (i in seq_along(X)) {
      futures[[i]] <- future::future(
        quote(do.call(FUN, c(list(element), args))), substitute = FALSE,
        globals = list(FUN = FUN, element = X[[i]], args = args),
        packages = "Zelvora", seed = NULL)
    }
    future::value(futures)
  }, interrupt = function(e) release_workers(futures))
}

# After an interrupt the workers would go on with the abandoned futures, and
# the next call would wait for them. Workers on this machine are stopped, and
# the plan is set up afresh with new workers, so that the next call can start
# at once.
release_workers <- function(futures) {
  running <- Filter(function(f) inherits(f, "ClusterFuture"), futures)
  for (cluster in unique(lapply(running, `[[`, "workers"))) {
    for (node in cluster) {
      if (parallelly::isLocalhostNode(node)) try(parallelly::killNode(node), silent = TRUE)
    }
  }
  if (length(running) == 0) return(invisible())
  plan <- future::plan("list")
  future::plan(future::sequential)
  future::plan(plan)
  invisible()
}

# One parallel-safe random-number stream per element from one integer seed:
# L'Ecuyer-CMRG seeded with `seed`, element i taking the first substream of
# the i-th stream. The caller restores the session's generator.
seed_streams <- function(seed, count) {
  RNGkind("L'Ecuyer-CMRG")
  set.seed(seed)
  stream <- get(".Random.seed", envir = globalenv())
  seeds <- vector("list", count)
  for (i in seq_len(count)) {
    seeds[[i]] <- parallel::nextRNGSubStream(stream)
    stream <- parallel::nextRNGStream(stream)
  }
  seeds
}
