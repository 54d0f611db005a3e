# Builds the documentation site with pkgdown into site/ (see _pkgdown.yml):
# home page from README.md, reference, the vignette as an article, news, the
# benchmark results as pages of their own, and the libraries pkgdown's pages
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
  "bench/results/" = "bench/results/index.html"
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

# Each results file becomes a page under bench/results/ with its first
# heading as the title, and an index lists them by name, latest date first.
build_benchmark_pages <- function(pkg) {
  files <- rev(sort(list.files("bench/results", pattern = "\\.md$", full.names = TRUE)))
  dir.create(file.path(pkg$dst_path, "bench", "results"), recursive = TRUE, showWarnings = FALSE)
  titles <- character()
  for (file in files) {
    lines <- readLines(file, encoding = "UTF-8")
    heading <- grep("^#+ ", lines)[1]
    titles[[file]] <- sub("^#+ +", "", lines[heading])
    body_file <- tempfile(fileext = ".md")
    writeLines(lines[-heading], body_file, useBytes = TRUE)
    pkgdown::render_page(pkg, "title-body",
      data = list(pagetitle = titles[[file]], body = markdown_to_html(body_file)),
      path = file.path("bench", "results", sub("\\.md$", ".html", basename(file))))
    unlink(body_file)
  }
  pages <- sub("\\.md$", ".html", basename(files))
  index <- c(
    "Every benchmark writes its tables, with the command, the commit and the",
    "machine's load, to a dated file; `bench/README.md` in the repository says",
    "how to run each one.", "",
    sprintf("* [%s](%s) (`%s`)", titles, pages, basename(files)))
  index_file <- tempfile(fileext = ".md")
  writeLines(index, index_file, useBytes = TRUE)
  pkgdown::render_page(pkg, "title-body",
    data = list(pagetitle = "Benchmark results", body = markdown_to_html(index_file)),
    path = "bench/results/index.html")
  unlink(index_file)
}

# Points the links to repository paths at their pages, and drops the empty
# <img class="logo"> that pkgdown 2.0.7 puts on every page of a package
# without a logo.
tidy_page <- function(page) {
  html <- xml2::read_html(page, encoding = "UTF-8")
  links <- xml2::xml_find_all(html, ".//a[@href]")
  href <- xml2::xml_attr(links, "href")
  mapped <- href %in% names(repository_links)
  empty_logos <- xml2::xml_find_all(html, ".//img[contains(@class, 'logo') and not(normalize-space(@src))]")
  if (!any(mapped) && length(empty_logos) == 0) return(invisible())
  xml2::xml_set_attr(links[mapped], "href", repository_links[href[mapped]])
  xml2::xml_remove(empty_logos)
  xml2::write_html(html, page, options = character())
}

options(pkgdown.internet = FALSE)  # the machine has no network: no look-ups of CRAN
pkgdown::build_site(preview = FALSE, install = FALSE)  # scripts/site.sh installed the package
pkg <- pkgdown::as_pkgdown(".")
copy_libraries(pkg$dst_path)
build_benchmark_pages(pkg)
for (page in list.files(pkg$dst_path, pattern = "\\.html$", recursive = TRUE, full.names = TRUE)) {
  tidy_page(page)
}
cat("Site written to", file.path(pkg$dst_path, "index.html"), "\n")
