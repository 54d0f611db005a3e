# Variants of the EM estimate behind `missing = "em"`, on the draws at
# n = 200 of bench/missing_data.R (hub, scale-free and random networks,
# q = 50, 150 and 300, 10, 20 and 30 % of values missing completely at
# random): each arm's estimate S is fitted by `zelvora(S, nobs = )` with the
# default selection, against the complete data of the same draw, beside the
# best F1 anywhere on the arm's whole path. Two arms are diagnostics, not
# estimators: they fill the values from the true network or the true
# precision matrix.
#
#   Rscript bench/missing_em_arms.R
#
# BENCH_SEEDS (default 1:2), BENCH_WORKERS (default 4, at most 4), BENCH_OUT
# (default bench/results/missing-data-DATE-em-arms.md).
suppressMessages(library(Zelvora))
Z <- asNamespace("Zelvora")
source("bench/settings.R")
seeds <- eval(parse(text = Sys.getenv("BENCH_SEEDS", "1:2")))
workers <- min(4L, as.integer(Sys.getenv("BENCH_WORKERS", "4")))
date <- format(Sys.time(), "%Y-%m-%d", tz = "UTC")
out <- Sys.getenv("BENCH_OUT", file.path("bench/results", sprintf("missing-data-%s-em-arms.md", date)))
start_load <- load_average()
n_rows <- 200
cases <- expand.grid(seed = seeds, missing = c(0.1, 0.2, 0.3),
                     graph = c("hub", "scale-free", "random"), q = c(50, 150, 300),
                     stringsAsFactors = FALSE)

# The default choice's F1 and edges, and the best F1 on the whole path.
scores_of <- function(S, n, sim) {
  selection <- suppressWarnings(zelvora_select(zelvora(S, nobs = n)))
  whole <- suppressWarnings(zelvora(S, nobs = n, whole_path = TRUE))
  chosen <- zelvora_score(selection, sim)
  c(f1 = chosen$f1, edges = chosen$edges,
    best = max(zelvora_score(whole, sim)$f1, na.rm = TRUE))
}

selected_network <- function(S, n) suppressWarnings(zelvora_select(zelvora(S, nobs = n))$network)
network_fill <- function(state, network, ridge = Z$em_ridge) {
  Z$em_step(state, Z$network_precision(state$S, Z$network_partners(network)), ridge)
}
# `steps` network steps, each from the network `model(S)` names.
network_steps <- function(state, model, steps = 3, ridge = Z$em_ridge) {
  for (s in seq_len(steps)) state <- network_fill(state, model(state$S), ridge)
  state
}
# The selected network with the edges of the value `lower` steps down the grid.
with_lower <- function(n, lower) function(S) {
  fit <- suppressWarnings(zelvora(S, nobs = n))
  selection <- suppressWarnings(zelvora_select(fit))
  k <- min(match(selection$lambda, fit$lambda) + lower, length(fit$lambda))
  Matrix::Matrix((abs(selection$network) + abs(fit$parcor[[k]]) != 0) * 1, sparse = TRUE)
}
pairwise_start <- function(centred, n) {
  state <- Z$em_state(centred)
  C0 <- Z$pairwise_crossprod(centred, n)
  state$S <- Z$eigenvalues_floored(C0, Z$pairwise_eigenvalue_floor) / (n - 1)
  state
}
# The E-step without the conditional covariance of the values filled in.
step_without_spread <- Z$em_step
body(step_without_spread) <- str2lang(sub("spread[m, m] + conditional", "spread[m, m]",
                                          paste(deparse(body(Z$em_step)), collapse = "\n"),
                                          fixed = TRUE))

# The extended BIC's choice among `networks`, each variable's regression
# refitted on the cross-products `C0s[[k]]` of network k.
ebic_choice <- function(networks, C0s, n, lambda) {
  partners <- lapply(networks, Z$network_partners)
  path <- list(n = n, names = colnames(C0s[[1]]) %||% paste0("V", seq_len(ncol(C0s[[1]]))),
               refitted_rss = sapply(seq_along(networks), function(k) {
                 Z$network_refitted_rss(C0s[[k]], partners[[k]], n)
               }),
               degree = sapply(partners, lengths), broken = rep(FALSE, length(networks)),
               lambda = lambda, edges = sapply(networks, function(N) length(Z$network_edges(N))))
  which.min(Z$information_curve(path, "ebic")$curve$score)
}
`%||%` <- function(a, b) if (is.null(a)) b else a

