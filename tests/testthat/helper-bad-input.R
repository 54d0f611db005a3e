# Bad input: the values the tests feed to every argument, the way one call's
# outcome is recorded, and the checks of the routines' and the interface's
# outcomes.

# One of each kind of bad value that an argument can receive.
bad_values <- list(
  "NULL" = NULL, "NA" = NA, "NaN" = NaN, "Inf" = Inf, "-Inf" = -Inf,
  "string" = "a", "list" = list(1), "data frame" = data.frame(a = 1:2),
  "-1" = -1, "zero length" = numeric(0), "2^31 - 1" = 2^31 - 1, "2^31" = 2^31,
  "2 x 3 matrix" = matrix(1, 2, 3)
)

# The value or error of one call, with the warnings it raised.
run_case <- function(fun, args) {
  warnings <- character()
  outcome <- tryCatch(
    withCallingHandlers(list(value = do.call(fun, args)), warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    error = function(e) list(error = e)
  )
  outcome$warnings <- warnings
  outcome
}

# The warnings of a call whose value is not needed, as their messages.
warnings_of <- function(expr) {
  found <- character()
  withCallingHandlers(expr, warning = function(w) {
    found <<- c(found, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  found
}

# ---- the native routines -----------------------------------------------------

# Every bad value given to a native routine must end in an R error with a
# clear message or in the documented result, never in a crash, a hang or a
# read past the end of a vector. Each routine's tests list, per argument, the
# outcome of each bad value (in the order of `bad_values`). Errors: "single"
# and "type" are Rcpp's conversion errors (a single value expected; a type
# that does not convert), "arg" an error that names the argument, "too large"
# a refused size, and "beta length", "max_size", "matrix", "square" and
# "f_type" the routines' own messages. Any other outcome is a result, which
# the routine's `check_result()` checks.
outcomes <- function(...) {
  rows <- list(...)
  lapply(rows, function(r) setNames(r, names(bad_values)))
}

# The shooting routine itself, past the checks of its R wrapper
# tarnix_shooting(): the compiled code must stand on its own, as `.Call()`
# reaches it with anything.
shooting_routine <- function(Y, scale, n, p, QQ, lambda, max_iter = 100L, beta_init = NULL) {
  .Call(asNamespace("Zelvora")[["_Zelvora_tarnix_shooting"]], Y, scale, n, p, QQ, lambda,
        max_iter, beta_init)
}

# R turns these into an integer NA with a warning when an int is expected.
beyond_int <- c("Inf", "-Inf", "2^31")

error_patterns <- c(
  "single" = "^Expecting a single value", "type" = "^Not compatible with requested type",
  "too large" = "too large", "beta length" = "^beta_init length must equal QQ\\*QQ$",
  "max_size" = "max_size\\(\\)", "matrix" = "^Not a matrix\\.$",
  "square" = "^C0 must be q x q$", "f_type" = "^f_type must be 0"
)

expect_clear_error <- function(outcome, expected, arg, label) {
  expect_s3_class(outcome$error, "error")
  message <- conditionMessage(outcome$error)
  expect_false(grepl("unknown reason", message), info = label)
  pattern <- if (expected == "arg") paste0("`", arg, "`") else error_patterns[[expected]]
  expect_match(message, pattern, info = label)
}

# The off-diagonal entries of a square matrix or of a q x q x L array.
off_diagonal <- function(square_or_slabs, q) {
  slabs <- array(square_or_slabs, c(q, q, length(square_or_slabs) / q^2))
  slabs[rep(!diag(q), dim(slabs)[3])]
}

# Calls `fun` with `base` and one argument replaced by each bad value, and
# checks each outcome against `table`.
run_table <- function(fun, base, table, check_result) {
  reference <- do.call(fun, base)
  for (arg in names(table)) {
    for (value in names(table[[arg]])) {
      expected <- table[[arg]][[value]]
      label <- sprintf("%s = %s", arg, value)
      args <- base
      args[arg] <- list(bad_values[[value]])
      outcome <- run_case(fun, args)
      # Arguments the routines read as doubles take these without a warning.
      if (value %in% beyond_int && !arg %in% c("Y", "scale", "lambda", "beta_init",
                                                 "C0", "lambdas", "tol")) {
        expect_match(outcome$warnings, "NAs introduced by coercion", all = FALSE,
                     info = label)
      }
      if (expected %in% c(names(error_patterns), "arg")) {
        expect_clear_error(outcome, expected, arg, label)
      } else {
        expect_null(outcome$error, info = label)
        check_result(expected, outcome$value, args, reference, label)
      }
    }
  }
  # A valid call after all the failures gives the result of a first call.
  expect_identical(do.call(fun, base), reference)
}

# A valid call after the `failing` calls (quoted) gives the result of a
# first call, made in a fresh session.
expect_first_result_after_failures <- function(valid, failing) {
  first <- callr::r(function(valid) {
    library(Zelvora)
    valid()
  }, list(valid = valid))
  for (call in failing) expect_error(eval(call))
  expect_identical(valid(), first)
}

# The `failing` calls (quoted) leave the random-number state as it was, and
# none of the copies that 20 failures of `attempt()` coerce stays protected
# once the error has reached R (each copy should hold some 2 million cells,
# so that a leak passes the slack many times over).
expect_failures_leave_no_trace <- function(failing, attempt) {
  set.seed(42)
  seed <- .Random.seed
  for (call in failing) try(eval(call), silent = TRUE)
  expect_identical(.Random.seed, seed)
  attempt()
  before <- gc(full = TRUE)["Vcells", "used"]
  for (i in 1:20) attempt()
  after <- gc(full = TRUE)["Vcells", "used"]
  expect_lt(after - before, 1e6)
}

# ---- the exported user-facing functions --------------------------------------

# Calls `fun` with `base` and one argument at a time replaced by each of
# `bad_values`. Unless `valid` marks the value valid for that argument (a
# default, or a value that is valid after all) the call must stop with an
# error of the package's own: no R call attached and the argument named in
# backticks.
expect_bad_values_refused <- function(fun, base, valid = list()) {
  # A failing call may stop part-way into setting up parallel (L'Ecuyer-CMRG)
  # random-number streams; whatever it leaves in the generator must not reach
  # later tests. The kind is put back first, then the seed.
  withr::local_preserve_seed()
  kind <- RNGkind()
  withr::defer(RNGkind(kind[1], kind[2], kind[3]))
  name <- deparse(substitute(fun))
  for (arg in names(base)) {
    for (value in names(bad_values)) {
      label <- sprintf("%s(%s = %s)", name, arg, value)
      args <- base
      args[arg] <- list(bad_values[[value]])
      outcome <- run_case(fun, args)
      if (value %in% valid[[arg]]) {
        expect_null(outcome$error, label = label)
      } else {
        expect_s3_class(outcome$error, "error")
        expect_null(conditionCall(outcome$error), label = label)
        expect_match(conditionMessage(outcome$error), paste0("`", arg, "[` ]"),
                     label = label)
      }
    }
  }
}

# A small fit, and the simulation it was fitted to, for the functions that
# take a fit.
band_fit <- function() {
  sim <- zelvora_simulate(60, 6, graph = "band", seed = 1)
  list(sim = sim, fit = zelvora(sim$x, nlambda = 4, lambda_min_ratio = 0.3))
}

# ---- the objects the methods take --------------------------------------------

# Fits and selections that are not what they claim: each edit of a sound one
# (from band_fit()) that a method must refuse with an error of class
# `zelvora_error_object` naming its argument.
bad_fit_edits <- list(
  "lambda reversed" = function(f) replace(f, "lambda", list(rev(f$lambda))),
  "lambda off its grid" = function(f) replace(f, "lambda", list(f$lambda * 1.01)),
  "lambda as text" = function(f) replace(f, "lambda", list(format(f$lambda))),
  "a penalty value dropped from parcor" = function(f) replace(f, "parcor", list(f$parcor[-1])),
  "parcor as dense matrices" = function(f) replace(f, "parcor", list(lapply(f$parcor, as.matrix))),
  "a variable name dropped" = function(f) replace(f, "names", list(f$names[-1])),
  "names repeated" = function(f) replace(f, "names", list(rep(f$names[1], length(f$names)))),
  "degree of one penalty value" = function(f) replace(f, "degree", list(f$degree[, 1])),
  "edges one short" = function(f) replace(f, "edges", list(f$edges[-1])),
  "broken with NA" = function(f) {
    f$broken[1] <- NA
    f
  },
  "outer removed" = function(f) replace(f, "outer", NULL),
  "n as text" = function(f) replace(f, "n", list("60")),
  "weight unknown" = function(f) replace(f, "weight", list("size")),
  "data and cross-products removed" = function(f) replace(f, "data", NULL),
  "path cut without its extent" = function(f) path_values(f, 1:2),
  "not a list" = function(f) structure(f$lambda, class = "zelvora")
)

bad_selection_edits <- list(
  "index past the path" = function(s) replace(s, "index", list(99L)),
  "lambda of another value" = function(s) replace(s, "lambda", list(s$fit$lambda[1])),
  "network of another value" = function(s) replace(s, "network", list(s$fit$parcor[[3]])),
  "curve reversed" = function(s) replace(s, "curve", list(s$curve[rev(seq_len(nrow(s$curve))), ])),
  "criterion unknown" = function(s) replace(s, "criterion", list("aic")),
  "fit edited" = function(s) {
    s$fit$lambda <- rev(s$fit$lambda)
    s
  },
  "fit removed" = function(s) replace(s, "fit", NULL)
)

# Calls `methods` (functions of the object, named by the argument that takes
# it) on `object` after each of `edits`; every call must stop with an object
# error naming that argument. Returns the message of the first method per
# edit, for a snapshot.
expect_objects_refused <- function(object, edits, methods) {
  withr::local_pdf(NULL)
  vapply(names(edits), function(edit) {
    bad <- edits[[edit]](object)
    messages <- vapply(seq_along(methods), function(m) {
      label <- sprintf("%s: method %d", edit, m)
      error <- tryCatch({
        utils::capture.output(methods[[m]](bad))
        NULL
      }, error = identity)
      expect_true(inherits(error, "zelvora_error_object"), label = label)
      if (is.null(error)) return("")
      expect_null(conditionCall(error), label = label)
      arg <- names(methods)[m]
      expect_match(conditionMessage(error), paste0("`", arg, "(`|\\$fit`)"), label = label)
      conditionMessage(error)
    }, character(1))
    messages[1]
  }, character(1))
}
