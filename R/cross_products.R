# From the user's input to the cross-product matrix that the path routine
# takes: validation, optional rank transformation, centring and scaling.

# Returns list(C0, n, names, data, profile): `data` is the validated data
# matrix (NULL for covariance input), kept so that subsamples can be
# refitted; `n` the observations the criteria count (observations_used());
# `profile` the correlation_profile() of C0.
prepare_input <- function(x, nobs, standardize, nonparanormal, missing) {
  if (is.null(nobs)) {
    data <- validate_data(x, missing, nonparanormal)
    warn_covariance_like(data)
    n <- observations_used(data, missing)
    warn_few_observations(n)
    warn_sparsely_observed(data, n)
    C0 <- data_cross_products(data, standardize, nonparanormal, missing)
    check_cross_product_range(C0, "of `x`")
    profile <- correlation_profile(C0)
    # Clipped matrices are singular where they were clipped.
    clipped <- nonparanormal == "spearman" || anyNA(data)
    check_collinearity(C0, n, "of `x`", rank_check = n > ncol(data) && !clipped,
                       profile = profile)
    return(list(C0 = C0, n = n, names = colnames(data), data = data, profile = profile))
  }
  if (nonparanormal != "none") {
    abort("`nonparanormal = \"", nonparanormal, "\"` needs the data, not a ",
          "covariance matrix; pass the data as `x` and leave `nobs` unset.",
          class = "zelvora_error_input")
  }
  C0 <- covariance_cross_products(x, nobs, standardize)
  check_cross_product_range(C0, "of the covariance matrix `x`", all_entries = TRUE)
  profile <- correlation_profile(C0)
  check_correlation_bounds(profile, colnames(C0))
  check_collinearity(C0, nobs, "of the covariance matrix `x`", rank_check = nobs > ncol(C0),
                     profile = profile)
  if (nobs <= ncol(C0)) check_lanczos_semidefinite(C0, "of the covariance matrix `x`")
  warn_few_observations(nobs)
  list(C0 = C0, n = as.integer(nobs), names = colnames(C0), data = NULL, profile = profile)
}

# The memory is checked as soon as the size is known: the checks of missing
# values and the cross-products after them make q x q matrices.
validate_data <- function(x, missing, nonparanormal) {
  x <- dense_matrix(x)
  if (is.data.frame(x)) x <- data_frame_matrix(x)
  if (!is.matrix(x) || !(is.numeric(x) || all(is.na(x)))) {
    abort("`x` must be a numeric matrix or a data frame of numeric columns, ",
          "or a covariance matrix together with `nobs`; it is ", describe(x), ".",
          class = "zelvora_error_input")
  }
  check_data_size(x)
  storage.mode(x) <- "double"
  colnames(x) <- variable_names(colnames(x), ncol(x))
  check_memory(ncol(x), nrow(x), preparation = preparation_matrices(anyNA(x), nonparanormal))
  check_finite(x, missing)
  check_variation(x)
  x
}

# Fewer than this many observations of a variable, or of a pair of them
# together, leave fewer than 2 degrees of freedom after the centring: with 2,
# every correlation is 1 or -1, whatever the data.
min_observations <- 3

check_data_size <- function(x) {
  if (ncol(x) < 2) {
    abort("`x` must have at least 2 variables (columns); it has ", ncol(x), ".",
          class = "zelvora_error_input")
  }
  if (nrow(x) < min_observations) {
    abort("`x` must have at least ", min_observations, " observations (rows); it has ",
          nrow(x), ". ",
          if (nrow(x) == 2) "With 2, every correlation is 1 or -1 and every pair looks linked. ",
          "A network needs many more observations than that.", class = "zelvora_error_input")
  }
}

