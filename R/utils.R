# Small helpers shared across the package: defaults, text for messages, the
# edges of a square matrix.

`%||%` <- function(a, b) if (is.null(a)) b else a

# The plural "s" for a list of more than one.
plural <- function(items) if (length(items) > 1) "s" else ""

# What `x` is, for a message that refuses it.
describe <- function(x) {
  if (is.matrix(x)) return(paste0("a ", typeof(x), " matrix with ", nrow(x), " rows and ", ncol(x), " columns"))
  if (is.data.frame(x)) return("a data frame")
  paste0("an object of class <", paste(class(x), collapse = "/"), ">")
}

# "\"a\", \"b\"": the values an argument may take.
choice_list <- function(choices) paste0("\"", choices, "\"", collapse = ", ")

# "`a`, `b` and 3 more" for messages that name offending columns.
name_list <- function(names, max = 5) {
  shown <- paste0("`", utils::head(names, max), "`", collapse = ", ")
  if (length(names) > max) shown <- paste0(shown, " and ", length(names) - max, " more")
  shown
}

# "`a` (character), `b` (factor)": names with a note each.
described_list <- function(names, notes, max = 5) {
  shown <- paste0("`", names, "` (", notes, ")")
  listed <- paste(utils::head(shown, max), collapse = ", ")
  if (length(names) > max) listed <- paste0(listed, " and ", length(names) - max, " more")
  listed
}

# Four significant digits, each value on its own (a vector shares no digits):
# what print() shows and coef() and friends accept back.
format_lambda <- function(lambda) {
  as.character(signif(lambda, 4))
}

# "3 of 30 penalty values (lambda = a, b, c)", showing at most 8 values.
penalty_list <- function(lambda, at) {
  shown <- utils::head(at, 8)
  paste0(length(at), " of ", length(lambda), " penalty values (lambda = ",
         paste(format_lambda(lambda[shown]), collapse = ", "),
         if (length(at) > length(shown)) ", ..." else "", ")")
}

# Edges of a square matrix (non-zero, or above `threshold` in absolute
# value, off the diagonal) as linear indices into its upper triangle, NA
# entries among them; `unknown`: whether there is any NA off the diagonal.
upper_edges <- function(m, arg, threshold = 0) {
  if (!(is.matrix(m) || methods::is(m, "Matrix")) || nrow(m) != ncol(m)) {
    abort("`", arg, "` must be a square matrix, a fit, a selection or a simulation.",
          class = "zelvora_error_input")
  }
  triplets <- methods::as(methods::as(m, "CsparseMatrix"), "TsparseMatrix")
  value <- if (methods::.hasSlot(triplets, "x")) triplets@x else rep(1, length(triplets@i))
  off <- triplets@i != triplets@j
  keep <- off & (is.na(value) | abs(value) > threshold)
  first <- pmin(triplets@i, triplets@j)[keep]
  second <- pmax(triplets@i, triplets@j)[keep]
  list(index = unique(first + nrow(m) * second), size = nrow(m), unknown = anyNA(value[off]))
}
