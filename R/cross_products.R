# From the user's input to the cross-product matrix that the path routine
# takes: validation, optional rank transformation, centring and scaling.

# Returns list(C0, n, names, data, profile): `data` is the validated data
# matrix (NULL for covariance input), kept so that subsamples can be
# refitted; `profile` the correlation_profile() of C0.
prepare_input <- function(x, nobs, standardize, nonparanormal, missing) {
  if (is.null(nobs)) {
    data <- validate_data(x, missing)
    check_memory(ncol(data), nrow(data))
    warn_covariance_like(data)
    C0 <- data_cross_products(data, standardize, nonparanormal)
    check_cross_product_range(C0, "of `x`")
    profile <- correlation_profile(C0)
    # Clipped matrices are singular where they were clipped.
    clipped <- nonparanormal == "spearman" || anyNA(data)
    check_collinearity(C0, nrow(data), "of `x`", rank_check = nrow(data) > ncol(data) && !clipped,
                       profile = profile)
    return(list(C0 = C0, n = nrow(data), names = colnames(data), data = data, profile = profile))
  }
  if (nonparanormal != "none") {
    abort("`nonparanormal = \"", nonparanormal, "\"` needs the data, not a ",
          "covariance matrix; pass the data as `x` and leave `nobs` unset.",
          class = "zelvora_error_input")
  }
  C0 <- covariance_cross_products(x, nobs, standardize)
  check_cross_product_range(C0, "of the covariance matrix `x`", all_entries = TRUE)
  profile <- correlation_profile(C0)
  check_collinearity(C0, nobs, "of the covariance matrix `x`", rank_check = nobs > ncol(C0),
                     profile = profile)
  list(C0 = C0, n = as.integer(nobs), names = colnames(C0), data = NULL, profile = profile)
}

validate_data <- function(x, missing) {
  x <- dense_matrix(x)
  if (is.data.frame(x)) x <- data_frame_matrix(x)
  if (!is.matrix(x) || !is.numeric(x)) {
    abort("`x` must be a numeric matrix or a data frame of numeric columns, ",
          "or a covariance matrix together with `nobs`; it is ", describe(x), ".",
          class = "zelvora_error_input")
  }
  storage.mode(x) <- "double"
  colnames(x) <- variable_names(colnames(x), ncol(x))
  if (ncol(x) < 2) {
    abort("`x` must have at least 2 variables (columns); it has ", ncol(x), ".",
          class = "zelvora_error_input")
  }
  if (nrow(x) < 2) {
    abort("`x` must have at least 2 observations (rows); it has ", nrow(x), ".",
          class = "zelvora_error_input")
  }
  check_finite(x, missing)
  check_variation(x)
  x
}

# A covariance or correlation matrix passed without `nobs` would be fitted as
# q observations of q variables. Data that are square, symmetric and
# positive on the diagonal are rare enough that a warning, rather than an
# error with no way round it, serves both.
warn_covariance_like <- function(x) {
  square <- nrow(x) == ncol(x)
  if (!square || !isSymmetric(unname(x)) || !all(diag(x) > 0, na.rm = TRUE)) return(invisible())
  warn("`x` is square and symmetric, like a covariance or correlation matrix, ",
       "but `nobs` is not given, so its ", nrow(x), " rows are fitted as ",
       "observations. To fit a covariance or correlation matrix, give the ",
       "number of observations behind it: `zelvora(x, nobs = )`.")
}

# A matrix of the Matrix package (sparse or not) as an ordinary one. The data
# are centred before their cross-products are formed, which fills in every
# zero, so a sparse matrix gains nothing from staying sparse; converted once,
# it gives the same numbers as the same data passed dense.
dense_matrix <- function(x) {
  if (!methods::is(x, "Matrix")) return(x)
  as.matrix(x)
}

data_frame_matrix <- function(x) {
  numeric <- vapply(x, is.numeric, logical(1))
  if (!all(numeric)) {
    bad <- names(x)[!numeric]
    classes <- vapply(x[!numeric], function(col) class(col)[1], character(1))
    abort("Column", plural(bad), " ", described_list(bad, classes),
          " of `x` ", if (length(bad) > 1) "are" else "is", " not numeric. ",
          "Convert ", if (length(bad) > 1) "them" else "it", " to numbers or drop ",
          if (length(bad) > 1) "them" else "it", ".", class = "zelvora_error_input")
  }
  as.matrix(x)
}

