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
