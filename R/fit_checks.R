# Penalty values whose fit broke down. The fit's arithmetic lets NaN and
# infinite values flow through; before them, a variable's regression fits its
# data exactly: its residual variance drops to rounding level and its inverse
# residual variance beyond any meaningful size. What the routine reports for
# such a penalty value, its degrees and edge counts included, means nothing.
# These values are marked, kept out of the selection and named in a
# warning, never shown as an empty or sparse network.

# Adds `broken` (per penalty value: the fit broke down) to the path, and sets
# the degrees of the variables concerned and the edge counts of those
# penalty values to NA. `variances`: the diagonal of the cross-products.
mark_breakdown <- function(path, variances, n) {
  concerned <- broken_variables(path, variances, n)
  path$broken <- colSums(concerned) > 0
  path$degree[concerned] <- NA
  path$edges[path$broken] <- NA
  path
}

# Variables x penalties: TRUE where a variable's inverse residual variance,
# weight, residual sum of squares or one of its partial correlations is not
# finite, or where less than `collinear_residual_share` of its variance is
# left unexplained (the level at which the input is refused as collinear).
broken_variables <- function(path, variances, n) {
  exact <- path$sig * variances / n > 1 / collinear_residual_share
  broken <- !is.finite(path$sig) | !is.finite(path$weights) | !is.finite(path$rss) | exact
  for (l in which(vapply(path$parcor, function(p) !all(is.finite(p@x)), logical(1)))) {
    entries <- Matrix::summary(path$parcor[[l]])
    bad <- !is.finite(entries$x)
    broken[unique(c(entries$i[bad], entries$j[bad])), l] <- TRUE
  }
  broken
}

warn_breakdown <- function(path, n) {
  bad <- which(path$broken)
  if (length(bad) == 0) return(invisible())
  first <- bad[1]
  concerned <- rownames(path$degree)[is.na(path$degree[, first])]
  warn("The fit broke down at ", penalty_list(path$lambda, bad), ": a regression fitted its variable exactly, leaving a residual variance ",
       "of zero, NaN or infinity, first for ", name_list(concerned),
       ". Their edges and degrees are NA and selections skip them. ",
       breakdown_advice(n, nrow(path$degree), path$lambda[first]))
}

breakdown_advice <- function(n, q, lambda) {
  if (n <= q) {
    return(paste0("With ", n, " observations of ", q, " variables the regressions ",
                  "can fit the data exactly once the penalty is small enough, the ",
                  "sooner for collinear columns; keep the penalty above ",
                  format_lambda(lambda), " (e.g. a larger `lambda_min_ratio`)."))
  }
  paste0("This happens when columns are nearly collinear; drop one of each ",
         "such group, or keep the penalty above ", format_lambda(lambda),
         " (e.g. a larger `lambda_min_ratio`).")
}

# A graph or a drawing of the network at a penalty value where the fit broke
# down would show NaN as edges; stop instead.
check_not_broken <- function(fit, index) {
  if (!isTRUE(fit$broken[index])) return(invisible())
  abort("The fit broke down at `lambda = ", format_lambda(fit$lambda[index]), "`, so ",
        "its network is not defined. Choose a penalty value where `fit$broken` is FALSE.",
        class = "zelvora_error_input")
}
