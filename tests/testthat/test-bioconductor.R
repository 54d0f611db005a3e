# Expression data the Bioconductor way round (R/bioconductor.R): objects
# whose assay holds genes x samples, and plain matrices whose names say they
# are that way round.

# Eight probes of six genes measured on 60 samples, as genes x samples, with
# a feature annotation in which two probes share a gene and one has none.
probe_data <- function() {
  sim <- zelvora_simulate(60, 8, graph = "band", seed = 3)
  x <- sim$x
  colnames(x) <- c("1000_at", "1001_at", "1002_f_at", "1003_s_at", "1004_at", "1005_at",
                   "1006_at", "1007_s_at")
  rownames(x) <- sprintf("GSM%d", 100 + seq_len(nrow(x)))
  list(x = x, genes = t(x),
       annotation = data.frame(symbol = c("TP53", "MYC", "MYC", NA, "CD19", "CD79A", "", "PAX5"),
                               row.names = colnames(x)))
}

# What a fit estimated, without the names of the variables.
fitted_numbers <- function(fit) {
  list(lambda = fit$lambda, edges = fit$edges, rss = unname(fit$rss),
       parcor = lapply(fit$parcor, function(p) unname(as.matrix(p))))
}

test_that("an ExpressionSet and a SummarizedExperiment are fitted as their transposed assay", {
  skip_if_not_installed("Biobase")
  skip_if_not_installed("SummarizedExperiment")
  d <- probe_data()
  reference <- zelvora(d$x, nlambda = 6)
  eset <- Biobase::ExpressionSet(d$genes,
                                 featureData = Biobase::AnnotatedDataFrame(d$annotation))
  expect_identical(fitted_numbers(zelvora(eset, nlambda = 6)), fitted_numbers(reference))

  # A second assay on another scale, chosen by name or by position.
  se <- SummarizedExperiment::SummarizedExperiment(
    assays = list(raw = 2^d$genes, log2 = d$genes), rowData = d$annotation)
  for (assay in list("log2", 2)) {
    expect_identical(fitted_numbers(zelvora(se, nlambda = 6, assay = assay)),
                     fitted_numbers(reference))
  }
  first <- zelvora(se, nlambda = 6)
  expect_identical(first$names, colnames(d$x))
  expect_identical(fitted_numbers(first), fitted_numbers(zelvora(2^d$x, nlambda = 6)))
})

test_that("variables take their names from the feature annotation on request", {
  skip_if_not_installed("Biobase")
  skip_if_not_installed("SummarizedExperiment")
  d <- probe_data()
  named <- c("TP53", "MYC", "MYC.1", "1003_s_at", "CD19", "CD79A", "1006_at", "PAX5")
  eset <- Biobase::ExpressionSet(d$genes,
                                 featureData = Biobase::AnnotatedDataFrame(d$annotation))
  se <- SummarizedExperiment::SummarizedExperiment(list(d$genes), rowData = d$annotation)
  for (object in list(eset, se)) {
    fit <- zelvora(object, nlambda = 6, feature_names = "symbol")
    expect_identical(fit$names, named)
    expect_identical(rownames(coef(fit, lambda = fit$lambda[4])), named)
  }
})

test_that("wrong arguments for a Bioconductor object stop with a message naming them", {
  skip_if_not_installed("Biobase")
  skip_if_not_installed("SummarizedExperiment")
  d <- probe_data()
  eset <- Biobase::ExpressionSet(d$genes)
  se <- SummarizedExperiment::SummarizedExperiment(list(counts = d$genes))
  expect_snapshot(error = TRUE, {
    zelvora(eset, assay = "counts")
    zelvora(eset, nobs = 60)
    zelvora(eset, feature_names = "symbol")
    zelvora(se, assay = "log2")
    zelvora(se, assay = 2)
    zelvora(d$x, assay = 1, feature_names = "symbol")
  })
  expect_bad_values_refused(zelvora, base = list(x = se, nlambda = 4, assay = NULL,
                                                 feature_names = NULL),
                            valid = list(assay = "NULL", feature_names = "NULL"))
})

test_that("a plain matrix whose names say genes x samples is fitted as given, with a warning", {
  d <- probe_data()
  reference <- zelvora(d$x, nlambda = 6)
  unnamed_samples <- d$genes
  colnames(unnamed_samples) <- NULL
  unnamed_probes <- d$genes
  rownames(unnamed_probes) <- paste0("p", seq_len(nrow(d$genes)))
  expect_snapshot({
    fit <- zelvora(d$genes, nlambda = 6)
    fit_probes <- zelvora(unnamed_samples, nlambda = 6)
    fit_samples <- zelvora(unnamed_probes, nlambda = 6)
  })
  # The guess changes nothing: the columns (samples) are the variables.
  expect_identical(fit$names, colnames(d$genes))
  expect_identical(fitted_numbers(fit), fitted_numbers(zelvora(unname(d$genes), nlambda = 6)))
  # The right way round, and data whose names are not identifiers, fit quietly.
  expect_no_warning(zelvora(d$x, nlambda = 6))
  expect_no_warning(zelvora(swiss, nlambda = 6))
  expect_no_warning(zelvora(cor(d$x), nobs = 60, nlambda = 6))
})
