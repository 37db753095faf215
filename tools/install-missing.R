# Installs into LIB whichever of the named packages are not installed yet,
# from the repository this machine is set up with (getOption("repos")).
# usage: Rscript tools/install-missing.R LIB PACKAGE...
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1L]]
.libPaths(c(normalizePath(lib), .libPaths()))
wanted <- args[-1L]
missing <- wanted[!vapply(wanted, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  repos <- getOption("repos")
  if (is.null(repos) || !length(repos) || any(repos == "@CRAN@") || !any(nzchar(repos))) {
    stop("no package repository is set: set options(repos = ...) in R's profile to install ",
         paste(missing, collapse = ", "), call. = FALSE)
  }
  install.packages(missing, lib = lib, Ncpus = max(1L, parallel::detectCores() %/% 2L))
  # Asked in a fresh process: a package loaded by the first question (an
  # older version of one just installed as a dependency) would make a new
  # one that needs the newer version fail to load here.
  loads <- function(p) {
    code <- sprintf(".libPaths(c(%s, .libPaths())); quit(status = !requireNamespace(%s, quietly = TRUE))",
                    deparse(normalizePath(lib)), deparse(p))
    system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(code)), stdout = FALSE, stderr = FALSE) == 0
  }
  still <- missing[!vapply(missing, loads, logical(1))]
  if (length(still)) stop("could not install ", paste(still, collapse = ", "), call. = FALSE)
}
