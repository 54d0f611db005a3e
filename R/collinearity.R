# Collinear columns, found on the correlation matrix before fitting. Every
# variable is regressed on all the others, so a column that is a linear
# combination of others leaves a residual variance of zero and the inverse
# residual variances blow up; a near-duplicate fits, but its twin soaks up
# its partial correlations with everything else.

# Below this share of its variance left unexplained a column counts as a
# combination of others. The residual sums of squares of the fit are then
# differences of numbers a 1e10 times larger, so their rounding errors pass
# the default tolerance of the convergence test.
collinear_residual_share <- 1e-10

# Pairs correlated beyond this get a warning. The most correlated pairs of
# ordinary data stay below it (0.9934 in USJudgeRatings, 0.9986 among the
# 500 most variable genes of the bladderbatch set).
near_duplicate_correlation <- 0.9999

# With this many observations or fewer, chance alone correlates pairs of
# unrelated columns beyond `near_duplicate_correlation` (with 2, every pair;
# with 3, about 1 in 80; with 4, 1 in 10^4; with 6, 1 in 10^8), so pairs
# are not judged.
chance_duplicates_n <- 5

# `rank_check`: whether a rank below the number of variables means a
# collinearity; not with n <= q, where the correlation matrix is singular by
# construction, nor for a matrix clipped to positive semidefiniteness.
# `profile`: the correlation_profile() of C0, which finds the strongly
# correlated pairs.
check_collinearity <- function(C0, n, what, rank_check, profile = correlation_profile(C0)) {
  near <- named_pairs(profile$near, colnames(C0))
  if (n <= chance_duplicates_n) near <- near[0, , drop = FALSE]
  exact <- near[abs(near$correlation) >= sqrt(1 - collinear_residual_share), , drop = FALSE]
  if (nrow(exact) > 0) {
    abort(pairs_phrase(exact, what), " duplicates up to scale and sign (correlation 1): ",
          "the regression of either column of a pair on the others fits it exactly, ",
          "and the fit breaks down. Drop one column of each pair.", class = "zelvora_error_input")
  }
  if (rank_check) check_rank(correlation_matrix(C0), what)
  if (nrow(near) > 0) {
    warn(pairs_phrase(near, what, with_correlation = TRUE), " near duplicates. Each ",
         "column of such a pair stands in for the other, so their partial ",
         "correlations with every other variable shrink towards zero: the network ",
         "shows the pair linked and little else around them. If they measure the ",
         "same thing, drop one column of each pair or average them.")
  }
  invisible()
}

# A covariance matrix of data has no correlation beyond 1 in absolute value;
# one that has cannot come from data (an edited matrix, a matrix of another
# kind, or a covariance estimated entry by entry), and would otherwise be
# refused as if its columns were duplicates. The profile holds every pair
# correlated beyond `near_duplicate_correlation`, these included.
check_correlation_bounds <- function(profile, names) {
  beyond <- profile$near[abs(profile$near$correlation) > 1 + 1e-8, , drop = FALSE]
  if (nrow(beyond) == 0) return(invisible())
  pairs <- named_pairs(beyond, names)
  abort("The covariance matrix `x` is not a covariance or correlation matrix: ",
        if (nrow(pairs) > 1) paste0("in ", nrow(pairs), " pairs, ") else "",
        "its entries give correlations beyond 1 in absolute value (",
        paste(utils::head(paste0("`", pairs$first, "` and `", pairs$second, "`: ",
                                 format(signif(pairs$correlation, 4))), 3), collapse = "; "),
        if (nrow(pairs) > 3) paste0("; ", nrow(pairs) - 3, " more"), "), which no data ",
        "give. Pass the covariance or correlation matrix of the data, e.g. `cor(data)`.",
        class = "zelvora_error_input")
}

correlation_matrix <- function(C0) {
  scale <- sqrt(diag(C0))
  C0 / outer(scale, scale)
}

# Pairs of column indices with their correlation, most correlated first (to
# 8 digits, so that rounding does not reorder ties), then in column order,
# with the columns by name.
named_pairs <- function(pairs, names) {
  pairs <- pairs[order(-signif(abs(pairs$correlation), 8), pairs$first, pairs$second), ,
                 drop = FALSE]
  data.frame(first = names[pairs$first], second = names[pairs$second],
             correlation = pairs$correlation)
}

