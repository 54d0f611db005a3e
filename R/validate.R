# The one check of the objects the methods take. A fit or a selection that
# was edited, built by hand or saved by another version is refused with what
# is wrong before a method reads it, rather than giving a wrong answer (a
# reversed `lambda` once put each network under another penalty value) or
# failing deep inside. It checks the fields, their types, lengths and shapes
# and the order of the penalty values, never the q x q contents: it runs on
# every method call, and fits of 10,000 variables exist.

validate_fit <- function(x, arg = "x") {
  if (!inherits(x, "zelvora") || !is.list(x)) {
    abort("`", arg, "` must be a fit from `zelvora()`.", class = "zelvora_error_object")
  }
  problems <- fit_problems(x)
  if (length(problems)) abort_invalid(arg, "a fit as `zelvora()` returns it", problems)
  invisible(x)
}

validate_selection <- function(x, arg = "x") {
  if (!inherits(x, "zelvora_select") || !is.list(x)) {
    abort("`", arg, "` must be a selection from `zelvora_select()`.",
          class = "zelvora_error_object")
  }
  absent <- setdiff(c("criterion", "lambda", "index", "network", "curve", "fit"), names(x))
  if (length(absent)) {
    abort_invalid(arg, "a selection as `zelvora_select()` returns it", missing_fields(absent))
  }
  validate_fit(x$fit, paste0(arg, "$fit"))
  problems <- selection_problems(x)
  if (length(problems)) {
    abort_invalid(arg, "a selection as `zelvora_select()` returns it", problems)
  }
  invisible(x)
}

# The fit of a fit or of a selection, checked.
as_fit <- function(x, arg = "x") {
  if (inherits(x, "zelvora_select")) return(validate_selection(x, arg)$fit)
  if (inherits(x, "zelvora")) return(validate_fit(x, arg))
  abort("`", arg, "` must be a fit from `zelvora()` or a selection from `zelvora_select()`.",
        class = "zelvora_error_object")
}

abort_invalid <- function(arg, what, problems) {
  abort("`", arg, "` is not ", what, ": ", paste(problems, collapse = "; "), ". Fit or ",
        "select again rather than editing the fields of a fit or a selection.",
        class = "zelvora_error_object")
}

missing_fields <- function(absent) {
  paste0("its field", plural(absent), " ", field_list(absent),
         if (length(absent) > 1) " are" else " is", " missing")
}

# "`a`, `b` and `c`".
field_list <- function(fields) {
  quoted <- paste0("`", fields, "`")
  if (length(quoted) == 1) return(quoted)
  paste(paste(utils::head(quoted, -1), collapse = ", "), "and", utils::tail(quoted, 1))
}

# What is wrong with a fit, in phrases; none for a sound fit. The penalty
# values and the variables come first, as every other field is measured
# against their number.
fit_problems <- function(x) {
  absent <- setdiff(c(path_fields, fit_settings), names(x))
  if (length(absent)) return(missing_fields(absent))
  basic <- c(
    if (!is.character(x$names) || length(x$names) == 0 || anyNA(x$names) ||
        anyDuplicated(x$names)) "`names` must be the distinct names of its variables",
    if (!is_positive_number(x$n)) "`n` must be one positive number",
    penalty_problem(x$lambda, "lambda"),
    penalty_problem(x$grid, "grid"))
  if (length(basic)) return(basic)
  q <- length(x$names)
  L <- length(x$lambda)
  c(
    if (L > length(x$grid) || !identical(x$lambda, x$grid[seq_len(L)])) {
      "`lambda` must be the first values of `grid`"
    },
    if (!is.list(x$parcor) || length(x$parcor) != L || !all(vapply(x$parcor, is_network,
                                                                    logical(1), q = q))) {
      paste0("`parcor` must be a list of ", L, " sparse symmetric ", q, " x ", q,
             " matrices, one per penalty value")
    },
    column_problems(x, q, L),
    element_problems(x, L),
    outer_problem(x$outer, L),
    setting_problems(x, q, L))
}

penalty_problem <- function(values, field) {
  if (!is.numeric(values) || length(values) == 0 || !all(is.finite(values)) || any(values < 0)) {
    return(paste0("`", field, "` must hold finite, non-negative penalty values"))
  }
  rises <- which(diff(values) >= 0)
  if (length(rises)) {
    return(paste0("`", field, "` must decrease, but value ", rises[1] + 1, " (",
                  format_lambda(values[rises[1] + 1]), ") is not below value ", rises[1],
                  " (", format_lambda(values[rises[1]]), ")"))
  }
  NULL
}

column_problems <- function(x, q, L) {
  bad <- path_columns[!vapply(x[path_columns], function(m) {
    is.matrix(m) && is.numeric(m) && identical(dim(m), c(q, L))
  }, logical(1))]
  if (length(bad) == 0) return(NULL)
  paste0(field_list(bad), " must be ",
         if (length(bad) > 1) "numeric matrices of " else "a numeric matrix of ", q, " x ", L,
         " (variables x penalty values)")
}

