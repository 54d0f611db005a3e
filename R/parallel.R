# Independent pieces of work run where the user's future plan says, one
# future per piece, in a way that an interrupt can clean up after.

# Work, in the units of penalty_costs(), below which futures do not pay:
# about half a second of fitting (30 values at q = 200 on hub data took
# 0.4 s and 2^23.8 units; the default paths of stock returns and of 500 genes
# 2^28.9 units and 11 to 21 s). A future takes 0.05 to 0.3 s to set up and
# collect even on local workers: split into two futures, fits of 30 values
# at q = 100 (0.15 s) took twice their sequential time.
future_work_floor <- 2^24

# Runs FUN(indices, ...) over pieces of `items` (indices, each costing about
# `cost`: a vector, one per item, in the units above) and returns FUN's
# per-item results in the order of the indices. FUN is the name of a
# function of this package, or a function (see piece_future()). Work below the floor runs here under every plan, and a
# sequential plan runs everything here, without a future (some 20 ms per fit
# at q = 1000, and 0.2 s for the first in a session). At most `max_futures`
# futures run at once; with 0, everything runs here.
plan_map <- function(items, cost, FUN, ..., max_futures = Inf) {
  cost <- rep_len(cost, length(items))
  if (sum(cost) < future_work_floor || max_futures < 1 ||
      inherits(future::plan(), "sequential")) {
    return(package_function(FUN)(items, ...)[order(items)])
  }
  pieces <- work_pieces(items, cost, min(future::nbrOfWorkers(), max_futures))
  write_shared(list(...))
  results <- future_lapply_pieces(pieces, FUN, ..., max_futures = max_futures)
  unlist(results, recursive = FALSE)[order(unlist(pieces))]
}

# Pieces of at least the floor's work each, one per worker: every future
# sends its data to a worker (some 40 ms for a q = 1000 matrix) and waits for
# the calling session to hand it over, and a worker that finished a piece sat
# idle 0.1 s before it started the next. The costliest items go first, each
# onto the piece with the least work so far, and the pieces are handed out
# costliest first. On hub data, gene expression and stock returns the
# estimated costs balanced the pieces well enough that no second round of
# smaller pieces made up for its hand-overs.
work_pieces <- function(items, cost, workers = future::nbrOfWorkers()) {
  count <- min(length(items), ceiling(sum(cost) / future_work_floor), workers)
  load <- numeric(count)
  piece <- integer(length(items))
  for (i in order(cost, decreasing = TRUE)) {
    lightest <- which.min(load)
    piece[i] <- lightest
    load[lightest] <- load[lightest] + cost[i]
  }
  unname(split(items, piece))[order(load, decreasing = TRUE)]
}

# A large matrix of doubles for the workers of the current plan: where they
# run on this machine, or are batch jobs, it goes to them as a file that each
# reads, written once when the first future needs it, so that the calling
# session does not send it with every future (at q = 4000 a cross-product
# matrix took 2 to 7 s per future to send to a multisession worker, and a
# batch job would store it in its registry); otherwise it goes as it is.
# Batch jobs read it from the directory of their registries, which the
# compute nodes must share. shared_value() gives it back, in the session
# (without reading the file) or on a worker. The file is removed when
# `envir` ends.
share_with_workers <- function(value, envir = parent.frame()) {
  plan <- future::plan()
  # Forked workers see the session's memory as it is.
  if (inherits(plan, c("sequential", "multicore"))) return(value)
  batch <- inherits(plan, "batchtools")
  if (!batch && !workers_on_this_machine()) return(value)
  dir <- if (batch) batch_registry_dir() else tempdir()
  path <- tempfile("zelvora-shared-", tmpdir = dir, fileext = ".bin")
  assign(path, value, envir = shared_in_session)
  withr::defer({
    unlink(c(path, paste0(path, ".dims")))
    rm(list = path, envir = shared_in_session)
  }, envir = envir)
  structure(list(path = path), class = "zelvora_shared")
}

