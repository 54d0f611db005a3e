# Errors and warnings raised for the user carry no internal call: the message
# names the argument and says what to do. They are conditions of class
# `zelvora_error` (or `zelvora_warning`), with a subclass where a caller may
# want to catch one kind: `zelvora_error_input` (bad arguments or data),
# `zelvora_error_object` (an object that is not what it claims to be),
# `zelvora_error_memory` (a fit refused for its memory).
abort <- function(..., class = NULL) {
  stop(zelvora_condition(paste0(...), c(class, "zelvora_error", "error")))
}

warn <- function(..., class = NULL) {
  warning(zelvora_condition(paste0(...), c(class, "zelvora_warning", "warning")))
}

# A message for a choice made for the user, e.g. the test the edge table
# turned to; suppressMessages() silences it.
inform <- function(..., class = NULL) {
  message(zelvora_condition(paste0(..., "\n"), c(class, "zelvora_message", "message")))
}

zelvora_condition <- function(message, class) {
  structure(class = c(class, "condition"), list(message = message, call = NULL))
}

# match.arg() whose error names the argument.
arg_choice <- function(value, arg, choices) {
  if (identical(value, choices)) return(choices[1])
  if (!is.character(value) || length(value) != 1 || !value %in% choices) {
    abort("`", arg, "` must be one of ", choice_list(choices), ".",
          class = "zelvora_error_input")
  }
  value
}

# Methods take `...` for the generic's sake; an argument landing there is a
# misspelling or another package's habit, and is refused rather than ignored.
check_dots_empty <- function(...) {
  if (...length() == 0) return(invisible())
  given <- names(list(...)) %||% rep("", ...length())
  given[given == ""] <- "(unnamed)"
  abort("Unknown argument", plural(given), " ", name_list(given), "; see the ",
        "help page for the arguments this function takes.", class = "zelvora_error_input")
}

# Stops unless `value` is one number within the bounds (`open`: bounds
# excluded), or one whole number when `integer` is TRUE.
check_number <- function(value, arg, lower = -Inf, upper = Inf, integer = FALSE,
                         open = FALSE) {
  ok <- is.numeric(value) && length(value) == 1 && !is.na(value) &&
    (!integer || value == round(value)) &&
    (if (open) value > lower && value < upper else value >= lower && value <= upper)
  if (!ok) {
    abort("`", arg, "` must be ", if (integer) "a whole number" else "a number",
          bounds_text(lower, upper, open), ".", class = "zelvora_error_input")
  }
  invisible(value)
}

# A seed for set.seed(): NULL or one whole number in R's integer range.
check_seed <- function(seed) {
  if (is.null(seed)) return(invisible())
  check_number(seed, "seed", lower = -.Machine$integer.max, upper = .Machine$integer.max,
               integer = TRUE)
}

bounds_text <- function(lower, upper, open) {
  if (is.finite(lower) && is.finite(upper)) {
    return(paste0(" between ", lower, " and ", upper, if (open) " (both excluded)"))
  }
  if (is.finite(lower)) return(paste0(if (open) " above " else " of at least ", lower))
  if (is.finite(upper)) return(paste0(if (open) " below " else " of at most ", upper))
  ""
}