check_finite <- function(x, missing) {
  infinite <- colSums(is.infinite(x)) > 0
  if (any(infinite)) {
    abort("`x` has infinite values in column", plural(which(infinite)), " ",
          name_list(colnames(x)[infinite]), ". Remove or replace them.",
          class = "zelvora_error_input")
  }
  absent <- colSums(is.na(x)) > 0
  if (any(absent) && missing == "fail") {
    abort("`x` has missing values (NA or NaN) in column", plural(which(absent)), " ",
          name_list(colnames(x)[absent]), ". Remove or impute them, or set ",
          "`missing = \"pairwise\"` to use pairwise-complete cross-products.",
          class = "zelvora_error_input")
  }
  if (any(absent)) check_pairs_observed(x)
}

check_pairs_observed <- function(x) {
  observed <- crossprod(!is.na(x))
  sparse <- which(observed < 2 & upper.tri(observed), arr.ind = TRUE)
  if (nrow(sparse) > 0) {
    pairs <- paste0(colnames(x)[sparse[, 1]], "` and `", colnames(x)[sparse[, 2]])
    abort("Fewer than 2 complete observations for the pair", plural(pairs), " ",
          name_list(pairs, 3), " of `x`; pairwise-complete cross-products need at least 2.",
          class = "zelvora_error_input")
  }
}

# A column is constant when none of its observed values differs from the
# first of them: one pass over the data rather than a range() per column.
check_variation <- function(x) {
  first_observed <- max.col(t(!is.na(x)), ties.method = "first")
  reference <- x[cbind(first_observed, seq_len(ncol(x)))]
  constant <- colSums(x != rep(reference, each = nrow(x)), na.rm = TRUE) == 0
  if (any(constant)) {
    abort("Column", plural(which(constant)), " ", name_list(colnames(x)[constant]),
          " of `x` ", if (sum(constant) > 1) "are" else "is", " constant. A constant ",
          "variable has no partial correlations; remove it before fitting.",
          class = "zelvora_error_input")
  }
}

covariance_cross_products <- function(x, nobs, standardize) {
  check_number(nobs, "nobs", lower = 2, upper = .Machine$integer.max, integer = TRUE)
  x <- dense_matrix(x)
  if (!is.matrix(x) || !is.numeric(x) || nrow(x) != ncol(x)) {
    abort("With `nobs` given, `x` must be a square numeric covariance or ",
          "correlation matrix; it is ", describe(x), ".", class = "zelvora_error_input")
  }
  check_memory(ncol(x), nobs, data = FALSE)
  storage.mode(x) <- "double"
  names <- variable_names(colnames(x) %||% rownames(x), ncol(x))
  dimnames(x) <- list(names, names)
  if (ncol(x) < 2) {
    abort("`x` must have at least 2 variables; it has ", ncol(x), ".",
          class = "zelvora_error_input")
  }
  if (!all(is.finite(x))) {
    abort("The covariance matrix `x` has missing or infinite entries in column",
          plural(which(colSums(!is.finite(x)) > 0)), " ",
          name_list(names[colSums(!is.finite(x)) > 0]), ".", class = "zelvora_error_input")
  }
  if (!isSymmetric(unname(x), tol = 1e-10)) {
    abort("The covariance matrix `x` is not symmetric. Pass a symmetric ",
          "matrix, e.g. `(x + t(x)) / 2`.", class = "zelvora_error_input")
  }
  flat <- !(diag(x) > 0)
  if (any(flat)) {
    abort("Variable", plural(which(flat)), " ", name_list(names[flat]),
          " of the covariance matrix `x` ", if (sum(flat) > 1) "have" else "has",
          " zero or negative variance; remove ", if (sum(flat) > 1) "them" else "it", ".",
          class = "zelvora_error_input")
  }
  if (standardize) x <- stats::cov2cor(x)
  (nobs - 1) * x
}

