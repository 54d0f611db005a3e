# Independent pieces of work run where the user's future plan says, one
# future per piece, in a way that an interrupt can clean up after.

# lapply() where the future plan says, one future per element. A
# sequential plan would run the same calls in the same order anyway, so they
# are made directly, without setting up a future for each (some 20 ms per fit
# at q = 1000, and 0.2 s for the first in a session). The futures are created
# one by one, each as a worker comes free, so that the pieces are handed out
# in order.
plan_lapply <- function(X, FUN, ...) {
  if (inherits(future::plan(), "sequential")) return(lapply(X, FUN, ...))
  args <- list(...)
  futures <- vector("list", length(X))
  withCallingHandlers({
    for (i in seq_along(X)) {
      futures[[i]] <- future::future(
        do.call(FUN, c(list(element), args)),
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
