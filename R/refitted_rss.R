# Residual sums of squares of every variable's least-squares regression on
# its partners in the network, at every penalty value of a path. The fit's
# own residuals come from shrunken coefficients, which inflates them more the
# smaller n is; a criterion on the refitted ones weighs an edge by what it
# explains, not by how much the penalty let it explain.

# A q x L matrix like the path's `rss`, for the networks `parcor` on the
# cross-products `C0` of n observations, with NA where a variable has too
# many partners for a regression with residual degrees of freedom to spare,
# or where the cross-products leave no positive residual.
refitted_rss <- function(parcor, C0, n) {
  vapply(parcor, function(network) network_refitted_rss(C0, network_partners(network), n),
         numeric(ncol(C0)))
}

# The refits of one network, given each variable's partners. Most variables
# of a sparse network have none or one, whose refits are closed-form: they are
# formed for all such variables at once.
network_refitted_rss <- function(C0, partners, n) {
  degree <- lengths(partners)
  rss <- diag(C0)
  single <- which(degree == 1)
  if (length(single) && n > 3) {
    partner <- vapply(partners[single], `[[`, numeric(1), 1)
    coef <- C0[cbind(partner, single)] / C0[cbind(partner, partner)]
    fitted <- C0[cbind(single, single)] - C0[cbind(single, partner)] * coef
    rss[single] <- ifelse(fitted > 0, fitted, NA_real_)
  }
  for (j in which(degree > 1 | (degree == 1 & n <= 3))) {
    rss[j] <- refitted_variable_rss(C0, j, partners[[j]], n)
  }
  rss
}

# The cross-products the fit started from: recomputed from the data as the
# fit formed them, or kept by the fit for covariance input.
fit_cross_products <- function(fit) {
  if (is.null(fit$data)) return(fit$cross_products)
  data_cross_products(fit$data, fit$standardize, fit$nonparanormal, fit$missing)
}

# Each variable's partners in a network, from its edges.
network_partners <- function(parcor) {
  q <- nrow(parcor)
  index <- network_edges(parcor)
  first <- index %% q + 1
  second <- index %/% q + 1
  split(c(second, first), factor(c(first, second), levels = seq_len(q)))
}

# With the centring, n observations leave n - 1 degrees of freedom; at least
# two must remain for the residual, or a near-saturated regression would
# score its own overfit as the best network.
refitted_variable_rss <- function(C0, j, partners, n) {
  if (length(partners) == 0) return(C0[j, j])
  if (length(partners) > n - 3) return(NA_real_)
  coef <- tryCatch(solve(C0[partners, partners, drop = FALSE], C0[partners, j]),
                   error = function(e) NULL)
  if (is.null(coef)) return(NA_real_)
  rss <- C0[j, j] - sum(C0[j, partners] * coef)
  if (rss > 0) rss else NA_real_
}
