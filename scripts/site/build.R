# Builds the documentation site with pkgdown into site/ (see _pkgdown.yml):
# home page from README.md, reference, the vignette as an article, news, the
# benchmark results that back a figure as pages of their own (without
# DEVELOPMENT.md, which is for the repository), and the libraries pkgdown's pages
# load, copied from scripts/site/node_modules so that the site works offline.
# Run from the package root by scripts/site.sh, after `npm ci` in scripts/site
# and with the package installed.

node_modules <- "scripts/site/node_modules"

# The files of the libraries that the pages load (pkgdown/templates/head.html), as
# paths in node_modules; each goes to the same path under the site's lib/,
# with its package's licence.
site_libraries <- c(
  "headroom.js/dist/headroom.min.js", "headroom.js/dist/jQuery.headroom.min.js",
  "clipboard/dist/clipboard.min.js", "fuse.js/dist/fuse.js",
  "autocomplete.js/dist/autocomplete.jquery.min.js", "mark.js/dist/mark.min.js",
  "@fortawesome/fontawesome-free/css", "@fortawesome/fontawesome-free/webfonts"
)

# Repository paths that README.md and DEVELOPMENT.md link to, and their pages
# in the site (pkgdown has already turned links to .md files into .html).
repository_links <- c(
  "vignettes/zelvora.Rmd" = "articles/zelvora.html",
  "NEWS.html" = "news/index.html",
  "bench/results/" = "bench/results/index.html",
  "bench/README.html" = "bench/results/index.html"
)

copy_libraries <- function(site) {
  packages <- unique(sub("^((@[^/]+/)?[^/]+)/.*$", "\\1", site_libraries))
  licences <- list.files(file.path(node_modules, packages), pattern = "^LICEN[CS]E", full.names = TRUE)
  for (path in c(site_libraries, sub(paste0("^", node_modules, "/"), "", licences))) {
    target <- file.path(site, "lib", dirname(path))
    dir.create(target, recursive = TRUE, showWarnings = FALSE)
    stopifnot(file.copy(file.path(node_modules, path), target, recursive = TRUE, overwrite = TRUE))
  }
}

markdown_to_html <- function(file) {
  html <- tempfile(fileext = ".html")
  on.exit(unlink(html))
  rmarkdown::pandoc_convert(normalizePath(file), to = "html", from = "gfm", output = html)
  paste(readLines(html, encoding = "UTF-8"), collapse = "\n")
}

# The benchmark pages: one per results file that backs a figure, as listed
# in the index of bench/README.md (a table whose last column names the
# files), and an index page with that table, each file linked to its page.
benchmark_index <- function() {
  lines <- readLines("bench/README.md", encoding = "UTF-8")
  start <- grep("^## Which results file backs which figure", lines)
  rows <- grep("^\\|", lines[start:length(lines)], value = TRUE)
  rows <- rows[-(1:2)]  # the header and its rule
  cells <- strsplit(sub("^\\| *(.*?) *\\|$", "\\1", rows, perl = TRUE), " *\\| *")
  files <- lapply(cells, function(row) regmatches(row[3], gregexpr("[A-Za-z0-9.-]+\\.md", row[3]))[[1]])
  list(figure = vapply(cells, `[`, "", 1), quoted = vapply(cells, `[`, "", 2), files = files)
}

# What a reader of the site needs from a results file: its results and how
# they were measured, without what only its history needs (commands with
# their paths and commits, load averages, notes on earlier builds and the
# columns that compare with them), which stay in the file.
provenance <- paste(
  "\\b(?=[0-9a-f]*[0-9])(?=[0-9a-f]*[a-f])[0-9a-f]{7,40}\\b", "[Ll]oad averages?\\b",
  "BENCH_[A-Z_]+=", "^(Command|Code):", "earlier build", sep = "|")