# "Columns `a` and `b` of `x` are" or "Columns of `x` are, in 2 pairs (`a`
# and `b` (correlation 0.99995); `c` and `d` (...)),".
pairs_phrase <- function(pairs, what, with_correlation = FALSE, max = 3) {
  shown <- paste0("`", pairs$first, "` and `", pairs$second, "`")
  if (with_correlation) {
    shown <- paste0(shown, " (correlation ", format(signif(pairs$correlation, 5)), ")")
  }
  if (length(shown) == 1) return(paste0("Columns ", shown, " ", what, " are"))
  listed <- paste(utils::head(shown, max), collapse = "; ")
  if (length(shown) > max) listed <- paste0(listed, "; ", length(shown) - max, " more")
  paste0("Columns ", what, " are, in ", length(shown), " pairs (", listed, "),")
}

# A column left with less than `collinear_residual_share` of its variance by
# the columns pivoted before it is a combination of them. The pivoted
# Cholesky factor U of R gives the combinations: with the first `rank`
# pivots in block 1, the coefficients of the dependent columns on them are
# solve(U11, U12). Each group named is a dependent column with the columns
# it is a combination of, in the order of `x`.
check_rank <- function(R, what) {
  U <- suppressWarnings(chol(R, pivot = TRUE, tol = collinear_residual_share))
  rank <- attr(U, "rank")
  if (rank == ncol(R)) return(invisible())
  check_positive_semidefinite(R, what)
  pivot <- attr(U, "pivot")
  basis <- seq_len(rank)
  coefficients <- backsolve(U[basis, basis, drop = FALSE], U[basis, -basis, drop = FALSE])
  groups <- vapply(seq_len(ncol(R) - rank), function(k) {
    b <- coefficients[, k]
    members <- c(pivot[basis][abs(b) > 1e-6 * max(abs(b))], pivot[rank + k])
    name_list(colnames(R)[sort(members)])
  }, character(1))
  if (length(groups) == 1) {
    abort("Columns ", groups, " ", what, " are linearly dependent: one of them ",
          "is a linear combination of the others, so its regression on them fits ",
          "it exactly and the fit breaks down. Drop one of them.", class = "zelvora_error_input")
  }
  abort("Columns ", what, " are linearly dependent in ", length(groups), " groups (",
        paste(utils::head(groups, 3), collapse = "; "),
        if (length(groups) > 3) paste0("; ", length(groups) - 3, " more"), "): in ",
        "each, one column is a linear combination of the others, so its regression ",
        "on them fits it exactly and the fit breaks down. Drop one column of each group.",
        class = "zelvora_error_input")
}

# A matrix whose pivoted Cholesky factor stops early is either singular or
# not positive semidefinite; only the first is a collinearity of columns.
# Cross-products of data are positive semidefinite up to rounding (far above
# -1e-8 on correlation scale); an indefinite covariance matrix passed in is
# named as such.
check_positive_semidefinite <- function(R, what) {
  values <- eigen(R, symmetric = TRUE, only.values = TRUE)$values
  if (min(values) >= -1e-8) return(invisible())
  refuse_indefinite(what, paste0(if (sum(values < -1e-8) > 1) {
    paste(sum(values < -1e-8), "negative eigenvalues, the smallest ")
  } else "a negative eigenvalue, ", format(signif(min(values), 3))))
}

# `eigenvalues`: what the correlation matrix has, in words.
refuse_indefinite <- function(what, eigenvalues) {
  subject <- sub("^of ", "", what)
  abort(toupper(substr(subject, 1, 1)), substring(subject, 2),
        " is not positive semidefinite: its correlation matrix has ", eigenvalues,
        ", which no data give. ",
        "Pass the covariance or correlation matrix of the data, e.g. `cor(data)`; a ",
        "matrix estimated entry by entry (such as `cor(data, use = \"pairwise\")`) is ",
        "better fitted from the data with `missing = \"em\"` or `missing = \"pairwise\"`.",
        class = "zelvora_error_input")
}

