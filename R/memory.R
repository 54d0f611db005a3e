# The memory a fit needs and the memory the machine has. At 10,000
# variables one q x q matrix of doubles takes 800 MB, and fitting a penalty
# value holds several: a fit that does not fit is refused before anything
# large is allocated, and a parallel plan runs no more futures at once than
# the memory allows.

# q x q matrices of doubles held at the peak of fitting one penalty value:
# the cross-products passed in and the routine's working and result arrays
# (measured on hub data at q = 4000 by the process's peak resident memory:
# 2.1 q^2 above the cross-products where the sweeps screen the pairs, 3.1 on
# dense values, which also form the scaled and residual cross-products),
# with room for the routine's smaller arrays and the allocator. A whole
# default fit at q = 10,000 and n = 200 peaked at 4.9 q^2 doubles, R and the
# data included.
fit_q2_matrices <- 5

# R's own memory besides the fit's arrays: the interpreter, the packages and
# the fit's other results.
fit_overhead_bytes <- 200 * 2^20

#' Memory a fit needs
#'
#' Estimates the memory that [zelvora()] needs for `q` variables and `n`
#' observations in one R session, and in each worker of a parallel
#' [future][future::plan] plan (each holds its own copy of the q x q
#' cross-products and fits one penalty value at a time), with the memory
#' available to this R session now: the tightest of the machine's available
#' memory, the room under a control group's memory limit and the room under
#' the address-space limit (`ulimit -v`). A fit whose session would need more
#' than is available is refused before it starts, with missing values and
#' rank-based correlations too (their preparation holds up to 8 q x q
#' matrices), and a parallel plan on this machine runs no more workers at
#' once than the memory allows. On a cluster scheduler, request the `worker`
#' memory for each job.
#'
#' @param q Number of variables.
#' @param n Number of observations.
#' @return An object of class `"zelvora_memory"`: a list with `session` and
#'   `worker` (bytes needed), `available` (bytes available to this session,
#'   with the limit that binds in its `"limit"` attribute; `NA` where that is
#'   unknown), `q` and `n`.
#' @export
#' @examples
#' zelvora_memory(q = 10000, n = 200)
zelvora_memory <- function(q, n) {
  check_number(q, "q", lower = 1, integer = TRUE)
  check_number(n, "n", lower = 1, integer = TRUE)
  structure(c(fit_memory(q, n), list(available = memory_available(), q = q, n = n)),
            class = "zelvora_memory")
}

# Bytes needed in the session that fits, and in each worker of a parallel
# plan. The session also holds the data and a few working copies of it.
fit_memory <- function(q, n, matrices = fit_q2_matrices) {
  matrices <- matrices * 8 * as.double(q)^2
  list(session = matrices + 4 * 8 * as.double(n) * q + fit_overhead_bytes,
       worker = matrices + fit_overhead_bytes)
}

# Bytes of memory available to this process: the tightest of what the
# system reports as available, the room under a container's control group
# limit and the room under the address-space limit (`ulimit -v`), named by
# the limit that binds ("limit" attribute); NA where none can be read
# (systems without /proc).
memory_available <- function(limits = memory_limits()) {
  if (all(is.na(limits))) return(NA_real_)
  binding <- which.min(limits)
  structure(limits[[binding]], limit = memory_limit_names[[names(limits)[binding]]])
}

memory_limit_names <- c(system = "available on this machine",
                        cgroup = "left under the memory limit of this process's control group",
                        address_space = "left under this process's address-space limit (`ulimit -v`)")

memory_limits <- function() {
  c(system = read_first_number("/proc/meminfo", "^MemAvailable:") * 1024,
    cgroup = cgroup_room(), address_space = address_space_room())
}

# Room left under the memory limit of this process's control group (v2 or
# v1), NA without a limit.
cgroup_room <- function() {
  v2 <- read_first_number("/sys/fs/cgroup/memory.max") -
    read_first_number("/sys/fs/cgroup/memory.current")
  v1 <- read_first_number("/sys/fs/cgroup/memory/memory.limit_in_bytes") -
    read_first_number("/sys/fs/cgroup/memory/memory.usage_in_bytes")
  room <- c(v2, v1)
  room <- room[!is.na(room) & room < 2^60]  # "max" or a huge number: no limit
  if (length(room)) min(room) else NA_real_
}

# Room left under the address-space limit (RLIMIT_AS, set by `ulimit -v`):
# every allocation counts against it whether or not its pages are ever
# touched, so a fit can fail under it with gigabytes of memory free. NA
# without a limit ("unlimited").
address_space_room <- function() {
  limit <- read_first_number("/proc/self/limits", "^Max address space")
  if (is.na(limit)) return(NA_real_)
  limit - read_first_number("/proc/self/status", "^VmSize:") * 1024
}

# The first number on the first line of `path` that matches `pattern`; NA
# when the file or the line is missing.
read_first_number <- function(path, pattern = "") {
  lines <- tryCatch(suppressWarnings(readLines(path, warn = FALSE)), error = function(e) character(0))
  line <- grep(pattern, lines, value = TRUE)[1]
  suppressWarnings(as.numeric(regmatches(line, regexpr("[0-9]+", line))))[1] %||% NA_real_
}

