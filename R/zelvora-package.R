#' @keywords internal
#' @useDynLib Zelvora, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom methods as new
#' @importClassesFrom Matrix dsCMatrix
#' @importMethodsFrom Matrix coerce
"_PACKAGE"
