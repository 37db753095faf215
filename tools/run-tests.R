# Runs the test suite against the package installed in the project library
# and ends with the line "N passed, N failed" that CI reads.
#
# usage: Rscript tools/run-tests.R [LIB] [FILTER]
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1L) args[[1L]] else ".lib"
filter <- if (length(args) >= 2L && nzchar(args[[2L]])) args[[2L]] else NULL
.libPaths(c(normalizePath(lib), .libPaths()))
# The suite's own test helper package must be there: without it, the tests
# that read native state would only skip.
if (!requireNamespace("CorvelleInspect", quietly = TRUE)) {
  stop("the test helper package CorvelleInspect is not installed in ", lib, ": run `make test`",
       call. = FALSE)
}
# This is not CRAN: tests that spawn processes or workers run here.
Sys.setenv(NOT_CRAN = "true")

suppressPackageStartupMessages(library(testthat))
results <- testthat::test_dir("tests/testthat", package = "Corvelle", load_package = "installed",
                              filter = filter, reporter = "summary", stop_on_failure = FALSE)
frame <- as.data.frame(results)
failed <- sum(frame$failed) + sum(frame$error)
passed <- sum(frame$nb) - sum(frame$failed) - sum(frame$skipped) - sum(frame$warning)
skipped <- sum(frame$skipped)

# A skip is a test that did not run: only these reasons are intended (a
# platform, a tool's own limits, CRAN). Any other skip fails the run, so a
# test cannot go silent.
intended_skips <- c("sanitizer runtime", "under valgrind", "On CRAN", "needs a UTF-8 locale", "does not report its use",
                    "On Windows", "empty test")
skip_reasons <- unlist(lapply(results, function(test) {
  vapply(Filter(function(r) inherits(r, "skip"), test$results), conditionMessage, character(1))
}))
unintended <- skip_reasons[!grepl(paste(intended_skips, collapse = "|"), skip_reasons)]
if (length(unintended)) {
  cat("\nskips that are not intended, counted as failures:\n", paste0("  ", unintended, "\n"), sep = "")
  failed <- failed + length(unintended)
  skipped <- skipped - length(unintended)
}
cat(sprintf("\n%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1L else 0L)