# Penalised EM proper: at every value of the default grid on the
# unstructured estimate, 3 network steps from the network fitted at that
# value, from the unstructured estimate (or, `warm`, from the previous
# value's); the path is each value's network on its own estimate, chosen by
# the extended BIC on each value's own estimate (`f1`) or on the package's
# (`f1_common`).
per_value_em <- function(start, n, sim, common, warm) {
  grid <- suppressWarnings(zelvora(start$S, nobs = n))$lambda
  fit_at <- function(S, l) suppressWarnings(zelvora(S, nobs = n, lambda = l))$parcor[[1]]
  state <- start
  ends <- lapply(grid, function(l) {
    if (!warm) state <- start
    state <- network_steps(state, function(S) fit_at(S, l))
    state <<- state
    list(network = fit_at(state$S, l), S = state$S)
  })
  networks <- lapply(ends, `[[`, "network")
  f1 <- vapply(networks, function(N) zelvora_score(as.matrix(N), sim$graph)$f1, numeric(1))
  edges <- vapply(networks, function(N) length(Z$network_edges(N)), numeric(1))
  own <- ebic_choice(networks, lapply(ends, function(e) (n - 1) * cov2cor(e$S)), n, grid)
  shared <- ebic_choice(networks, rep(list((n - 1) * cov2cor(common)), length(grid)), n, grid)
  c(f1 = f1[own], edges = edges[own], best = max(f1, na.rm = TRUE), f1_common = f1[shared])
}

arms <- list(
  "package: 4 unstructured steps, 3 network steps" = function(d) scores_of(d$package, d$n, d$sim),
  "network steps with ridge 0" = function(d) {
    scores_of(network_steps(d$start, d$selected, ridge = 0)$S, d$n, d$sim)
  },
  "network steps with ridge 0.03" = function(d) {
    scores_of(network_steps(d$start, d$selected, ridge = 0.03)$S, d$n, d$sim)
  },
  "network steps without the conditional covariance" = function(d) {
    state <- d$start
    for (s in 1:3) {
      K <- Z$network_precision(state$S, Z$network_partners(d$selected(state$S)))
      state <- step_without_spread(state, K, Z$em_ridge)
    }
    scores_of(state$S, d$n, d$sim)
  },
  "from the pairwise matrix (floored), 3 network steps" = function(d) {
    scores_of(network_steps(pairwise_start(d$centred, d$n), d$selected)$S, d$n, d$sim)
  },
  "1 unstructured step, 5 network steps" = function(d) {
    first <- Z$unstructured_em(Z$em_state(d$centred), 1, Z$em_ridge)
    scores_of(network_steps(first, d$selected, steps = 5)$S, d$n, d$sim)
  },
  "models: selected network and the next value's edges" = function(d) {
    scores_of(network_steps(d$start, with_lower(d$n, 1))$S, d$n, d$sim)
  },
  "models: selected network and the edges two values down" = function(d) {
    scores_of(network_steps(d$start, with_lower(d$n, 2))$S, d$n, d$sim)
  },
  "mean of the package's and the unstructured estimates" = function(d) {
    scores_of((d$package + d$start$S) / 2, d$n, d$sim)
  },
  "steps from the mean of the network's and the dense precision" = function(d) {
    state <- d$start
    for (s in 1:3) {
      K <- Z$network_precision(state$S, Z$network_partners(d$selected(state$S)))
      state <- Z$em_step(state, (K + chol2inv(chol(state$S))) / 2, Z$em_ridge)
    }
    scores_of(state$S, d$n, d$sim)
  },
  "per-value EM, each from the unstructured estimate" = function(d) {
    per_value_em(d$start, d$n, d$sim, d$package, warm = FALSE)
  },
  "per-value EM, warm down the grid" = function(d) {
    per_value_em(d$start, d$n, d$sim, d$package, warm = TRUE)
  },
  "diagnostic: 5 network steps on the true network" = function(d) {
    scores_of(network_steps(d$start, function(S) d$sim$graph, steps = 5)$S, d$n, d$sim)
  },
  "diagnostic: 3 steps from the true precision" = function(d) {
    state <- d$start
    K <- solve(cov2cor(d$sim$covariance))
    for (s in 1:3) state <- Z$em_step(state, K, 0)
    scores_of(state$S, d$n, d$sim)
  }
)

