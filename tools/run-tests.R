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

# Every skip, with its reason and where it was met. testthat keeps a skip
# met inside test_that() in that test's results (class expectation_skip),
# but drops one met outside any test (a skip at the top of a file, which
# silences the whole file): a reporter of our own sees both.
SkipRecorder <- R6::R6Class("SkipRecorder", inherit = testthat::Reporter, public = list(
  reasons = character(),
  places = character(),
  file = "",
  start_file = function(filename) self$file <- filename,
  add_result = function(context, test, result) {
    if (!inherits(result, "expectation_skip")) return(invisible())
    self$reasons <- c(self$reasons, sub("^Reason: ", "", conditionMessage(result)))
    where <- if (is.null(test)) "outside any test" else sprintf("\"%s\"", test)
    self$places <- c(self$places, paste0(basename(self$file), ", ", where))
  }
))
recorder <- SkipRecorder$new()
reporter <- testthat::MultiReporter$new(list(testthat::SummaryReporter$new(), recorder))
results <- testthat::test_dir("tests/testthat", package = "Corvelle", load_package = "installed",
                              filter = filter, reporter = reporter, stop_on_failure = FALSE)
frame <- as.data.frame(results)
failed <- sum(frame$failed) + sum(frame$error)
passed <- sum(frame$nb) - sum(frame$failed) - sum(frame$skipped) - sum(frame$warning)
skip_reasons <- recorder$reasons
skipped <- length(skip_reasons)

# A skip is a test that did not run: only these reasons are intended (a
# platform, a tool's own limits, CRAN). Any other skip fails the run, so a
# test cannot go silent. testthat reports a test that made no expectation
# as skipped ("empty test"): that is a test that checks nothing, and fails
# the run too.
intended_skips <- c("sanitizer runtime", "under valgrind", "On CRAN", "needs a UTF-8 locale", "needs a latin1 locale", "does not report its use",
                    "On Windows", "R before 4.3 has no ALTREP lists",
                    "needs redis-server", "needs the redux package")
intended <- vapply(skip_reasons, function(reason) any(vapply(intended_skips, grepl, logical(1), reason, fixed = TRUE)),
                   logical(1), USE.NAMES = FALSE)
unintended <- paste0(recorder$places, ": ", skip_reasons)[!intended]
if (length(unintended)) {
  cat("\nskips that are not intended, counted as failures:\n", paste0("  ", unintended, "\n"), sep = "")
  failed <- failed + length(unintended)
  skipped <- skipped - length(unintended)
}
cat(sprintf("\n%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1L else 0L)
