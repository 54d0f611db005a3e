#' @keywords internal
#' @useDynLib Zelvora, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
