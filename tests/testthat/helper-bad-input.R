# Shared by the bad-input tests of the native routines and of the interface.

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

# Runs an R script in a child process whose address space is capped (when no
# sanitizer runtime, which reserves terabytes of shadow memory, is loaded),
# so that a size check gone missing fails at once instead of taking the
# machine's memory. Returns the script's last value.
run_with_memory_cap <- function(script, cap_gb = 4) {
  code <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(c(code, out)))
  writeLines(c(script, sprintf("saveRDS(.Last.value, %s)", deparse(out))), code)
  rscript <- file.path(R.home("bin"), "Rscript")
  cap <- if (grepl("asan", Sys.getenv("LD_PRELOAD"))) "" else
    sprintf("ulimit -v %d && ", as.integer(cap_gb * 1024^2))
  processx::run("sh", c("-c", sprintf("%sexec '%s' --vanilla '%s'", cap, rscript, code)),
                env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)),
                timeout = 120)
  readRDS(out)
}
