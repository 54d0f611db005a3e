# The object zelvora() returns: the path (one entry or column per penalty
# value fitted), what it was fitted from and with, and how far down its grid
# it reaches. Every fit is built by new_zelvora_fit(), and validate_fit()
# checks one against the same field lists.

# The fields of a path: one element per penalty value, variables x penalties
# matrices, and the per-value report of the outer iterations.
path_elements <- c("lambda", "parcor", "edges", "broken", "total_iter", "outer_iter",
                   "cd_capped", "converged")
path_columns <- c("sig", "weights", "rss", "degree", "refitted_rss")
path_fields <- c(path_elements, path_columns, "outer")

# The fields besides the path that the methods read; `data` and
# `cross_products` (one of them NULL) come on top.
fit_settings <- c("grid", "grid_work", "n", "names", "weight", "standardize",
                  "nonparanormal", "control", "lambda_min_ratio", "extent")

# A fit from a path holding every field of `path_fields` and `meta`, the rest
# of the fit: the grid and its estimated work, `n`, the variable `names`, the
# settings, `data` (or `cross_products` for covariance input) and the call.
# `meta` may be a fit itself, whose path and extent are then replaced: a path
# extended down the grid becomes `new_zelvora_fit(path, fit, why)`. `why`
# says why the path ends above the end of the grid (see path_extent()) and is
# dropped when it reaches the end.
new_zelvora_fit <- function(path, meta, why = NULL) {
  fit <- structure(c(path[path_fields], meta[setdiff(names(meta), c(path_fields, "extent"))]),
                   class = "zelvora")
  fit$extent <- path_extent(fit, if (fitted_count(fit) < length(fit$grid)) why)
  fit
}
