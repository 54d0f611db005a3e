#' Plot a fitted path or a selection
#'
#' For a fit, `type = "path"` draws the partial correlations of every pair
#' that is linked somewhere on the path against the penalty (log scale),
#' `type = "edges"` the number of edges against the penalty, and
#' `type = "network"` the network at `lambda`. For a selection,
#' `type = "criterion"` draws the criterion curve with the choice marked,
#' `type = "path"` the partial correlations from the empty network down to a
#' little past the choice, coloured by their sign at the choice, and
#' `type = "network"` the selected network.
#'
#' Positive partial correlations are drawn in red and negative ones in blue,
#' with a legend. Networks are drawn with igraph when it is installed (edge
#' width grows with the absolute partial correlation, labels beside the
#' nodes), and otherwise on a circle with base graphics. Variables without an
#' edge are left out unless `isolated = TRUE`.
#'
#' Every picture has a short title that fits the default device of R on
#' Linux, Windows and macOS; `main` replaces it (`main = ""` for none), and
#' other graphical arguments such as `col`, `xlab`, `ylab`, `xlim` or `lwd`
#' replace the defaults of the picture.
#'
#' @param x A fit from [zelvora()] or a selection from [zelvora_select()].
#' @param type What to draw (see Details).
#' @param lambda For `type = "network"` of a fit: the penalty value, one of
#'   `x$lambda` (or that value as printed). It has no default, as a fit
#'   carries no choice of its own: choose one with [zelvora_select()] and
#'   plot the selection.
#' @param isolated Draw variables without edges too?
#' @param confidence For `type = "network"` of a selection: draw each edge
#'   with an opacity from its confidence in [zelvora_edges()]: `"p.value"`
#'   (opaque at p = 0, faint from p = 0.05 on) or `"stability"` (the share of
#'   subsamples selecting the edge; a StARS selection has it, other
#'   selections fit subsamples at the chosen penalty). `NULL` (default) draws
#'   every edge opaque.
#' @param q_value For `type = "network"` of a selection: draw only the edges
#'   whose q-value in [zelvora_edges()] is below this (e.g. `0.1`); `NULL`
#'   (default) draws them all.
#' @param ... Graphical arguments, passed to the underlying plotting function
#'   ([graphics::matplot()] for a path, [graphics::plot()] for edge counts
#'   and criterion curves, `plot.igraph()` for a network); they replace the
#'   defaults of the same name.
#' @return `x`, invisibly.
#' @export
#' @examples
#' sim <- zelvora_simulate(n = 200, q = 30, graph = "hub", seed = 7)
#' fit <- zelvora(sim$x, nlambda = 15)
#' plot(fit)
#' plot(fit, type = "edges")
#' plot(fit, type = "network", lambda = fit$lambda[6])
#' chosen <- zelvora_select(fit)
#' plot(chosen)
#' plot(chosen, type = "path")
#' plot(chosen, type = "network", main = "Hub network")
plot.zelvora <- function(x, type = c("path", "edges", "network"), lambda = NULL,
                         isolated = FALSE, ...) {
  validate_fit(x)
  type <- arg_choice(type, "type", c("path", "edges", "network"))
  if (all(x$broken)) {
    abort("The fit broke down at every penalty value, so it has nothing to draw. Refit ",
          "with larger penalties (see the fit's warning).")
  }
  # Found before drawing, so that a bad `lambda` is reported as such and not
  # from inside Matrix's method dispatch.
  if (type == "network") {
    index <- network_index(x, lambda)
    check_not_broken(x, index)
  }
  switch(type,
    path = plot_path(x, seq_along(x$lambda), ...),
    edges = plot_with(graphics::plot, list(
      x = x$lambda, y = x$edges, log = "x", type = "b", pch = 20, xlab = "penalty (lambda)",
      ylab = "edges", main = "Edges along the path"), ...),
    network = plot_network(x$parcor[[index]], isolated,
                           title = sprintf("Network at lambda = %s: %s", format_lambda(x$lambda[index]),
                                           edge_count(x$edges[index])), ...))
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
plot.zelvora_select <- function(x, type = c("criterion", "path", "network"), isolated = FALSE,
                                confidence = NULL, q_value = NULL, ...) {
  validate_selection(x)
  type <- arg_choice(type, "type", c("criterion", "path", "network"))
  switch(type,
    criterion = plot_criterion(x, ...),
    path = plot_path(x$fit, path_near_choice(x), choice = x, ...),
    network = {
      shown <- confident_network(x, confidence, q_value)
      plot_network(shown$network, isolated, opacity = shown$opacity, title = sprintf(
        "%s choice: %s", capitalise(criterion_name(x$criterion)),
        edge_count(nrow(edge_list(shown$network)))), ...)
    })
  if (type != "network") note_extent(x$fit)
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

# Calls a plotting function with its defaults, any of which the user's
# graphical arguments replace.
plot_with <- function(fun, defaults, ...) {
  given <- list(...)
  do.call(fun, c(defaults[setdiff(names(defaults), names(given))], given))
}

sign_colours <- c(positive = "firebrick", negative = "steelblue", zero = "grey75")

capitalise <- function(text) {
  paste0(toupper(substring(text, 1, 1)), substring(text, 2))
}

plot_criterion <- function(selection, ...) {
  curve <- selection$curve
  stars <- selection$criterion == "stars"
  label <- switch(selection$criterion, stars = "instability (monotone)",
                  fdr = if (identical(selection$method, "classical")) {
                    "extended BIC (the tests, classical, need no network)"
                  } else {
                    "extended BIC (the network the tests are given)"
                  },
                  criterion_name(selection$criterion))
  plot_with(graphics::plot, list(
    x = curve$lambda, y = curve$score, log = "x", type = "b", pch = 20,
    xlab = "penalty (lambda)", ylab = label,
    main = paste(if (stars) "StARS instability" else capitalise(label), "along the path")), ...)
  graphics::abline(v = selection$lambda, col = "firebrick")
  key <- list(legend = "choice", col = "firebrick", lty = 1, pch = NA)
  if (stars) {
    graphics::lines(curve$lambda, curve$instability, lty = 3)
    graphics::abline(h = selection$threshold, lty = 2, col = "grey40")
    key <- list(legend = c("monotone instability", "instability", "threshold", "choice"),
                col = c("black", "black", "grey40", "firebrick"), lty = c(1, 3, 2, 1),
                pch = c(20, NA, NA, NA))
  }
  usr_y <- graphics::par("usr")[3:4]
  lines <- list(list(x = curve$lambda, y = curve$score),
                list(x = rep(selection$lambda, 2), y = usr_y))
  if (stars) {
    lines <- c(lines, list(list(x = curve$lambda, y = curve$instability),
                           list(x = range(curve$lambda), y = rep(selection$threshold, 2))))
  }
  legend_where_empty(lines, legend = key$legend, col = key$col, lty = key$lty, pch = key$pch)
}

# The penalty values a selection's path is drawn over: from the last empty
# network at the top of the grid to a little past the choice, so that the
# dense end below it does not take most of the picture.
path_near_choice <- function(selection) {
  seq_len(min(length(selection$fit$lambda),
              selection$index + max(3, ceiling(selection$index / 3))))
}

# The partial correlations of every pair linked somewhere on the values
# `shown`, coloured by their sign at the choice of a selection, or, for a
# fit, by the sign of their largest value.
plot_path <- function(fit, shown, choice = NULL, ...) {
  first_edge <- which(fit$edges[shown] > 0)[1]
  if (!is.na(first_edge) && first_edge > 2) shown <- shown[-seq_len(first_edge - 2)]
  parcor <- fit$parcor[shown]
  # Penalty values where the fit broke down have no network: left out as gaps.
  broken <- fit$broken[shown]
  linked <- Reduce(`+`, lapply(parcor[!broken],
                               function(p) abs(Matrix::triu(p, k = 1)) > edge_threshold))
  pairs <- Matrix::which(linked > 0, arr.ind = TRUE)
  values <- matrix(vapply(parcor, function(p) p[pairs], numeric(nrow(pairs))), nrow(pairs))
  if (nrow(pairs) == 0) values <- matrix(0, 1, length(shown))
  values[, broken] <- NA
  at <- if (is.null(choice)) {
    values[cbind(seq_len(nrow(values)), max.col(abs(replace(values, is.na(values), 0)), "first"))]
  } else {
    fit$parcor[[choice$index]][pairs]
  }
  kind <- ifelse(abs(at) <= edge_threshold | is.na(at), "zero", ifelse(at > 0, "positive", "negative"))
  if (nrow(pairs) == 0) kind <- "zero"
  drawn <- order(kind != "zero")  # pairs unlinked at the choice underneath
  plot_with(graphics::matplot, list(
    x = fit$lambda[shown], y = t(values[drawn, , drop = FALSE]), log = "x", type = "l",
    lty = 1, col = grDevices::adjustcolor(sign_colours[kind[drawn]], alpha.f = 0.75),
    xlab = "penalty (lambda)",
    ylab = "partial correlation", main = "Partial correlations along the path"), ...)
  graphics::abline(h = 0, col = "grey60")
  # Colours of the user's own carry no sign, so the legend leaves them out.
  key <- if ("col" %in% names(list(...))) list() else sign_key(choice)
  if (!is.null(choice)) {
    graphics::abline(v = choice$lambda, lty = 2)
    key <- list(legend = c(key$legend, paste(criterion_name(choice$criterion), "choice")),
                col = c(key$col, "black"), lty = c(key$lty, 2))
  }
  if (length(key$legend) == 0) return(invisible())
  lines <- lapply(seq_len(nrow(values)), function(p) list(x = fit$lambda[shown], y = values[p, ]))
  legend_where_empty(lines, legend = key$legend, col = key$col, lty = key$lty)
}

sign_key <- function(choice) {
  if (is.null(choice)) {
    return(list(legend = c("positive", "negative"), col = sign_colours[1:2], lty = c(1, 1)))
  }
  list(legend = paste(c("positive", "negative", "zero"), "at the choice"), col = sign_colours,
       lty = c(1, 1, 1))
}

# A legend in the corner or at the edge of the plot region where it covers
# the least of the `lines` drawn (each a list of x, in data units, and y),
# and among those where the least comes near it.
legend_where_empty <- function(lines, ...) {
  points <- do.call(rbind, lapply(lines, sampled_line, log_x = graphics::par("xlog")))
  places <- c("topright", "topleft", "bottomright", "bottomleft", "top", "bottom", "right", "left")
  covered <- vapply(places, function(where) {
    r <- graphics::legend(where, ..., bty = "n", cex = 0.85, plot = FALSE)$rect
    c(points_within(points, r, 0), points_within(points, r, 0.3))
  }, numeric(2))
  graphics::legend(places[order(covered[1, ], covered[2, ])[1]], ..., bty = "n", cex = 0.85)
}

# Points inside a legend's rectangle widened by `margin` of its size on
# every side.
points_within <- function(points, rect, margin) {
  dx <- margin * rect$w
  dy <- margin * rect$h
  sum(points[, 1] >= rect$left - dx & points[, 1] <= rect$left + rect$w + dx &
        points[, 2] <= rect$top + dy & points[, 2] >= rect$top - rect$h - dy, na.rm = TRUE)
}

# Points along a line in the coordinates of the plot region, 10 per segment
# between its finite points (a broken penalty value leaves a gap).
sampled_line <- function(line, log_x, per_segment = 10) {
  x <- if (log_x) log10(line$x) else line$x
  finite <- is.finite(x) & is.finite(line$y)
  x <- x[finite]
  line$y <- line$y[finite]
  if (length(x) < 2) return(cbind(x, line$y))
  t <- seq(0, length(x) - 1, length.out = (length(x) - 1) * per_segment + 1)
  cbind(stats::approx(seq_along(x) - 1, x, t)$y, stats::approx(seq_along(x) - 1, line$y, t)$y)
}


# The network of a selection to draw, with its edges' opacity: the edges
# whose q-value is below `q_value`, each as opaque as `confidence` says.
confident_network <- function(x, confidence, q_value) {
  if (is.null(confidence) && is.null(q_value)) return(list(network = x$network))
  if (!is.null(confidence)) confidence <- arg_choice(confidence, "confidence", c("p.value", "stability"))
  if (!is.null(q_value)) check_number(q_value, "q_value", lower = 0, upper = 1)
  table <- zelvora_edges(x, stability = identical(confidence, "stability"))
  keep <- if (is.null(q_value)) rep(TRUE, nrow(table)) else table$q.value < q_value
  table <- table[keep, , drop = FALSE]
  names <- rownames(x$network)
  i <- match(table$from, names)
  j <- match(table$to, names)
  network <- Matrix::sparseMatrix(i = c(i, seq_along(names)), j = c(j, seq_along(names)),
                                  x = c(as.numeric(x$network[cbind(i, j)]), rep(1, length(names))),
                                  dims = rep(length(names), 2), symmetric = TRUE,
                                  dimnames = list(names, names))
  level <- switch(confidence %||% "none", none = rep(1, nrow(table)),
                  p.value = 1 - pmin(table$p.value / 0.05, 1), stability = table$stability)
  drawn <- edge_list(network)
  at <- match(paste(drawn$i, drawn$j), paste(pmin(i, j), pmax(i, j)))
  list(network = network, opacity = 0.15 + 0.85 * level[at])
}

plot_network <- function(parcor, isolated, title, opacity = NULL, ...) {
  edges <- edge_list(parcor)
  shown <- if (isolated) seq_len(nrow(parcor)) else sort(unique(c(edges$i, edges$j)))
  if (length(shown) == 0) {
    graphics::plot.new()
    graphics::title(main = "empty network")
    return(invisible())
  }
  colour <- unname(sign_colours[ifelse(edges$x > 0, "positive", "negative")])
  if (!is.null(opacity)) {
    colour <- mapply(grDevices::adjustcolor, colour, alpha.f = opacity, USE.NAMES = FALSE)
  }
  width <- 1 + 4 * abs(edges$x) / max(abs(edges$x), 1e-12)
  # Room for the title above and the legend below, little at the sides.
  old <- graphics::par(mar = c(2.2, 0.5, 2.5, 0.5))
  on.exit(graphics::par(old))
  names <- rownames(parcor) %||% as.character(seq_len(nrow(parcor)))
  graph <- list(names = names, shown = shown, edges = edges, colour = colour, width = width)
  layout <- if (requireNamespace("igraph", quietly = TRUE)) {
    draw_igraph(graph, title, ...)
  } else {
    draw_circle(graph, title, ...)
  }
  boxes <- label_boxes(layout, names[shown], node_radius)
  graphics::text(boxes$x, boxes$y, names[shown], adj = c(0.5, 0.5), cex = label_cex, xpd = NA)
  if ("edge.color" %in% names(list(...))) return(invisible())  # colours of the user's own
  usr <- graphics::par("usr")
  graphics::legend(mean(usr[1:2]), usr[3], legend = c("positive partial correlation", "negative partial correlation"),
                   col = sign_colours[1:2], lwd = 3, horiz = TRUE, bty = "n", xjust = 0.5,
                   yjust = 1, xpd = NA, cex = 0.85)
}

# Nodes are circles of this radius on a layout scaled to [-1, 1]^2, and
# labels are drawn at this size beside them.
node_radius <- 0.025
label_cex <- 0.7

# Draws the network with igraph and returns the positions of its nodes.
draw_igraph <- function(graph, title, ...) {
  g <- igraph::graph_from_data_frame(
    data.frame(from = graph$names[graph$edges$i], to = graph$names[graph$edges$j]),
    directed = FALSE, vertices = data.frame(name = graph$names[graph$shown]))
  layout <- igraph::norm_coords(igraph::layout_nicely(g))
  # igraph's vertex.size is in 1/200 of the width of [-1, 1].
  plot_with(graphics::plot, list(
    x = g, layout = layout, rescale = FALSE, edge.color = graph$colour,
    edge.width = graph$width, vertex.size = 200 * node_radius, vertex.label = NA,
    vertex.color = "grey90", vertex.frame.color = "grey40", main = title,
    xlim = c(-1.1, 1.1), ylim = c(-1.1, 1.1)), ...)
  layout
}

draw_circle <- function(graph, title, ...) {
  angle <- 2 * pi * seq_along(graph$shown) / length(graph$shown)
  layout <- cbind(cos(angle), sin(angle))
  position <- layout[match(seq_along(graph$names), graph$shown), , drop = FALSE]
  plot_with(graphics::plot, list(x = layout, type = "n", axes = FALSE, xlab = "", ylab = "",
                                 asp = 1, xlim = c(-1.1, 1.1), ylim = c(-1.1, 1.1),
                                 main = title), ...)
  edges <- graph$edges
  graphics::segments(position[edges$i, 1], position[edges$i, 2], position[edges$j, 1],
                     position[edges$j, 2], col = graph$colour, lwd = graph$width)
  graphics::symbols(layout, circles = rep(node_radius, nrow(layout)), inches = FALSE,
                    add = TRUE, bg = "grey90", fg = "grey40")
  layout
}

# The centre and extent of each label, placed beside its node on the side
# (right, left, above, below) where it covers the fewest other nodes and
# labels placed before it and stays inside the picture; ties go to the side
# facing away from the middle of the picture. Measured on the open plot.
label_boxes <- function(layout, labels, radius) {
  w <- graphics::strwidth(labels, cex = label_cex)
  h <- graphics::strheight("Xg", cex = label_cex) * 1.1
  gap <- radius + 0.3 * graphics::strwidth("m", cex = label_cex)
  usr <- graphics::par("usr")
  outward <- sweep(layout, 2, colMeans(layout))
  placed <- matrix(numeric(), 0, 4)
  boxes <- matrix(NA_real_, nrow(layout), 4, dimnames = list(NULL, c("x", "y", "w", "h")))
  for (k in seq_len(nrow(layout))) {
    centres <- rbind(c(gap + w[k] / 2, 0), c(-gap - w[k] / 2, 0), c(0, gap + h / 2),
                     c(0, -gap - h / 2))
    centres <- sweep(centres, 2, layout[k, ], "+")
    cost <- vapply(seq_len(4), function(side) {
      box <- c(centres[side, ], w[k], h)
      sum(box_hits_circle(box, layout[-k, , drop = FALSE], radius)) +
        sum(box_hits_box(box, placed)) +
        10 * (box[1] - w[k] / 2 < usr[1] || box[1] + w[k] / 2 > usr[2] ||
              box[2] - h / 2 < usr[3] || box[2] + h / 2 > usr[4])
    }, numeric(1))
    preference <- c(outward[k, 1], -outward[k, 1], outward[k, 2], -outward[k, 2])
    side <- order(cost, -preference)[1]
    boxes[k, ] <- c(centres[side, ], w[k], h)
    placed <- rbind(placed, boxes[k, ])
  }
  as.data.frame(boxes)
}

box_hits_circle <- function(box, centres, radius) {
  dx <- pmax(abs(centres[, 1] - box[1]) - box[3] / 2, 0)
  dy <- pmax(abs(centres[, 2] - box[2]) - box[4] / 2, 0)
  dx^2 + dy^2 < radius^2
}

box_hits_box <- function(box, boxes) {
  abs(boxes[, 1] - box[1]) < (boxes[, 3] + box[3]) / 2 &
    abs(boxes[, 2] - box[2]) < (boxes[, 4] + box[4]) / 2
}
