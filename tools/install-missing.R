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
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install ", paste(still, collapse = ", "), call. = FALSE)
}
