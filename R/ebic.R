# The extended BIC's cost per partner. An edge between independent variables
# gains about its squared z-score in each of its two refitted regressions, so
# it enters when that exceeds the cost: with cost t, about
# m = P * Pr(chi^2_1 > t) of the P = q (q - 1) / 2 pairs of pure noise would
# pass, a Poisson count.

# The curve of "ebic" or "bic" over the penalty values of a fit, with the
# cost per partner it used: list(curve, cost, strict), `strict` being the
# extended BIC's curve at its strictest chance level, which both costs
# depend on.
information_curve <- function(fit, criterion) {
  strict <- strict_curve(fit)
  found <- if (all(is.na(strict$score))) NA_integer_ else strict$edges[which.min(strict$score)]
  if (criterion == "ebic") {
    cost <- ebic_partner_cost(fit$n, length(fit$names), found)
    return(list(curve = bic_curve(fit, fit$refitted_rss, cost), cost = cost, strict = strict))
  }
  cost <- bic_partner_cost(fit$n, length(fit$names), found)
  list(curve = bic_curve(fit, fit$rss, cost), cost = cost, strict = strict)
}

# The BIC of the variables' regressions, each partner of a variable costing
# `cost`, from residual sums of squares `rss` (q x L, as `fit$rss`).
bic_curve <- function(fit, rss, cost) {
  score <- colSums(fit$n * log(rss) + cost * fit$degree)
  score[fit$broken] <- NA  # a zero residual variance would score -Inf
  data.frame(lambda = fit$lambda, edges = fit$edges, score = score)
}

# The extended BIC at its strictest chance level, on the refitted residuals.
strict_curve <- function(fit) {
  bic_curve(fit, fit$refitted_rss, strict_cost(fit$n, length(fit$names)))
}

strict_cost <- function(n, q) max(ebic_gamma_cost(n, q), strict_chance_cost(q))

# What a partner costs: log(n) + 2 gamma log(q) with gamma = 0.25, but never
# less than the chance level of pure noise, set by how many edges the data
# show at the strictest level (`found`: the edges of the network chosen
# there). The strictest level lets chance (mean plus 4 standard deviations)
# pass 1% of the pairs. If the network chosen there holds no more edges than
# that, the data may be noise and that level stays. If it holds more, chance
# alone cannot explain them, and the level is lowered until chance could
# pass as many edges as were found. Without that step, at q = n = 100 the
# strict level (7.6 against 6.9) chose 0.59 times the true edges of
# simulated graphs, and a fixed weaker cost let pure noise keep up to 3.5%
# of its pairs; with it the choice on noise is unchanged.
ebic_partner_cost <- function(n, q, found) {
  if (is.na(found)) return(NA_real_)  # no penalty value can be refitted
  max(ebic_gamma_cost(n, q), chance_cost(q, max(noise_allowance(q), found)))
}

# What a partner costs in BIC: log(n), except on data that show no edge at
# the extended BIC's strictest level, where BIC takes that level too. With
# few variables log(n) lets pure noise through: one chance edge of the 45
# pairs of 10 independent variables at n = 200 is 2% of the pairs.
bic_partner_cost <- function(n, q, found) {
  if (isTRUE(found == 0)) return(max(log(n), strict_chance_cost(q)))
  log(n)
}

ebic_gamma_cost <- function(n, q) log(n) + 0.5 * log(q)

# Chance edges allowed on data that may be pure noise: 1% of the pairs.
noise_allowance <- function(q) choose(q, 2) / 100

strict_chance_cost <- function(q) chance_cost(q, noise_allowance(q))

# Which term set a selection's cost per partner, in words.
cost_basis <- function(x) {
  q <- length(x$fit$names)
  if (x$partner_cost == log(x$fit$n)) return("log(n)")
  if (x$partner_cost == ebic_gamma_cost(x$fit$n, q)) return("log(n) + 0.5 log(q)")
  if (x$partner_cost == strict_chance_cost(q)) return("chance level of 1% of the pairs")
  "chance level lowered by the edges found beyond chance"
}

# The smallest cost t at which the pairs of pure noise expected to pass, m,
# plus 4 standard deviations of that count stay within `allowed` edges
# (m + 4 sqrt(m) = allowed). For 1% of the pairs it is 13.3 at q = 10, 7.6 at
# q = 100 and 7.0 at q = 300: a margin of 3 standard deviations still let
# 1.2% of the pairs of pure noise through on one draw, because the path
# offers the largest chance correlations first.
chance_cost <- function(q, allowed) {
  pairs <- choose(q, 2)
  root <- (-4 + sqrt(16 + 4 * allowed)) / 2
  stats::qchisq(root^2 / pairs, 1, lower.tail = FALSE)
}
