# R code run in a child process whose memory is capped, for the checks that
# refuse sizes too large to allocate.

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

# `call` (R code, as text) is refused with an error matching `message`, in a
# child process under the memory cap, before it allocates anything large.
expect_refused_before_allocating <- function(call, message) {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not_installed("processx")
  result <- run_with_memory_cap(sprintf('
    message <- tryCatch({ %s; "no error" }, error = conditionMessage)
    status <- readLines("/proc/self/status")
    peak_kb <- as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE)))
    list(message = message, peak_mb = peak_kb / 1024)
  ', call))
  expect_match(result$message, message, fixed = TRUE)
  # The process never grew past a plain R session.
  expect_lt(result$peak_mb, 500)
}
