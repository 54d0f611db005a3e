# Which penalty values of a walk down the grid go together, and to the workers.

test_that("down the grid a wave gives every worker a value, up to a known end and a bounded cost", {
  q <- 1000
  worth <- future_value_q2 * q^2
  cheap <- cheap_wave_work / 4
  costs <- c(rep(cheap, 6), worth * (1:6))
  cases <- list(
    # Cheap values stay in the session, those that fit in a cheap wave at once.
    cheap_start = list(done = 0, workers = 4, values = 1:3, futures = FALSE),
    sequential = list(done = 6, workers = 1, values = 7, futures = FALSE),
    # Worth a worker: one per worker while the end is not known.
    full_wave = list(done = 6, workers = 4, values = 7:10, futures = TRUE),
    grid_end = list(done = 9, workers = 4, values = 10:12, futures = TRUE),
    # A known end bounds the wave; one value left needs no worker.
    known_end = list(done = 6, workers = 4, end = 8, values = 7:8, futures = TRUE),
    last_value = list(done = 6, workers = 4, end = 7, values = 7, futures = FALSE),
    # Values worth a worker by their cost go on past the expected end.
    past_expected = list(done = 6, workers = 4, expected = 7, values = 7:10, futures = TRUE)
  )
  for (case in names(cases)) {
    with(modifyList(list(end = NA, expected = NA), cases[[case]]), {
      wave <- next_wave(done, costs, q, workers, end, expected)
      expect_identical(as.integer(wave$values), as.integer(values), label = case)
      expect_identical(wave$futures, futures, label = case)
    })
  }
  # Values that cost many times the first would hold the whole wave up.
  steep <- c(rep(cheap, 6), worth * 2^(0:5))
  expect_identical(as.integer(next_wave(6, steep, q, 8)$values), 7:11)
})

test_that("a value that takes longer in the session than a future's overhead goes to a worker", {
  q <- 10000
  # Values of 1 to 3 q^2 units: too few to be worth a worker by their cost.
  costs <- q^2 * c(1, 1.2, 1.5, 2, 2.5, 3, 3.5)
  overhead_rate <- future_overhead_seconds(q) / costs[2]
  rates <- list(unknown = NA, slower = 1.1 * overhead_rate, faster = 0.9 * overhead_rate)
  futures <- vapply(rates, function(rate) next_wave(1, costs, q, 4, seconds_per_unit = rate)$futures,
                    logical(1))
  expect_identical(futures, c(unknown = FALSE, slower = TRUE, faster = FALSE))
  wave <- function(...) as.integer(next_wave(1, costs, q, seconds_per_unit = rates$slower, ...)$values)
  expect_identical(wave(workers = 4), 2:5)
  # Past the value the walk is expected to reach, none dearer than twice it.
  expect_identical(wave(workers = 6, expected = 2), 2:4)
  expect_identical(wave(workers = 6, expected = 3), 2:6)
})