# With few observations the fit runs, but shows little: chance alone
# correlates unrelated variables strongly, and no variable's regression can
# be refitted on more than n - 3 partners.
warn_few_observations <- function(n) {
  if (n > chance_duplicates_n) return(invisible())
  warn("Only ", n, " observations: chance alone correlates unrelated variables ",
       "strongly among so few, so the path shows the strongest correlations but ",
       "cannot tell real links from chance, and the criteria of `zelvora_select()` ",
       "can judge networks of at most ", max(0, n - 3), " partner",
       if (n - 3 != 1) "s", " per variable. Collect more observations if you can.")
}

# A variable observed in far fewer rows than the criteria count has
# correlations much noisier than they allow for, and chance links it to many
# others: observed in 10 of 200 rows, a hub network's variable with one true
# partner got 14 at the extended BIC's choice.
warn_sparsely_observed <- function(x, n) {
  observed <- colSums(!is.na(x))
  few <- observed < n / 2
  if (!any(few)) return(invisible())
  warn("Column", plural(which(few)), " ",
       described_list(colnames(x)[few], paste(observed[few], "observed")), " of `x` ",
       if (sum(few) > 1) "are" else "is", " observed in fewer than half the ", n,
       " rows the criteria count: ", if (sum(few) > 1) "their" else "its",
       " correlations are noisier than the criteria allow for, and chance may link ",
       if (sum(few) > 1) "them" else "it", " to many variables. Drop ",
       if (sum(few) > 1) "them" else "it", ", or read ", if (sum(few) > 1) "their" else "its",
       " edges with care.")
}

# A covariance matrix passed without `nobs` would be fitted as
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

# A column of nothing but NA is read as logical; it counts as numeric here so
# that it is reported as having no observed values.
data_frame_matrix <- function(x) {
  if (nrow(x) == 0) {
    abort("`x` is a data frame with no rows; it needs observations in rows and ",
          "variables in columns.", class = "zelvora_error_input")
  }
  numeric <- vapply(x, function(col) is.numeric(col) || all(is.na(col)), logical(1))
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
  observed <- colSums(!is.na(x))
  check_variables_observed(observed, colnames(x), nrow(x))
  if (any(observed < nrow(x)) && missing == "fail") {
    absent <- observed < nrow(x)
    abort("`x` has missing values (NA or NaN) in column", plural(which(absent)), " ",
          name_list(colnames(x)[absent]), ". Remove or impute them, or set ",
          "`missing = \"em\"` to fit an EM estimate of the covariance (see \"Missing ",
          "values\" in ?zelvora), or `missing = \"pairwise\"` for the faster ",
          "pairwise-complete cross-products.",
          class = "zelvora_error_input")
  }
  if (any(observed < nrow(x))) check_pairs_observed(x)
}

# Every variable needs `min_observations` observed values, whatever
# `missing` says; the counts are named.
check_variables_observed <- function(observed, names, n) {
  empty <- observed == 0
  if (any(empty)) {
    abort("Column", plural(which(empty)), " ", name_list(names[empty]), " of `x` ",
          if (sum(empty) > 1) "have" else "has", " no observed values (all NA). ",
          "Drop ", if (sum(empty) > 1) "them" else "it", ".", class = "zelvora_error_input")
  }
  few <- observed < min_observations
  if (any(few)) {
    abort("Column", plural(which(few)), " ",
          described_list(names[few], paste(observed[few], "observed")), " of `x` ",
          if (sum(few) > 1) "have" else "has", " fewer than ", min_observations,
          " observed values of ", n, "; a correlation needs at least ", min_observations,
          " (with 2, it is 1 or -1 whatever the data). Drop ",
          if (sum(few) > 1) "them" else "it", ".", class = "zelvora_error_input")
  }
}