# q x q matrices of doubles held at the peak of preparing the cross-products
# where that exceeds the fit's own `fit_q2_matrices`: clipping the
# eigenvalues of a pairwise-complete or Spearman-based matrix holds the
# matrix, its correlation matrix, their eigenvectors and the products that
# rebuild it: 8.0 q^2 doubles above the data by the peak resident memory at
# q = 3000 and n = 100, against 2.1 for complete data.
preparation_matrices <- function(missing, nonparanormal) {
  if (missing || nonparanormal == "spearman") 8 else 0
}

# Refuses a fit whose session would need more memory than is available,
# before anything large is allocated. A fit to a covariance matrix (`data =
# FALSE`) holds no data, whatever the number of observations behind it.
# `preparation`: q x q matrices the preparation of the cross-products holds
# at its peak.
check_memory <- function(q, n, available = memory_available(), data = TRUE, preparation = 0) {
  rows <- if (data) n else 0
  matrices <- max(fit_q2_matrices, preparation)
  need <- fit_memory(q, rows, matrices)$session
  if (is.na(available) || need <= available) return(invisible())
  fitting <- format(round_down(fitting_variables(rows, available, matrices)), big.mark = ",")
  size <- format(q, big.mark = ",")
  abort("Fitting ", size, " variables needs about ", format_bytes(need), " of memory (some ",
        round(matrices), " matrices of ", size, " x ", size, " doubles",
        if (data) ", and working copies of the data", "), but ", format_bytes(available),
        " are ", attr(available, "limit") %||% "available", ". ",
        if (data) {
          paste0("Fit fewer variables, such as the ", fitting, " most variable ones (`x[, order(",
                 "apply(x, 2, var, na.rm = TRUE), decreasing = TRUE)[1:", gsub(",", "", fitting), "]]`)")
        } else {
          paste0("Fit the covariance matrix of fewer variables, at most about ", fitting)
        },
        ", or use a machine with more memory",
        if (identical(attr(available, "limit"), memory_limit_names[["address_space"]])) {
          " or raise the limit (`ulimit -v`)"
        }, ".", class = "zelvora_error_memory")
}

# `expr` with the routine's failure to allocate its working arrays (the
# memory check allows for them, but other processes may take the memory
# meanwhile) turned into an error that says what ran out and what to do.
with_allocation_message <- function(expr, q) {
  tryCatch(expr, error = function(e) {
    if (!grepl("bad_alloc|max_size", conditionMessage(e))) stop(e)
    available <- memory_available()
    abort("Fitting ", format(q, big.mark = ","), " variables ran out of memory: the ",
          "routine could not allocate its working matrices (about ",
          format_bytes(fit_memory(q, 0)$worker), " at the peak)",
          if (!is.na(available)) {
            paste0("; ", format_bytes(available), " are ", attr(available, "limit"), " now")
          }, ". Fit fewer variables, stop other work that holds memory, or use a machine ",
          "with more memory.", class = "zelvora_error_memory")
  })
}

# The most variables of n observations whose session fits in `available`
# bytes: the largest q with fit_memory(q, n)$session <= available.
fitting_variables <- function(n, available, matrices = fit_q2_matrices) {
  a <- 8 * matrices
  b <- 4 * 8 * as.double(n)
  room <- max(0, available - fit_overhead_bytes)
  floor((-b + sqrt(b^2 + 4 * a * room)) / (2 * a))
}

# How many futures fitting q variables of n observations may run at once on
# this machine, said once when that is fewer than the plan's workers; Inf
# under a sequential plan, where the workers run elsewhere, or where the
# memory is unknown.
# The address-space limit binds each process alone, so it does not divide
# among the workers; a worker that passes it fails with the message of
# with_allocation_message().
parallel_memory_limit <- function(q, n,
                                  available = memory_available(memory_limits()[c("system", "cgroup")])) {
  if (inherits(future::plan(), "sequential") || !workers_on_this_machine()) return(Inf)
  if (is.na(available)) return(Inf)
  worker <- fit_memory(q, n)$worker
  limit <- max(1, floor(available / worker))
  workers <- future::nbrOfWorkers()
  if (limit < workers) {
    message("Running at most ", limit, " of the plan's ", workers, " workers at once: each ",
            "needs about ", format_bytes(worker), " for ", format(q, big.mark = ","),
            " variables, and ", format_bytes(available), " of memory are available.")
  }
  limit
}

# Down to two significant digits: 17,980 to 17,000.
round_down <- function(x) {
  unit <- 10^max(0, floor(log10(x)) - 1)
  floor(x / unit) * unit
}

format_bytes <- function(bytes) {
  bytes <- as.numeric(bytes)
  if (bytes >= 2^30) return(paste(format(signif(bytes / 2^30, 3)), "GB"))
  paste(format(signif(bytes / 2^20, 3)), "MB")
}
