# Time and peak memory of zelvora_simulate(200, q, graph) for every graph
# kind, each run in a fresh R process, one after another. At q up to the
# dense limit (2000) the function builds the model densely; those rows also
# time the sparse construction forced there, to show what the limit costs.
#
#   R_LIBS_USER=$PWD/.Rlib Rscript bench/simulate.R
#
# after `R CMD INSTALL -l .Rlib .`. BENCH_QS: the q values (default
# 2000,5000,10000); BENCH_TIMEOUT: seconds a run may take (default 300).
qs <- as.integer(strsplit(Sys.getenv("BENCH_QS", "2000,5000,10000"), ",")[[1]])
timeout <- as.numeric(Sys.getenv("BENCH_TIMEOUT", "300"))
graphs <- c("hub", "scale-free", "band", "random")

# Seconds and the rise of the process's peak resident memory (MB) of one
# simulation, in a fresh process; `sparse` lowers the dense limit to 0.
one_run <- function(q, graph, sparse) {
  callr::r(function(q, graph, sparse) {
    peak_mb <- function() {
      status <- readLines("/proc/self/status")
      as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE))) / 1024
    }
    library(Zelvora)
    if (sparse) utils::assignInNamespace("dense_model_limit", 0L, "Zelvora")
    invisible(zelvora_simulate(20, 50, graph, seed = 1))  # loads Matrix's code
    before <- peak_mb()
    seconds <- system.time(sim <- zelvora_simulate(200, q, graph, seed = 1))[["elapsed"]]
    c(seconds = seconds, memory = peak_mb() - before,
      object = as.numeric(utils::object.size(sim)) / 2^20)
  }, args = list(q = q, graph = graph, sparse = sparse), timeout = timeout)
}

load_average <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
start_load <- load_average()
dense_limit <- get("dense_model_limit", asNamespace("Zelvora"))
cases <- expand.grid(graph = graphs, q = qs, stringsAsFactors = FALSE)
rows <- lapply(seq_len(nrow(cases)), function(i) {
  q <- cases$q[i]
  graph <- cases$graph[i]
  cat(sprintf("[%s] %s q = %d\n", format(Sys.time(), "%H:%M:%S"), graph, q))
  measured <- tryCatch(one_run(q, graph, sparse = FALSE),
                       callr_timeout_error = function(e) c(seconds = Inf, memory = NA, object = NA))
  forced <- if (q <= dense_limit) one_run(q, graph, sparse = TRUE)[["seconds"]] else NA
  data.frame(graph = graph, q = q, construction = if (q <= dense_limit) "dense" else "sparse",
             seconds = round(measured[["seconds"]], 2), peak_mb = round(measured[["memory"]]),
             object_mb = round(measured[["object"]], 1), sparse_seconds = round(forced, 2))
})
table <- do.call(rbind, rows)

cells <- format(table)
cells$seconds[is.infinite(table$seconds)] <- paste("over", timeout)
cells[is.na(table)] <- ""
lines <- c(
  sprintf("# zelvora_simulate() at large q (%s)", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  "",
  sprintf(paste("Command: `Rscript bench/simulate.R`%s; R %s, %s BLAS, %d cores; load average",
                "%s at start, %s at the end."),
          if (nzchar(Sys.getenv("BENCH_QS"))) paste0(" with BENCH_QS=", Sys.getenv("BENCH_QS")) else "",
          getRversion(), if (grepl("openblas|mkl", extSoftVersion()[["BLAS"]], ignore.case = TRUE))
            "optimized" else "reference", parallel::detectCores(), start_load, load_average()),
  "",
  paste("n = 200, default arguments, seed 1; one fresh R process per run. `seconds`: the call;",
        "`peak_mb`: the rise of the process's peak resident memory during the call; `object_mb`:",
        "size of the result; `sparse_seconds`: the same call with the sparse construction forced",
        "(at q up to the dense limit, where the function builds densely)."),
  "",
  paste0("| ", paste(names(table), collapse = " | "), " |"),
  paste0("|", paste(rep(" --- |", ncol(table)), collapse = "")),
  apply(cells, 1, function(r) paste0("| ", paste(trimws(r), collapse = " | "), " |")))
dir.create("bench/results", showWarnings = FALSE)
out <- file.path("bench/results", sprintf("simulate-%s.md", format(Sys.time(), "%Y-%m-%d", tz = "UTC")))
writeLines(lines, out)
cat(lines, sep = "\n")
cat("\nWritten to", out, "\n")