# Pairs observed together in fewer than `min_observations` rows, named with
# their counts. The counts are formed a block of columns at a time, so that
# no q x q matrix of them is kept.
check_pairs_observed <- function(x) {
  observed <- !is.na(x) * 1
  sparse <- pairs_below(observed, min_observations)
  if (nrow(sparse) == 0) return(invisible())
  pairs <- paste0("`", colnames(x)[sparse$first], "` and `", colnames(x)[sparse$second], "`")
  counts <- if (length(pairs) == 1) {
    paste0(pairs, " of `x` are ", if (sparse$count == 0) "never observed together" else
      paste0("observed together in only ", sparse$count, " row", if (sparse$count != 1) "s"))
  } else {
    paste0("Columns of `x` are, in ", length(pairs), " pairs, observed together in fewer than ",
           min_observations, " rows (", paste(utils::head(paste0(pairs, ": ", sparse$count), 3),
                                              collapse = "; "),
           if (length(pairs) > 3) paste0("; ", length(pairs) - 3, " more"), ")")
  }
  abort(if (length(pairs) == 1) "Columns ", counts, ": a pairwise-complete correlation ",
        "needs at least ", min_observations, ". Drop a column of each such pair, or the ",
        "rows that keep them apart.", class = "zelvora_error_input")
}

