# Small simulated data sets shared by the tests of the user interface.
hub_data <- function(n = 150, q = 24, seed = 1) {
  zelvora_simulate(n, q, graph = "hub", hubs = 2, seed = seed)
}