# Cross-products of the centred (and by default scaled) columns, summed over
# the rows; with missing values, over the pairwise-complete rows, rescaled to
# n - 1 degrees of freedom. Rank-based correlations are on correlation scale.
data_cross_products <- function(x, standardize, nonparanormal) {
  n <- nrow(x)
  if (nonparanormal == "scores") x <- normal_scores(x)
  if (nonparanormal == "spearman") x <- apply(x, 2, rank, na.last = "keep")
  scaled <- standardize || nonparanormal != "none"
  centred <- sweep(x, 2, colMeans(x, na.rm = TRUE))
  if (scaled) centred <- sweep(centred, 2, apply(centred, 2, stats::sd, na.rm = TRUE), "/")
  C0 <- pairwise_crossprod(centred)
  if (nonparanormal == "spearman") {
    # Spearman's rho r estimates (6 / pi) asin(R / 2) for a Gaussian copula.
    C0 <- (n - 1) * (2 * sin(pi / 6 * C0 / (n - 1)))
    diag(C0) <- n - 1
  }
  # Both the sine transform and pairwise-complete sums can leave the matrix
  # indefinite, and the fit then diverges at small penalties.
  if (nonparanormal == "spearman" || anyNA(x)) C0 <- positive_semidefinite(C0)
  dimnames(C0) <- list(colnames(x), colnames(x))
  C0
}

# The matrix with its negative eigenvalues set to zero on correlation scale,
# keeping its diagonal; unchanged when it is already positive semidefinite.
positive_semidefinite <- function(C0) {
  scale <- sqrt(diag(C0))
  R <- C0 / outer(scale, scale)
  e <- eigen(R, symmetric = TRUE)
  if (min(e$values) >= 0) return(C0)
  R <- stats::cov2cor(e$vectors %*% (pmax(e$values, 0) * t(e$vectors)))
  R <- (R + t(R)) / 2
  R * outer(scale, scale)
}

# Every quantity of the fit scales with the cross-products or their square
# root, times factors that grow with how ill-conditioned the data are; far
# from the limits of doubles they stay finite, but data whose sums of squares
# approach them (values beyond about 1e+-125, unstandardised) give infinite
# or lost residual variances and a meaningless path. Cross-products of data
# are at most the root of the product of their sums of squares, so for data
# the diagonal tells; a covariance matrix passed in has every entry checked.
check_cross_product_range <- function(C0, what, all_entries = FALSE) {
  squares <- diag(C0)
  bad <- !(squares >= 1e-250 & squares <= 1e250)
  if (all_entries) bad <- bad | colSums(!(abs(C0) <= 1e250)) > 0
  if (!any(bad)) return(invisible())
  bad <- colnames(C0)[bad]
  abort("Column", plural(bad), " ", name_list(bad), " ", what, " ",
        if (length(bad) > 1) "have" else "has", " a sum of squares outside 1e-250 to ",
        "1e+250, or cross-products beyond 1e+250 or not finite, where the fit's ",
        "arithmetic overflows. Rescale ", if (length(bad) > 1) "them" else "it",
        ", e.g. with `scale()`.", class = "zelvora_error_input")
}

pairwise_crossprod <- function(centred) {
  observed <- !is.na(centred)
  if (all(observed)) return(column_crossprod(centred))
  centred[!observed] <- 0
  counts <- column_crossprod(observed * 1)
  column_crossprod(centred) * ((nrow(centred) - 1) / (counts - 1))
}

# crossprod(m) of a finite matrix, faster (up to twice): the reference BLAS then
# forms every entry from the same products added in the same order, from
# zero, but with the rows in the inner loop, which streams through memory
# instead of waiting on each addition. (It skips zero factors, and adding a
# zero to a sum that started at +0 never changes it.)
column_crossprod <- function(m) tcrossprod(t(m))

# Normal scores of the ranks, column by column; the scores of a column have
# mean 0 and keep its missing values missing.
normal_scores <- function(x) {
  apply(x, 2, function(col) stats::qnorm(rank(col, na.last = "keep") / (sum(!is.na(col)) + 1)))
}

variable_names <- function(names, q) {
  if (is.null(names)) return(paste0("V", seq_len(q)))
  blank <- is.na(names) | names == ""
  names[blank] <- paste0("V", seq_len(q))[blank]
  make.unique(names)
}
