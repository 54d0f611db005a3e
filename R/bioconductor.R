# Expression data the Bioconductor way round: an ExpressionSet or a
# SummarizedExperiment holds genes in rows and samples in columns, and
# zelvora() fits variables in columns, so its assay is transposed here.
# A plain matrix is never turned round: it only gets a warning when its
# names say that it is genes x samples.

# The data of `x` as samples x variables: the assay of a Bioconductor
# object transposed, anything else as it is (with a warning when its names
# say it is the other way round).
bioconductor_data <- function(x, nobs, assay, feature_names) {
  source <- bioconductor_kind(x)
  if (is.null(source)) {
    refuse_bioconductor_args(assay, feature_names)
    if (is.null(nobs)) warn_bioconductor_orientation(x)
    return(x)
  }
  if (!is.null(nobs)) {
    abort("`nobs` is for a covariance matrix `x`; a", if (source == "ExpressionSet") "n",
          " ", source, " holds the data themselves. Leave `nobs` unset.",
          class = "zelvora_error_input")
  }
  if (!is.null(assay) && source == "ExpressionSet") {
    abort("`assay` chooses an assay of a SummarizedExperiment; an ExpressionSet ",
          "has one, `exprs(x)`. Leave `assay` unset.",
          class = "zelvora_error_input")
  }
  values <- if (source == "ExpressionSet") Biobase::exprs(x) else se_assay(x, assay)
  values <- as.matrix(values)
  rownames(values) <- feature_labels(x, source, rownames(values), feature_names)
  t(values)
}

bioconductor_kind <- function(x) {
  if (!isS4(x)) return(NULL)
  kind <- c("ExpressionSet", "SummarizedExperiment")[
    c(methods::is(x, "ExpressionSet"), methods::is(x, "SummarizedExperiment"))]
  if (length(kind) == 0) return(NULL)
  needed <- c(ExpressionSet = "Biobase", SummarizedExperiment = "SummarizedExperiment")[[kind]]
  if (!requireNamespace(needed, quietly = TRUE)) {
    abort("`x` is a", if (kind == "ExpressionSet") "n", " ", kind, ", which needs the ",
          needed, " package: install it with BiocManager::install(\"", needed, "\").",
          class = "zelvora_error_input")
  }
  kind
}

refuse_bioconductor_args <- function(assay, feature_names) {
  given <- c("assay", "feature_names")[c(!is.null(assay), !is.null(feature_names))]
  if (length(given)) {
    abort(name_list(given), " ", if (length(given) > 1) "apply" else "applies",
          " only when `x` is an ExpressionSet or a SummarizedExperiment.",
          class = "zelvora_error_input")
  }
}

se_assay <- function(x, assay) {
  available <- SummarizedExperiment::assayNames(x)
  count <- length(SummarizedExperiment::assays(x))
  if (is.null(assay)) assay <- 1L
  named <- is.character(assay) && length(assay) == 1 && assay %in% available
  placed <- is.numeric(assay) && length(assay) == 1 && assay %in% seq_len(count)
  if (!named && !placed) {
    abort("`assay` must name one of the assays of `x` (",
          if (length(available)) name_list(available) else "they have no names",
          ") or give its position, from 1 to ", count, ".",
          class = "zelvora_error_input")
  }
  SummarizedExperiment::assay(x, assay, withDimnames = TRUE)
}

# The gene names, or a column of the feature annotation the user names;
# probes without an entry there keep their own name, and repeated entries
# (several probes of one gene) are told apart by a suffix.
feature_labels <- function(x, source, probes, feature_names) {
  if (is.null(feature_names)) return(probes)
  annotation <- if (source == "ExpressionSet") Biobase::fData(x) else SummarizedExperiment::rowData(x)
  columns <- colnames(annotation)
  if (!is.character(feature_names) || length(feature_names) != 1 || !feature_names %in% columns) {
    abort("`feature_names` must name a column of the feature annotation of `x` (",
          if (length(columns)) name_list(columns) else "it has none", ").",
          class = "zelvora_error_input")
  }
  labels <- as.character(annotation[[feature_names]])
  missing <- is.na(labels) | labels == ""
  labels[missing] <- probes[missing] %||% paste0("V", which(missing))
  make.unique(labels, sep = ".")
}

# Names that mark a row as a gene or probe, and a column as a sample:
# Affymetrix, Ensembl, Illumina, RefSeq and Agilent identifiers; GEO and
# SRA accessions, TCGA barcodes and CEL files.
gene_id_pattern <- paste0(
  "^(AFFX-.+|[0-9]+(_[a-z])?_([a-z]_)?at|ENS[A-Z]*[GTP][0-9]{6,}(\\.[0-9]+)?|",
  "ILMN_[0-9]+|[NX][MR]_[0-9]+(\\.[0-9]+)?|A_[0-9]+_P[0-9]+)$")
sample_id_pattern <- "^(GSM[0-9]+|[SE]RR[0-9]+|TCGA-.+)|\\.CEL(\\.gz)?$"

# Warns when the names of a plain matrix or data frame say that it holds
# genes in rows and samples in columns; the data are fitted as given.
warn_bioconductor_orientation <- function(x) {
  if (!is.matrix(x) && !is.data.frame(x)) return(invisible())
  rows <- rownames(x)
  columns <- colnames(x)
  genes_in_rows <- mostly(rows, gene_id_pattern) && !mostly(columns, gene_id_pattern)
  samples_in_columns <- mostly(columns, sample_id_pattern, ignore.case = TRUE) &&
    !mostly(rows, sample_id_pattern, ignore.case = TRUE)
  if (!genes_in_rows && !samples_in_columns) return(invisible())
  shown <- if (genes_in_rows) rows else columns
  warn("`x` looks like genes x samples: its ", if (genes_in_rows) "row" else "column",
       " names (", name_list(utils::head(shown, 2), max = 2), ", ...) look like ",
       if (genes_in_rows) "gene or probe" else "sample", " identifiers. `zelvora()` takes ",
       "samples in rows and variables in columns, so this fits a network of the ",
       ncol(x), " columns from ", nrow(x), " observations. For genes x samples data, ",
       "pass `t(x)`.")
}

mostly <- function(names, pattern, ...) {
  length(names) > 0 && mean(grepl(pattern, names, ...)) >= 0.5
}