# Where future.batchtools keeps its job registries, as an absolute path.
batch_registry_dir <- function() {
  dir <- getOption("future.batchtools.path", file.path(getwd(), ".future"))
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  normalizePath(dir)
}

shared_value <- function(x) {
  if (!inherits(x, "zelvora_shared")) return(x)
  if (exists(x$path, envir = shared_in_session, inherits = FALSE)) {
    return(get(x$path, envir = shared_in_session))
  }
  read_matrix(x$path)
}

# Writes the files of the shared arguments among `args` that are not written yet.
write_shared <- function(args) {
  for (x in Filter(function(a) inherits(a, "zelvora_shared"), args)) {
    if (!file.exists(x$path)) write_matrix(get(x$path, envir = shared_in_session), x$path)
  }
}

# A double matrix as a file of its doubles, with its dimensions and names in
# a second file: read back with readBin(), it loads at the speed of the disk
# cache (readRDS() took 0.5 to 0.8 s for a q = 4000 matrix on a worker).
write_matrix <- function(m, path) {
  saveRDS(list(dim = dim(m), dimnames = dimnames(m)), paste0(path, ".dims"))
  writeBin(as.vector(m), path)
}

read_matrix <- function(path) {
  shape <- readRDS(paste0(path, ".dims"))
  m <- readBin(path, "double", n = prod(shape$dim))
  dim(m) <- shape$dim
  dimnames(m) <- shape$dimnames
  m
}

# The values shared by this session, by file; a worker starts without them.
shared_in_session <- new.env(parent = emptyenv())

# Whether every worker of the current plan runs on this machine: forked
# multicore workers, local multisession and cluster workers and batchtools'
# local back end, not those of a scheduler or other hosts.
workers_on_this_machine <- function() {
  plan <- future::plan()
  if (inherits(plan, "sequential")) return(FALSE)
  if (inherits(plan, c("multicore", "multisession", "batchtools_local"))) return(TRUE)
  if (!inherits(plan, "cluster")) return(FALSE)
  workers <- formals(plan)$workers
  if (is.character(workers)) {
    return(all(workers %in% c("localhost", "127.0.0.1", Sys.info()[["nodename"]])))
  }
  inherits(workers, "cluster") && all(vapply(workers, parallelly::isLocalhostNode, logical(1)))
}

# lapply() with one future per element, created one by one as workers come
# free, so that the elements are handed out in order.
future_lapply_pieces <- function(X, FUN, ..., max_futures = Inf) {
  args <- list(...)
  futures <- vector("list", length(X))
  withCallingHandlers({
    for (i in seq_along(X)) {
      wait_for_room(futures[seq_len(i - 1)], max_futures)
      futures[[i]] <- piece_future(FUN, X[[i]], args)
    }
    future::value(futures)
  }, interrupt = function(e) release_workers(futures))
}

# Runs FUN(item, ...) for each of `items`, one future per item, handed out
# in order as workers come free, at most `max_futures` at once, and passes
# FUN's results to `take` in the order of the items, each as soon as those
# before it have come. Once `take` returns TRUE the futures still running
# are abandoned (abandon_futures()), so that work past what `take` needed
# costs little wall time; returns whether `take` stopped the stream. `cost`
# holds the items' estimated work (one per item, or NULL when unknown). For
# plans whose workers can be stopped (streams_can_stop()).
future_stream <- function(items, FUN, ..., take, cost = NULL, max_futures = Inf) {
  args <- list(...)
  write_shared(args)
  started <- proc.time()[["elapsed"]]
  limit <- min(future::nbrOfWorkers(), max_futures)
  futures <- vector("list", length(items))
  handed_at <- numeric(length(items))
  handed <- 0
  taken <- 0
  withCallingHandlers({
    while (taken < length(items)) {
      while (handed < length(items) && running_count(futures[seq_len(handed)]) < limit) {
        handed <- handed + 1
        futures[[handed]] <- piece_future(FUN, items[[handed]], args)
        handed_at[handed] <- proc.time()[["elapsed"]]
      }
      if (!future::resolved(futures[[taken + 1]])) {
        Sys.sleep(0.02)
        next
      }
      taken <- taken + 1
      if (isTRUE(take(future::value(futures[[taken]])))) {
        now <- proc.time()[["elapsed"]]
        running <- seq_len(handed)[-seq_len(taken)]
        patience <- min(abandon_patience * (now - started), 2)
        if (!is.null(cost) && !any(seconds_left(cost, handed_at, taken, running, now) <= patience)) {
          patience <- 0
        }
        abandon_futures(futures[running], patience)
        return(TRUE)
      }
    }
    FALSE
  }, interrupt = function(e) release_workers(futures))
}

