# Settings of a benchmark run: environment variables, and every setting of
# a benchmarked zelvora() fit, stated explicitly, so that a
# change of the package's defaults does not change what a script measures.
# The outer-iteration caps are chosen per script (BENCH_OUTER, BENCH_CAPS);
# the rest comes from the environment:
#   BENCH_WEIGHT    regression weights (default "degree")
#   BENCH_TOL       tolerance of the outer convergence test (default 1e-6)
#   BENCH_CD_ITER   cap on coordinate-descent sweeps per outer iteration (1000)
zelvora_settings <- function() {
  list(weight = Sys.getenv("BENCH_WEIGHT", "degree"),
       tol = as.numeric(Sys.getenv("BENCH_TOL", "1e-6")),
       max_cd_iter = as.integer(Sys.getenv("BENCH_CD_ITER", "1000")),
       standardize = TRUE, nonparanormal = "none", missing = "fail")
}

describe_settings <- function(settings) {
  paste(names(settings), vapply(settings, format, ""), sep = " = ", collapse = ", ")
}

# zelvora() with the settings and outer cap `cap`, on the whole grid, as the
# benchmarks of whole paths compare; warnings are kept with the fit
# (attribute "warnings") instead of printed, to be reported per fit.
fit_zelvora_with <- function(x, cap, settings, ...) {
  messages <- character(0)
  fit <- withCallingHandlers(
    do.call(Zelvora::zelvora, c(list(x, max_outer_iter = cap, whole_path = TRUE, ...),
                                settings)),
    warning = function(w) {
      messages <<- c(messages, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  attr(fit, "warnings") <- messages
  fit
}

# A path fit in the peers' form fit(x, ratio, nlambda) (bench/peers.R),
# returning the edges per penalty value with the whole fit attached.
zelvora_method <- function(cap, settings) {
  force(cap)
  function(x, ratio, nlambda) {
    fit <- fit_zelvora_with(x, cap, settings, nlambda = nlambda, lambda_min_ratio = ratio)
    structure(fit$edges, fit = fit)
  }
}

# Penalty values whose fit stopped at the outer cap, from their outer
# iterations (the package's own `converged` also counts coordinate-descent
# caps). Caps below 2 are raised to 2 except for equal weights.
at_outer_cap <- function(outer_iter, cap) which(outer_iter >= cap)

# Comma-separated environment variable as a vector.
env_list <- function(name, default, as = as.character) {
  value <- Sys.getenv(name, default)
  if (!nzchar(value)) return(as(character(0)))
  as(trimws(strsplit(value, ",")[[1]]))
}

# The command line of a benchmark script with the BENCH_ variables it saw.
bench_command <- function(script) {
  env <- Sys.getenv()
  env <- env[startsWith(names(env), "BENCH_")]
  paste(c(if (length(env)) paste0(names(env), "=", env), "Rscript", script), collapse = " ")
}

# A function that prints its arguments as one line and keeps every line so
# far in `out_file`, so that an interrupted run leaves its tables behind.
results_writer <- function(out_file) {
  lines <- character(0)
  function(...) {
    text <- paste0(...)
    cat(text, "\n", sep = "")
    lines <<- c(lines, text)
    writeLines(lines, out_file)
  }
}

# The directory of a set's values in a cache of bench/wave_replay.R.
value_cache_dir <- function(cache, name) file.path(cache, gsub("[^A-Za-z0-9]+", "-", name))

# The penalty values of a set fitted one by one into `dir` by
# bench/wave_replay.R, from the first on, as far as they run without a gap:
# list(path, seconds).
cached_values <- function(dir, ns = asNamespace("Zelvora")) {
  path <- NULL
  seconds <- numeric(0)
  for (m in seq_len(30)) {
    file <- file.path(dir, sprintf("value-%02d.rds", m))
    if (!file.exists(file)) break
    value <- readRDS(file)
    path <- ns$bind_paths(path, value$part)
    seconds[m] <- value$seconds
  }
  list(path = path, seconds = seconds)
}

# The title and the paragraph that open a results file: its `title` with the
# time, then the command of `script`, the commit, the load average at the
# end and `text`.
results_opening <- function(say, title, script, text) {
  say(sprintf("# %s (%s)\n", title, format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")))
  say(sprintf("`%s`, commit %s, load average %s at the end. %s\n", bench_command(script),
              system("git rev-parse --short HEAD", intern = TRUE), load_average(),
              paste(text, collapse = " ")))
}

# The lines of a results file, kept as they are printed: report$add(...)
# prints its arguments, one line each, and keeps them; report$lines() gives
# back every line kept so far.
report_lines <- function() {
  kept <- character(0)
  list(add = function(...) {
         lines <- c(...)
         cat(lines, sep = "\n")
         kept <<- c(kept, lines)
         invisible(lines)
       },
       lines = function() kept)
}

# A data frame as the lines of a pipe table.
table_lines <- function(df) as.character(knitr::kable(df, format = "pipe"))

# A multisession plan of `workers`, started before a timing. Self-contained,
# so that it can be handed to a fresh process (callr) and run there.
start_multisession <- function(workers) {
  future::plan(future::multisession, workers = workers)
  invisible(future::value(lapply(seq_len(workers), function(i) {
    future::future(requireNamespace("Zelvora", quietly = TRUE), seed = NULL)
  })))
}

# Starts the plan's workers and loads the package in each, outside the
# timings (a small fit would run in the calling session and start none).
start_workers <- function(workers) {
  invisible(future::value(lapply(seq_len(workers), function(i) {
    future::future(requireNamespace("Zelvora", quietly = TRUE), seed = NULL)
  })))
}

# The machine's load average over 1, 5 and 15 minutes, for results files.
load_average <- function() {
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
}