machine_path <- "`?(/(work|tmp|home|root|Users|scratch)/[^ `,;)]*)`?"
earlier_build_columns <- c("before_s", "speed_up")
# A file that backs a figure with some of its columns shows only those
# (the others are superseded by a later file of the index).
site_columns <- list(
  "time-to-network-2027-01-02.md" = c("data", "n", "q", "mb_ric", "mb_ric_f1", "glasso_ebic",
                                      "glasso_ebic_f1", "mb_stars", "mb_stars_f1"),
  "time-to-network-2027-01-04-workers.md" = c("data", "n", "q", "zelvora 8w", "zelvora_f1",
                                              "mb_ric", "mb_ric_f1", "genenet", "genenet_f1",
                                              "fitted", "chosen"),
  "edge-inference-2027-01-04.md" = c("q", "n", "graph", "method", "type1", "cover_all",
                                     "cover_edges", "fdp", "power", "found", "draws"),
  "edge-tests-2027-01-04.md" = c("q", "n", "graph", "test", "type1", "fdp", "power", "found",
                                 "false_in_network", "false_two_steps", "false_other"),
  # The summaries; every draw is in the file.
  "missing-data-2027-01-04.md" = c("method", "n", "q", "missing", "loss",
                                   "edges_against_complete", "share_f1_holds",
                                   "share_size_holds", "mean_loss",
                                   "mean_loss_complete_n_pairwise")
)
# Tables with more columns than fit a page (edge counts at each of 20
# penalty values) are shown turned round, a row per column.
max_table_columns <- 12

site_view <- function(lines, keep_columns = NULL) {
  fenced <- cumsum(grepl("^```", lines)) %% 2 == 1 | grepl("^```", lines)
  table <- grepl("^\\|", lines) & !fenced
  prose <- !fenced & !table
  lines[prose] <- vapply(lines[prose], drop_provenance, "")
  lines <- gsub(machine_path, "a directory of the benchmark machine", lines, perl = TRUE)
  blocks <- split(seq_along(lines), cumsum(c(TRUE, diff(table) != 0)))
  shown <- lapply(blocks, function(at) {
    if (!table[at[1]]) return(lines[at])
    cells <- table_cells(lines[at])
    drop <- cells[1, ] %in% earlier_build_columns |
      (!is.null(keep_columns) & !cells[1, ] %in% c(keep_columns, ""))
    cells <- cells[, !drop, drop = FALSE]
    if (ncol(cells) > max_table_columns) cells <- t(cells)
    cells[1, ] <- gsub("_", "_<wbr>", cells[1, ], fixed = TRUE)  # headers break after _
    table_lines(cells)
  })
  lines <- unlist(shown, use.names = FALSE)
  blank <- lines == ""
  lines[!(blank & c(FALSE, head(blank, -1)))]
}

# A paragraph loses its sentences of provenance, and a list item (a run's
# own notes) goes whole.
drop_provenance <- function(line) {
  if (line == "" || grepl("^#", line)) return(line)
  if (grepl("^(- |\\* )", line)) return(if (grepl(provenance, line, perl = TRUE)) "" else line)
  sentences <- strsplit(line, "(?<=[.:])\\s+(?=[A-Z`(])", perl = TRUE)[[1]]
  paste(sentences[!grepl(provenance, sentences, perl = TRUE)], collapse = " ")
}

# The cells of a pipe table as a character matrix, its header in the first
# row (its rule left out); and back, the first column to the left and the
# others, mostly numbers, to the right.
table_cells <- function(lines) {
  cells <- strsplit(sub("^\\|(.*)\\|\\s*$", "\\1", lines[-2]), "|", fixed = TRUE)
  do.call(rbind, lapply(cells, trimws))
}

table_lines <- function(cells) {
  rule <- paste0("|---|", paste(rep("---:", ncol(cells) - 1), collapse = "|"), "|")
  rows <- apply(cells, 1, function(row) paste0("| ", paste(row, collapse = " | "), " |"))
  c(rows[1], rule, rows[-1])
}

