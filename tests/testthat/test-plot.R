# Plots of a path, its edge counts, a network and a criterion curve.

test_that("every plot draws", {
  sim <- hub_data()
  fit <- zelvora(sim$x, nlambda = 5, lambda_min_ratio = 0.5)
  chosen <- suppressWarnings(zelvora_select(fit, "bic"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (type in c("path", "edges")) expect_identical(plot(fit, type = type), fit)
  expect_identical(plot(fit, type = "network", lambda = fit$lambda[3]), fit)
  expect_identical(plot(fit, type = "network", lambda = fit$lambda[1]), fit)
  for (type in c("criterion", "path")) expect_identical(plot(chosen, type = type), chosen)
  expect_identical(plot(chosen, type = "network", isolated = TRUE), chosen)
  empty <- zelvora(sim$x, lambda = c(5, 4))
  expect_identical(plot(empty), empty)
})

# The titles that the plots pass to title(), traced.
drawn_titles <- function(expr) {
  titles <- character()
  record <- function(main) if (is.character(main)) titles <<- c(titles, main)
  suppressMessages(trace("title", where = asNamespace("graphics"), print = FALSE,
                         tracer = bquote(.(record)(main))))
  on.exit(suppressMessages(untrace("title", where = asNamespace("graphics"))))
  force(expr)
  titles
}

test_that("graphical arguments replace the plots' defaults", {
  sim <- hub_data()
  fit <- zelvora(sim$x, nlambda = 8)
  chosen <- zelvora_select(fit)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(fit, col = "black", xlim = c(0.2, 0.5))
  expect_equal(10^graphics::par("usr")[1:2], c(0.2, 0.5) * (0.5 / 0.2)^c(-0.04, 0.04))
  plot(fit, "edges", xlab = "penalty", ylim = c(0, 100))
  expect_equal(graphics::par("usr")[3:4], c(-4, 104))
  plot(chosen, ylab = "score", ylim = c(0, 1))
  expect_equal(graphics::par("usr")[3:4], c(-0.04, 1.04))
  plot(chosen, "path", col = "black", lwd = 2, ylim = c(-1, 1))
  expect_equal(graphics::par("usr")[3:4], c(-1.08, 1.08))
  expect_identical(drawn_titles(plot(chosen, "network", main = "Hubs")), "Hubs")
  expect_identical(drawn_titles(plot(fit, "network", lambda = fit$lambda[4], main = "At 4")), "At 4")
})

test_that("the default titles fit the default devices of Linux, Windows and macOS", {
  skip_if_not(capabilities("png"))
  sim <- zelvora_simulate(200, 50, graph = "hub", seed = 1)
  fit <- zelvora(sim$x)
  selections <- list(zelvora_select(fit), zelvora_select(fit, "bic"),
                     zelvora_select(fit, "stars", subsamples = 4, seed = 1))
  plots <- c(
    list(function() plot(fit), function() plot(fit, "edges"),
         function() plot(fit, "network", lambda = fit$lambda[length(fit$lambda)])),
    unlist(lapply(selections, function(s) {
      lapply(c("criterion", "path", "network"), function(type) function() plot(s, type))
    })))
  # Cairo's PNG measures with the system's sans font (DejaVu Sans on Debian,
  # wider than Arial and Helvetica); the PDF device with Helvetica's metrics,
  # those of the Windows and macOS defaults. Each at its default size.
  devices <- list(png = function() grDevices::png(tempfile(fileext = ".png")),
                  pdf = function() grDevices::pdf(NULL))
  for (device in names(devices)) {
    devices[[device]]()
    for (draw in plots) {
      title <- drawn_titles(draw())
      expect_length(title, 1)
      width <- graphics::strwidth(title, "inches", cex = graphics::par("cex.main"),
                                  font = graphics::par("font.main"))
      centre <- mean(graphics::par("plt")[1:2]) * graphics::par("fin")[1]
      room <- 2 * min(centre, graphics::par("fin")[1] - centre)
      expect_lt(width, 0.9 * room, label = sprintf("%s on %s", title, device))
    }
    grDevices::dev.off()
  }
})

test_that("a selection's path runs from the first edges to a little past the choice", {
  sim <- zelvora_simulate(200, 50, graph = "hub", seed = 1)
  fit <- zelvora(sim$x)
  # Two empty networks above the default grid's top, which is empty too.
  chosen <- zelvora_select(zelvora(sim$x, lambda = c(2, 1.5, fit$lambda)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(chosen, type = "path")
  shown <- 10^graphics::par("usr")[1:2]
  expect_lt(shown[1], chosen$lambda)
  expect_gt(shown[1], min(fit$lambda))
  expect_lt(shown[2], 1.5)
  expect_gt(shown[2], fit$lambda[1])
})

test_that("node labels sit beside the nodes, covering none of them", {
  skip_if_not_installed("igraph")
  sim <- zelvora_simulate(200, 50, graph = "hub", seed = 1)
  network <- zelvora_select(zelvora(sim$x))$network
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (seed in 1:3) {
    set.seed(seed)
    shown <- which(Matrix::rowSums(abs(network) > 1e-6) > 1)
    graph <- igraph::graph_from_adjacency_matrix(1 * (abs(as.matrix(network)[shown, shown]) > 1e-6),
                                                 mode = "undirected", diag = FALSE)
    layout <- igraph::norm_coords(igraph::layout_nicely(graph))
    plot(graph, layout = layout, rescale = FALSE, vertex.label = NA,
         xlim = c(-1.1, 1.1), ylim = c(-1.1, 1.1))
    boxes <- label_boxes(layout, rownames(network)[shown], node_radius)
    # The distance from each node's centre to each label's box.
    gap_x <- pmax(abs(outer(layout[, 1], boxes$x, "-")) - rep(boxes$w / 2, each = nrow(layout)), 0)
    gap_y <- pmax(abs(outer(layout[, 2], boxes$y, "-")) - rep(boxes$h / 2, each = nrow(layout)), 0)
    expect_true(all(sqrt(gap_x^2 + gap_y^2) >= node_radius), label = paste("layout", seed))
  }
})
