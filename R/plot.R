#' Plot a fitted path or a selection
#'
#' For a fit, `type = "path"` draws the partial correlations of every pair
#' that is linked somewhere on the path against the penalty (log scale),
#' `type = "edges"` the number of edges against the penalty, and
#' `type = "network"` the network at `lambda`. For a selection,
#' `type = "criterion"` draws the criterion curve with the choice marked and
#' `type = "network"` the selected network.
#'
#' Networks are drawn with igraph when it is installed (edge width grows with
#' the absolute partial correlation; positive partial correlations in red,
#' negative in blue), and otherwise on a circle with base graphics. Variables
#' without an edge are left out unless `isolated = TRUE`.
#'
#' @param x A fit from [zelvora()] or a selection from [zelvora_select()].
#' @param type What to draw (see Details).
#' @param lambda For `type = "network"` of a fit: the penalty value, one of
#'   `x$lambda` (or that value as printed). It has no default, as a fit
#'   carries no choice of its own: choose one with [zelvora_select()] and
#'   plot the selection.
#' @param isolated Draw variables without edges too?
#' @param ... Passed to the underlying plotting function.
#' @return `x`, invisibly.
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 200, q = 30, graph = "hub", seed = 7)
#' fit <- zelvora(sim$x, nlambda = 15)
#' plot(fit)
#' plot(fit, type = "edges")
#' plot(fit, type = "network", lambda = fit$lambda[6])
#' plot(zelvora_select(fit))
plot.zelvora <- function(x, type = c("path", "edges", "network"), lambda = NULL,
                         isolated = FALSE, ...) {
  type <- arg_choice(type, "type", c("path", "edges", "network"))
  # Found before drawing, so that a bad `lambda` is reported as such and not
  # from inside Matrix's method dispatch.
  if (type == "network") {
    index <- network_index(x, lambda)
    check_not_broken(x, index)
  }
  switch(type,
    path = plot_path(x, ...),
    edges = graphics::plot(x$lambda, x$edges, log = "x", type = "b", pch = 20,
                           xlab = "penalty (lambda)", ylab = "edges", ...),
    network = plot_network(x$parcor[[index]], isolated, ...))
  if (type != "network") note_extent(x)
  invisible(x)
}

network_index <- function(fit, lambda) {
  if (is.null(lambda)) {
    abort("`lambda` is missing: `plot(fit, type = \"network\")` draws the network ",
          "at one penalty value. Give one of `fit$lambda`, e.g. `lambda = fit$lambda[",
          ceiling(length(fit$lambda) / 2), "]`, or plot a selection: ",
          "`plot(zelvora_select(fit), type = \"network\")`.")
  }
  penalty_index(fit, lambda)
}

#' @rdname plot.zelvora
#' @export
plot.zelvora_select <- function(x, type = c("criterion", "network"), isolated = FALSE, ...) {
  type <- arg_choice(type, "type", c("criterion", "network"))
  if (type == "network") {
    plot_network(x$network, isolated, ...)
    return(invisible(x))
  }
  label <- if (x$criterion == "stars") "instability (monotone)" else criterion_name(x$criterion)
  graphics::plot(x$curve$lambda, x$curve$score, log = "x", type = "b", pch = 20,
                 xlab = "penalty (lambda)", ylab = label, ...)
  if (x$criterion == "stars") {
    graphics::lines(x$curve$lambda, x$curve$instability, lty = 3)
    graphics::abline(h = x$threshold, lty = 2, col = "grey40")
  }
  graphics::abline(v = x$lambda, col = "firebrick")
  note_extent(x$fit)
  invisible(x)
}

# Under a plot along the penalty, where the path does not cover its whole
# grid: how much of it is fitted.
note_extent <- function(fit) {
  e <- fit$extent
  if (is.null(e$stop)) return(invisible())
  graphics::mtext(paste0("fitted ", e$fitted, " of ", e$planned, " penalty values"),
                  side = 1, line = 4, adj = 1, cex = 0.8)
}

plot_path <- function(fit, ...) {
  linked <- Reduce(`+`, lapply(fit$parcor, function(p) abs(Matrix::triu(p, k = 1)) > edge_threshold))
  pairs <- Matrix::which(linked > 0, arr.ind = TRUE)
  values <- vapply(fit$parcor, function(p) p[pairs], numeric(nrow(pairs)))
  values <- matrix(values, nrow(pairs))
  if (nrow(pairs) == 0) values <- matrix(0, 1, length(fit$lambda))
  graphics::matplot(fit$lambda, t(values), log = "x", type = "l", lty = 1,
                    col = grDevices::hcl.colors(max(1, nrow(pairs)), "Dark 3", alpha = 0.7),
                    xlab = "penalty (lambda)", ylab = "partial correlation", ...)
  graphics::abline(h = 0, col = "grey60")
}

plot_network <- function(parcor, isolated, ...) {
  edges <- edge_list(parcor)
  shown <- if (isolated) seq_len(nrow(parcor)) else sort(unique(c(edges$i, edges$j)))
  if (length(shown) == 0) {
    graphics::plot.new()
    graphics::title(main = "empty network")
    return(invisible())
  }
  colour <- ifelse(edges$x > 0, "firebrick", "steelblue")
  width <- 1 + 4 * abs(edges$x) / max(abs(edges$x), 1e-12)
  if (requireNamespace("igraph", quietly = TRUE)) {
    graph <- igraph::graph_from_data_frame(
      data.frame(from = rownames(parcor)[edges$i], to = rownames(parcor)[edges$j]),
      directed = FALSE, vertices = data.frame(name = rownames(parcor)[shown]))
    graphics::plot(graph, edge.color = colour, edge.width = width, vertex.size = 6,
                   vertex.label.cex = 0.7, vertex.color = "grey90",
                   vertex.label.color = "black", ...)
  } else {
    plot_circle(rownames(parcor), shown, edges, colour, width, ...)
  }
}

plot_circle <- function(names, shown, edges, colour, width, ...) {
  angle <- 2 * pi * seq_along(shown) / length(shown)
  position <- cbind(cos(angle), sin(angle))[match(seq_along(names), shown), , drop = FALSE]
  graphics::plot(position, type = "n", axes = FALSE, xlab = "", ylab = "", asp = 1, ...)
  graphics::segments(position[edges$i, 1], position[edges$i, 2], position[edges$j, 1],
                     position[edges$j, 2], col = colour, lwd = width)
  graphics::text(position[shown, , drop = FALSE], names[shown], cex = 0.7)
}