element_problems <- function(x, L) {
  flags <- c("broken", "converged")
  numbers <- setdiff(path_elements, c("lambda", "parcor", flags))
  bad_numbers <- numbers[!vapply(x[numbers], function(v) is.numeric(v) && length(v) == L,
                                 logical(1))]
  bad_flags <- flags[!vapply(x[flags], function(v) is.logical(v) && length(v) == L && !anyNA(v),
                             logical(1))]
  each <- function(bad) if (length(bad) > 1) " must each" else " must"
  c(if (length(bad_numbers)) {
      paste0(field_list(bad_numbers), each(bad_numbers), " have one number per penalty value (",
             L, ")")
    },
    if (length(bad_flags)) {
      paste0(field_list(bad_flags), each(bad_flags), " be TRUE or FALSE at each of the ", L,
             " penalty values")
    })
}

outer_problem <- function(outer, L) {
  columns <- c("status", "outer_iter", "flips", "parcor_change", "variance_change")
  if (is.data.frame(outer) && nrow(outer) == L && all(columns %in% names(outer)) &&
      all(outer$status %in% outer_statuses)) {
    return(NULL)
  }
  paste0("`outer` must be a data frame with one row per penalty value (", L, ") and columns ",
         field_list(columns))
}

control_fields <- c("tol", "max_outer_iter", "max_cd_iter")

setting_problems <- function(x, q, L) {
  c(
    if (!is.numeric(x$grid_work) || length(x$grid_work) != length(x$grid)) {
      "`grid_work` must have one value per value of `grid`"
    },
    if (!is.list(x$extent) || !identical(as.integer(x$extent$fitted), L) ||
        !identical(as.integer(x$extent$planned), length(x$grid))) {
      paste0("`extent` must count the ", L, " fitted of the ", length(x$grid),
             " values of `grid`")
    },
    if (!is_one_of(x$weight, names(weight_codes))) {
      paste0("`weight` must be one of ", choice_list(names(weight_codes)))
    },
    if (!is.list(x$control) || !all(control_fields %in% names(x$control))) {
      paste0("`control` must hold ", field_list(control_fields))
    },
    if (!is.null(x$data) && !(is.matrix(x$data) && ncol(x$data) == q)) {
      paste0("`data` must be a matrix of ", q, " columns")
    },
    if (is.null(x$data) && !(is.matrix(x$cross_products) &&
                             identical(dim(x$cross_products), c(q, q)))) {
      paste0("`cross_products` must be a ", q, " x ", q, " matrix when `data` is NULL")
    })
}

selection_problems <- function(x) {
  fit <- x$fit
  index <- x$index
  if (!is_count(index) || index > length(fit$lambda)) {
    return(paste0("`index` must be a position on the fitted path (1 to ", length(fit$lambda), ")"))
  }
  rows <- if (is.data.frame(x$curve)) nrow(x$curve) else 0
  c(
    if (!is_one_of(x$criterion, criteria)) {
      paste0("`criterion` must be one of ", choice_list(criteria))
    },
    if (!identical(x$lambda, fit$lambda[index])) {
      paste0("`lambda` must be the penalty value at `index` (", format_lambda(fit$lambda[index]),
             ")")
    },
    if (fit$broken[index]) "`index` is a penalty value where the fit broke down",
    # An FDR selection's network is its own: the pairs that pass the tests.
    if (identical(x$criterion, "fdr")) {
      if (!is_network(x$network, length(fit$names))) {
        "`network` must be a sparse symmetric matrix of the fit's variables"
      }
    } else if (!identical(x$network, fit$parcor[[index]])) {
      "`network` must be the partial correlations of the fit at `index`"
    },
    if (rows < index || !all(c("lambda", "edges", "score") %in% names(x$curve)) ||
        !identical(x$curve$lambda, fit$lambda[seq_len(rows)])) {
      paste0("`curve` must be a data frame of `lambda`, `edges` and `score` from the top of ",
             "the fitted path down to at least `index`")
    },
    if (identical(x$criterion, "stars") && !(is.numeric(x$threshold) && length(x$threshold) == 1 &&
                                             "instability" %in% names(x$curve))) {
      "a StARS selection must hold its `threshold` and the `instability` in its `curve`"
    })
}

is_one_of <- function(value, choices) {
  is.character(value) && length(value) == 1 && value %in% choices
}

is_positive_number <- function(value) {
  is.numeric(value) && length(value) == 1 && is.finite(value) && value > 0
}

is_count <- function(value) is_positive_number(value) && value == round(value)

is_network <- function(m, q) {
  methods::is(m, "dsCMatrix") && identical(m@Dim, c(q, q))
}