pairs_below <- function(observed, limit, block_entries = 2^20) {
  q <- ncol(observed)
  block <- max(1, floor(block_entries / q))
  found <- list()
  for (first in seq(1, q, by = block)) {
    cols <- first:min(q, first + block - 1)
    counts <- crossprod(observed, observed[, cols, drop = FALSE])
    at <- which(counts < limit & row(counts) < cols[col(counts)], arr.ind = TRUE)
    if (nrow(at)) {
      found[[length(found) + 1]] <- data.frame(first = at[, 1], second = cols[at[, 2]],
                                               count = counts[at])
    }
  }
  pairs <- do.call(rbind, c(list(data.frame(first = integer(0), second = integer(0),
                                            count = numeric(0))), found))
  pairs[order(pairs$count, pairs$first, pairs$second), , drop = FALSE]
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
  # A matrix said to come from 2 observations is fitted as given, with the
  # warning of warn_few_observations(): unlike data, it may be anything.
  check_number(nobs, "nobs", lower = 2, upper = .Machine$integer.max, integer = TRUE)
  # Before a matrix of the Matrix package is made dense.
  if (length(dim(x)) == 2 && nrow(x) == ncol(x)) check_memory(ncol(x), nobs, data = FALSE)
  x <- dense_matrix(x)
  if (!is.matrix(x) || !is.numeric(x) || nrow(x) != ncol(x)) {
    abort("With `nobs` given, `x` must be a square numeric covariance or ",
          "correlation matrix; it is ", describe(x), ".", class = "zelvora_error_input")
  }
  # The user's matrix is read, never modified: a change of its attributes
  # would copy it whole (800 MB at q = 10,000).
  names <- variable_names(colnames(x) %||% rownames(x), ncol(x))
  if (ncol(x) < 2) {
    abort("`x` must have at least 2 variables; it has ", ncol(x), ".",
          class = "zelvora_error_input")
  }
  if (!all(is.finite(x))) {
    abort("The covariance matrix `x` has missing or infinite entries in column",
          plural(which(colSums(!is.finite(x)) > 0)), " ",
          name_list(names[colSums(!is.finite(x)) > 0]), ".", class = "zelvora_error_input")
  }
  if (!is_symmetric(x, tol = 1e-10)) {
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
  C0 <- covariance_scaled(x, if (standardize) sqrt(1 / diag(x)), nobs - 1)
  dimnames(C0) <- list(names, names)
  C0
}

# `factor` times stats::cov2cor(x) (with scale = sqrt(1 / diag(x))), or times
# `x` when `scale` is NULL, with the same bits, but holding one q x q matrix
# beside `x` where cov2cor() holds four: the columns are scaled in place, a
# block at a time.
covariance_scaled <- function(x, scale, factor) {
  if (is.null(scale)) return(factor * x)
  C0 <- scale * x
  for (cols in column_blocks(ncol(x))) {
    block <- C0[, cols, drop = FALSE] * rep(scale[cols], each = nrow(x))
    block[cbind(cols, seq_along(cols))] <- 1
    C0[, cols] <- factor * block
  }
  C0
}

# isSymmetric(unname(x), tol = tol) of a square numeric matrix, by the same
# mean relative difference of x and t(x) over the entries where they differ,
# but a block of columns at a time: isSymmetric() holds four copies of x.
is_symmetric <- function(x, tol) {
  difference <- magnitude <- differing <- 0
  for (cols in column_blocks(ncol(x))) {
    block <- x[, cols, drop = FALSE]
    mirrored <- t(x[cols, , drop = FALSE])
    apart <- block != mirrored
    difference <- difference + sum(abs(block - mirrored))
    magnitude <- magnitude + sum(abs(block[apart]))
    differing <- differing + sum(apart)
  }
  if (differing == 0) return(TRUE)
  scale <- magnitude / differing
  difference / (differing * if (scale > tol) scale else 1) <= tol
}

# With no more observations than variables, a covariance matrix of data is
# singular, so the rank check of check_collinearity() cannot tell an
# indefinite matrix from one of data. The Lanczos process can, in O(q^2) per
# step: its smallest Ritz value is never below the smallest eigenvalue, so a
# negative one proves the matrix indefinite, and it nears the smallest
# eigenvalue within a few dozen steps when that stands apart from the rest.
# Rounding moves the Ritz values of a semidefinite matrix by about 1e-16
# times its largest eigenvalue (at most q on correlation scale), far less
# than the -1e-8 of check_positive_semidefinite().
lanczos_steps <- 30

check_lanczos_semidefinite <- function(C0, what) {
  smallest <- smallest_ritz_value(C0, 1 / sqrt(diag(C0)), lanczos_steps)
  if (smallest >= -1e-8) return(invisible())
  refuse_indefinite(what, paste0("a negative eigenvalue, about ", format(signif(smallest, 3)),
                                 " or below"))
}

# The smallest Ritz value of `steps` Lanczos steps on the correlation matrix
# D C0 D (D the diagonal of `scale`), with full reorthogonalisation (q x
# steps numbers), from a fixed start, so that the check is reproducible and
# leaves the random numbers alone. D C0 D is never formed.
smallest_ritz_value <- function(C0, scale, steps) {
  q <- ncol(C0)
  steps <- min(steps, q)
  basis <- matrix(0, q, steps)
  alpha <- beta <- numeric(steps)
  v <- cos(seq_len(q))
  v <- v / sqrt(sum(v^2))
  for (k in seq_len(steps)) {
    basis[, k] <- v
    w <- scale * drop(C0 %*% (scale * v))
    alpha[k] <- sum(w * v)
    used <- basis[, seq_len(k), drop = FALSE]
    w <- w - used %*% crossprod(used, w)
    w <- drop(w - used %*% crossprod(used, w))
    beta[k] <- sqrt(sum(w^2))
    if (k == steps || beta[k] <= 1e-12 * abs(alpha[1])) break
    v <- w / beta[k]
  }
  tridiagonal <- diag(alpha[seq_len(k)], k)
  if (k > 1) tridiagonal[cbind(2:k, 1:(k - 1))] <- tridiagonal[cbind(1:(k - 1), 2:k)] <- beta[1:(k - 1)]
  min(eigen(tridiagonal, symmetric = TRUE, only.values = TRUE)$values)
}

# Cross-products of the centred (and by default scaled) columns, summed over
# the rows; with missing values, over the pairwise-complete rows or from the
# EM estimate of the covariance (`missing`), rescaled to the degrees of
# freedom of the observations the criteria count. Rank-based correlations are
# on correlation scale.
data_cross_products <- function(x, standardize, nonparanormal, missing = "fail") {
  n <- observations_used(x, missing)
  if (nonparanormal == "scores") x <- normal_scores(x)
  if (nonparanormal == "spearman") x <- apply(x, 2, rank, na.last = "keep")
  scaled <- standardize || nonparanormal != "none"
  centred <- sweep(x, 2, colMeans(x, na.rm = TRUE))
  if (scaled) centred <- sweep(centred, 2, apply(centred, 2, stats::sd, na.rm = TRUE), "/")
  em <- anyNA(x) && missing == "em"
  C0 <- if (em) em_cross_products(centred, n, scaled) else pairwise_crossprod(centred, n)
  if (nonparanormal == "spearman") {
    # Spearman's rho r estimates (6 / pi) asin(R / 2) for a Gaussian copula.
    C0 <- (n - 1) * (2 * sin(pi / 6 * C0 / (n - 1)))
    diag(C0) <- n - 1
  }
  # Both the sine transform and pairwise-complete sums can leave the matrix
  # indefinite, and the fit then diverges at small penalties. The EM estimate
  # is positive definite by its ridge.
  if (anyNA(x) && !em) {
    C0 <- eigenvalues_floored(C0, pairwise_eigenvalue_floor)
  } else if (nonparanormal == "spearman") {
    C0 <- eigenvalues_floored(C0, 0)
  }
  dimnames(C0) <- list(colnames(x), colnames(x))
  C0
}

# The observations the fit and its criteria count: every row of complete
# data. With pairwise-complete cross-products, the mean over the pairs of
# variables of the rows where both are observed, the observations behind a
# typical entry of the matrix. (Each row with r observed values completes
# r (r - 1) / 2 pairs, so no q x q matrix of counts is needed.) Counting every
# row instead, the extended BIC chose over 1000 edges for the 47 of a hub
# network of 50 variables at 30 % of values missing (n = 200), and counting
# each variable's observed values lost F1 against these counts
# (bench/results/missing-data-2027-01-04.md). With the EM estimate, which
# draws on every observed value of a row and on the network's model of the
# values missing, the geometric mean of the rows and of the variables'
# observed values (on average): counting the observed values alone, the
# networks of its steps were too sparse a model, and the final choice too
# (0.67 of the true edges at 30 % missing and n = 200, against 0.82;
# bench/results/missing-data-2027-01-04.md).
observations_used <- function(x, missing) {
  if (!anyNA(x)) return(nrow(x))
  if (missing == "em") return(as.integer(round(sqrt(nrow(x) * mean(colSums(!is.na(x)))))))
  q <- ncol(x)
  r <- rowSums(!is.na(x))
  as.integer(round(sum(r * (r - 1) / 2) / choose(q, 2)))
}

# Pairwise-complete correlation matrices are indefinite as soon as a few per
# cent of values are missing. Clipped at 0, they are singular: regressions at
# small penalties fit their variables exactly and the criteria take the
# densest network. Raised to 1e-2 on correlation scale (and rescaled to a
# unit diagonal), every variable keeps about 1 % of its variance unexplained
# by the others at the least; see bench/results/missing-data-2027-01-04.md
# for the selections at 10 to 30 % of values missing.
pairwise_eigenvalue_floor <- 1e-2

# The matrix with the eigenvalues of its correlation matrix raised to at
# least `floor`, keeping its diagonal; unchanged when none is below it.
eigenvalues_floored <- function(C0, floor) {
  scale <- sqrt(diag(C0))
  R <- C0 / outer(scale, scale)
  e <- eigen(R, symmetric = TRUE)
  if (min(e$values) >= floor) return(C0)
  R <- stats::cov2cor(e$vectors %*% (pmax(e$values, floor) * t(e$vectors)))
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

# Each entry over the rows where both columns are observed, as a covariance
# of those rows times the `n - 1` degrees of freedom of the whole.
pairwise_crossprod <- function(centred, n) {
  observed <- !is.na(centred)
  if (all(observed)) return(column_crossprod(centred))
  centred[!observed] <- 0
  C0 <- column_crossprod(observed * 1) - 1
  # The data were checked for such pairs; a subsample of them may still have some.
  if (any(C0 < 1)) {
    abort("A subsample of `x` has pairs of columns with fewer than 2 observations ",
          "in common, whose correlation cannot be formed. With missing values, ",
          "refit on larger subsamples (`subsample_size`).", class = "zelvora_error_input")
  }
  C0[] <- column_crossprod(centred) * ((n - 1) / C0)
  C0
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