one_case <- function(seed, missing, graph, q) {
  sim <- zelvora_simulate(n_rows, q, graph, seed = seed)
  complete <- scores_of(cov(sim$x), n_rows, sim)
  set.seed(seed + 1000)
  holes <- sim$x
  holes[sample(length(holes), round(missing * length(holes)))] <- NA
  centred <- sweep(holes, 2, colMeans(holes, na.rm = TRUE))
  centred <- sweep(centred, 2, apply(centred, 2, stats::sd, na.rm = TRUE), "/")
  n <- Z$observations_used(holes, "em")
  d <- list(sim = sim, centred = centred, n = n,
            start = Z$unstructured_em(Z$em_state(centred), Z$em_iterations, Z$em_ridge),
            package = Z$network_em_covariance(centred, n),
            selected = function(S) selected_network(S, n))
  rows <- lapply(names(arms), function(a) {
    seconds <- system.time(got <- arms[[a]](d))[["elapsed"]]
    data.frame(arm = a, seed = seed, missing = missing, graph = graph, q = q,
               true_edges = sum(sim$graph != 0) / 2, loss = complete[["f1"]] - got[["f1"]],
               best_loss = complete[["best"]] - got[["best"]],
               common_loss = if ("f1_common" %in% names(got)) complete[["f1"]] - got[["f1_common"]] else NA,
               edges_against_true = got[["edges"]] / (sum(sim$graph != 0) / 2), seconds = seconds)
  })
  do.call(rbind, rows)
}

# Forked workers see the arms' helpers as they are.
rows <- parallel::mclapply(seq_len(nrow(cases)), function(i) do.call(one_case, cases[i, ]),
                           mc.cores = workers, mc.preschedule = FALSE)
failed <- vapply(rows, inherits, logical(1), "try-error")
if (any(failed)) stop(rows[[which(failed)[1]]])
rows <- do.call(rbind, rows)
rows$arm <- factor(rows$arm, levels = names(arms))

# Mean per arm and share missing, and the mean change of F1 against the
# package's choice on the same draws with its standard error.
package_f1_loss <- rows$loss[rows$arm == levels(rows$arm)[1]]
key <- with(rows, paste(seed, missing, graph, q))
base_loss <- setNames(package_f1_loss, key[rows$arm == levels(rows$arm)[1]])
rows$gain <- base_loss[key] - rows$loss
means <- aggregate(cbind(loss, best_loss, edges_against_true, seconds) ~ arm + missing,
                   data = rows, FUN = mean)
gains <- aggregate(gain ~ arm + missing, data = rows,
                   FUN = function(g) c(mean = mean(g), se = stats::sd(g) / sqrt(length(g))))
summary_table <- cbind(means, gain_on_package = gains$gain[, "mean"],
                       gain_se = gains$gain[, "se"])
summary_table <- summary_table[order(summary_table$missing, summary_table$arm), ]
common <- aggregate(common_loss ~ arm + missing, data = rows[!is.na(rows$common_loss), ], FUN = mean)
by_size <- aggregate(cbind(loss, best_loss) ~ arm + q + missing,
                     data = rows[rows$missing == 0.3, ], FUN = mean)
by_size <- by_size[order(by_size$arm, by_size$q), ]

commit <- system("git rev-parse --short HEAD", intern = TRUE)
end_load <- load_average()
table_of <- function(d) knitr::kable(d, digits = 3, row.names = FALSE)
writeLines(c(
  sprintf("# Variants of the EM estimate at n = 200 (%s)", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  "",
  sprintf("`%s`, commit %s, %d workers, load average %s at the start, %s at the end.",
          bench_command("bench/missing_em_arms.R"), commit, workers, start_load, end_load),
  "",
  paste("`loss`: F1 of the complete data's default choice minus that of the arm's;",
        "`best_loss`: the same for the best F1 anywhere on the whole path;",
        "`edges_against_true`: the chosen edges over the true ones; `seconds`: the arm's",
        "estimate and its two fits (the package's estimate, which other arms start from, is",
        "made before the timings, so its row holds the fits only); `gain_on_package`: the package's loss minus the arm's on",
        "the same draws (positive is better), with its standard error over the draws."),
  "", "## Mean per arm", "", table_of(summary_table), "",
  "## Per-value EM chosen on the package's estimate", "", table_of(common), "",
  "## At 30 % missing, by q", "", table_of(by_size)), out)
cat(readLines(out), sep = "\n")
