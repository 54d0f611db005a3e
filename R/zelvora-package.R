#' @keywords internal
#' @useDynLib Zelvora, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom methods as
#' @importMethodsFrom Matrix coerce
"_PACKAGE"