# Seconds the items `running` of a stream are expected to run on at `now`,
# as long as item `last` took from its hand-over, in proportion to their
# estimated `cost` (on gene expression the dense values' times grew faster
# than their costs, so the estimate errs towards waiting).
seconds_left <- function(cost, handed_at, last, running, now) {
  (now - handed_at[last]) * cost[running] / cost[last] - (now - handed_at[running])
}

# Futures whose results are no longer needed: those done within `patience`
# seconds are collected without their progress (a worker would otherwise
# hand it over with its next future), the workers of those still running
# are stopped. Stopping costs the next futures a fresh start of the workers
# (1 to 7 s for 8 workers on a busy machine), more than waiting for cheap
# values to end; a stream waits for at most this share of its own time, and
# not at all when none of them is expected to end within it (ALL at 2000
# genes: 0.8 s waited for denser values that would have run 2 s or more;
# bench/results/stream-wait-2027-01-04.md).
abandon_patience <- 0.1

abandon_futures <- function(futures, patience = 0) {
  until <- proc.time()[["elapsed"]] + patience
  while (running_count(futures) > 0 && proc.time()[["elapsed"]] < until) Sys.sleep(0.02)
  done <- vapply(futures, future::resolved, logical(1))
  for (f in futures[done]) {
    withCallingHandlers(future::value(f),
                        progression = function(p) invokeRestart("muffleProgression"))
  }
  release_workers(futures[!done])
}

# Futures of `futures` still running (NULL for none created).
running_count <- function(futures) {
  sum(!vapply(Filter(Negate(is.null), futures), future::resolved, logical(1)))
}

# Whether the workers of the current plan can be stopped when a stream no
# longer needs their work: multisession and cluster workers on this machine.
# Forked and remote workers, and batch jobs, would go on with abandoned work
# and hold up the next futures.
streams_can_stop <- function() {
  plan <- future::plan()
  inherits(plan, c("multisession", "cluster")) && workers_on_this_machine()
}

# A future of FUN(element, <args>). FUN is a function, or the name of a
# function of this package, which the worker then looks up as it runs the
# future: a package's function sent as a global is unpacked as the session
# hands the future over, and on a fresh worker that loads the package
# first, 0.6 s per worker and one worker after the other (the last of 8
# fresh workers got its first value 5 s late on ALL at 2000 genes).
piece_future <- function(FUN, element, args) {
  call <- if (is.character(FUN)) {
    quote(do.call(get(FUN, envir = asNamespace("Zelvora")), c(list(element), args)))
  } else {
    quote(do.call(FUN, c(list(element), args)))
  }
  future::future(call, substitute = FALSE,
                 globals = list(FUN = FUN, element = element, args = args),
                 packages = "Zelvora", seed = NULL)
}

# FUN as piece_future() takes it, as a function.
package_function <- function(FUN) {
  if (is.character(FUN)) get(FUN, envir = asNamespace("Zelvora")) else FUN
}

# Waits until fewer than `limit` of `futures` are still running.
wait_for_room <- function(futures, limit) {
  while (running_count(futures) >= limit) Sys.sleep(0.02)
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
