# Simulated data sets shared by the tests of the user interface.

hub_data <- function(n = 150, q = 24, seed = 1) {
  zelvora_simulate(n, q, graph = "hub", hubs = 2, seed = seed)
}

# A network whose BIC curve has a local minimum three values before its
# lowest point: a rule that stopped at the first rise would choose it. Its
# default fit stops before the end of the grid.
bumpy_data <- function() zelvora_simulate(150, 300, "scale-free", seed = 1)$x