build_benchmark_pages <- function(pkg) {
  index <- benchmark_index()
  files <- unique(unlist(index$files))
  dir.create(file.path(pkg$dst_path, "bench", "results"), recursive = TRUE, showWarnings = FALSE)
  titles <- character()
  for (name in files) {
    lines <- readLines(file.path("bench/results", name), encoding = "UTF-8")
    heading <- grep("^#+ ", lines)[1]
    titles[[name]] <- sub("^#+ +", "", lines[heading])
    body <- c(sprintf(paste("From `bench/results/%s` in the source repository, which also",
                            "records the command, the commit and the load of the machine."), name),
              "", site_view(lines[-heading], site_columns[[name]]))
    render_markdown_page(pkg, titles[[name]], body,
                         file.path("bench", "results", sub("\\.md$", ".html", name)))
  }
  linked <- vapply(index$files, function(f) {
    paste(sprintf("[%s](%s)", titles[f], sub("\\.md$", ".html", f)), collapse = "; ")
  }, "")
  render_markdown_page(pkg, "Benchmark results", c(
    "Where each figure that the home page, the changes and the article quote",
    "comes from. `bench/README.md` in the source repository says how to run",
    "each benchmark.", "",
    "| figure | quoted in | results |", "|---|---|---|",
    sprintf("| %s | %s | %s |", index$figure, index$quoted, linked)),
    "bench/results/index.html")
}

render_markdown_page <- function(pkg, title, lines, path) {
  file <- tempfile(fileext = ".md")
  on.exit(unlink(file))
  writeLines(lines, file, useBytes = TRUE)
  pkgdown::render_page(pkg, "title-body", data = list(pagetitle = title, body = markdown_to_html(file)),
                       path = path)
  invisible()
}

# Files of the repository for its developers, which pkgdown would publish
# as pages: they stay out of the site, and links to them become their names.
repository_only <- c("DEVELOPMENT.md" = "DEVELOPMENT.html")

# Points the links to repository paths at their pages, turns links to
# repository-only files into their names, and drops the empty
# <img class="logo"> that pkgdown 2.0.7 puts on every page of a package
# without a logo.
tidy_page <- function(page) {
  html <- xml2::read_html(page, encoding = "UTF-8")
  links <- xml2::xml_find_all(html, ".//a[@href]")
  href <- xml2::xml_attr(links, "href")
  mapped <- href %in% names(repository_links)
  unlinked <- href %in% repository_only
  empty_logos <- xml2::xml_find_all(html, ".//img[contains(@class, 'logo') and not(normalize-space(@src))]")
  if (!any(mapped) && !any(unlinked) && length(empty_logos) == 0) return(invisible())
  xml2::xml_set_attr(links[mapped], "href", repository_links[href[mapped]])
  for (link in links[unlinked]) {
    xml2::xml_replace(link, xml2::read_xml(sprintf("<code>%s</code>", names(repository_only)[
      match(xml2::xml_attr(link, "href"), repository_only)])))
  }
  xml2::xml_remove(empty_logos)
  xml2::write_html(html, page, options = character())
}

# pkgdown publishes every .md file of the top directory as a page; the
# repository-only ones are set aside while it builds.
build_without_repository_files <- function() {
  aside <- paste0(names(repository_only), ".aside")
  stopifnot(file.rename(names(repository_only), aside))
  on.exit(file.rename(aside, names(repository_only)))
  pkgdown::build_site(preview = FALSE, install = FALSE)  # scripts/site.sh installed the package
  invisible()
}

options(pkgdown.internet = FALSE)  # the machine has no network: no look-ups of CRAN
pkg <- pkgdown::as_pkgdown(".")
unlink(pkg$dst_path, recursive = TRUE)  # no page of an earlier build stays behind
build_without_repository_files()
copy_libraries(pkg$dst_path)
build_benchmark_pages(pkg)
for (page in list.files(pkg$dst_path, pattern = "\\.html$", recursive = TRUE, full.names = TRUE)) {
  tidy_page(page)
}
cat("Site written to", file.path(pkg$dst_path, "index.html"), "\n")
