# Waves of a walk down the grid (R/grid_walk.R) under a criterion's stopping
# rule: which penalty values are fitted next, and whether they go to the
# workers of the future plan (R/parallel.R) or stay in the session. The
# values' estimated work comes from penalty_costs(); the constants below
# affect speed only, never a result. bench/wave_replay.R replays the rule
# from measured per-value times (bench/results/wave-replay-2027-01-04.md).

# Values that together cost less than this (in the units of penalty_costs(),
# some 20 to 70 ms of fitting) go in one wave in the session: the path is
# scored after every wave, and on small networks that would cost more than
# their fits.
cheap_wave_work <- 2^20

# A value goes to a worker when its work is at least this many q^2 units: a
# worker first reads the q x q cross-products and maps fresh memory for the
# routine's arrays, as long as fitting a value of some 5 q^2 units in the
# session (bench/results/scale-2027-01-02-q1000-5000.md).
future_value_q2 <- 8

# Seconds a future costs on a worker that is already set up: handing the
# work over, reading the cross-products (8 q^2 bytes) and sending the
# network back (0.2 to 0.6 s at q = 2000 and 4000, 0.9 s at q = 10,000 on
# local multisession workers). A value whose fit in the session takes
# longer goes to a worker too, whatever its estimated work
# (bench/results/scale-2027-01-03-q10000-workers.md).
future_overhead_seconds <- function(q) 0.3 + 5.5e-9 * as.double(q)^2

# A wave of futures takes about as long as its densest value. While the end
# is not known, a wave gives every worker a value, but none estimated to
# cost more than this many times the wave's first value per worker (whole
# waves reached values 20 times dearer than the end on scale-free networks).
# A wave of values worth a worker only by their time holds no value past the
# one the walk is expected to reach that costs more than this many times
# that value: there the estimated cost misses the jump in time as the
# network turns dense (bench/results/time-to-network-2027-01-03.md).
wave_cost_growth <- 2

# The next penalty values to fit after the first `done` of q variables, and
# whether they go to futures. Values worth a worker go one per worker, up to
# `end`, the value the walk is known to end at (NA while unknown), and within
# the cost bounds above, where `expected` is the value it is expected to
# reach at least (NA when not in sight); a wave of one value is fitted here,
# where it needs no worker to start. Other values are fitted here too, those
# that together cost less than a cheap wave at once, else one at a time.
# `seconds_per_unit` is the fastest rate at which the session has fitted
# values so far (NA before it has fitted any).
next_wave <- function(done, costs, q, workers = parallel_workers(), end = NA, expected = NA,
                      seconds_per_unit = NA) {
  ahead <- seq(done + 1, length(costs))
  by_cost <- costs[done + 1] >= future_value_q2 * as.double(q)^2
  if (workers > 1 && (by_cost || slower_than_future(costs[done + 1], q, seconds_per_unit))) {
    size <- if (!is.na(end) && end > done) min(workers, end - done) else workers
    dearest <- wave_cost_growth * workers * costs[done + 1]
    if (!by_cost && !is.na(expected) && expected > done) {
      dearest <- min(dearest, wave_cost_growth * costs[min(expected, length(costs))])
    }
    size <- min(size, length(ahead), sum(costs[ahead] <= dearest))
    return(list(values = ahead[seq_len(size)], futures = size > 1))
  }
  size <- max(1L, sum(cumsum(costs[ahead]) < cheap_wave_work))
  list(values = ahead[seq_len(min(size, length(ahead)))], futures = FALSE)
}

# Whether a value of this `cost` would take longer to fit in the session
# than a future costs, at `seconds_per_unit`.
slower_than_future <- function(cost, q, seconds_per_unit = NA) {
  !is.na(seconds_per_unit) && cost * seconds_per_unit >= future_overhead_seconds(q)
}

# Workers of the current future plan; 1 under a sequential plan.
parallel_workers <- function() {
  if (inherits(future::plan(), "sequential")) return(1L)
  as.integer(future::nbrOfWorkers())
}
