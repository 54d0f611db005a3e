# Real data sets of the benchmarks, loaded as a new user would prepare them:
# observations in rows, every column standardised.
#   stock     huge::stockdata, daily log returns of 452 stock prices (n = 1257)
#   ALL       Bioconductor ALL, exprs(ALL): leukaemia expression (n = 128)
#   bladder   bladderbatch, exprs(bladderEset): bladder cancer expression (n = 57)
# Gene expression comes as its `genes` most variable genes (probe sets).

stock_returns <- function() {
  env <- new.env()
  utils::data("stockdata", package = "huge", envir = env)
  prices <- env$stockdata$data
  scale(log(prices[-1, ] / prices[-nrow(prices), ]))
}

expression_set <- function(set) {
  env <- new.env()
  switch(set,
    ALL = {
      utils::data("ALL", package = "ALL", envir = env)
      Biobase::exprs(env$ALL)
    },
    bladder = {
      utils::data("bladderdata", package = "bladderbatch", envir = env)
      Biobase::exprs(env$bladderEset)
    },
    stop("unknown expression set ", set))
}

most_variable_genes <- function(expression, genes) {
  spread <- apply(expression, 1, stats::var)
  keep <- order(spread, decreasing = TRUE)[seq_len(min(genes, nrow(expression)))]
  scale(t(expression[keep, ]))
}

# A named list of data matrices: "stock" as it is, each expression set at
# each number of genes ("ALL q=500", ...).
real_sets <- function(sets, genes) {
  out <- list()
  for (set in sets) {
    if (set == "stock") {
      out[["stock returns"]] <- stock_returns()
      next
    }
    expression <- expression_set(set)
    for (g in genes) out[[sprintf("%s q=%d", set, g)]] <- most_variable_genes(expression, g)
  }
  out
}
