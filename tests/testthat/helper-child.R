# Child R processes, for tests that may crash R or need a fresh session.

# With `memcheck`, a suite run under valgrind (make valgrind) runs the child
# under valgrind's memcheck too, and any error it reports fails the test:
# for children that read untrusted input, whose faults the parent's
# valgrind cannot see.
run_child <- function(code, memory_limit_kb = NULL, library = TRUE, dir = NULL, args = NULL,
                      stack_kb = NULL, memcheck = FALSE) {
  # Child processes, address-space limits and signals are for our machines.
  testthat::skip_on_cran()
  script <- tempfile(fileext = ".R")
  writeLines(c(if (library) "suppressPackageStartupMessages(library(Corvelle))", code), script)
  memcheck <- memcheck && under_valgrind()
  options <- if (is.null(args)) "--vanilla" else c("--no-environ --no-site-file --no-init-file", args)
  if (memcheck) {
    r <- shQuote(file.path(R.home("bin"), "R"))
    valgrind <- shQuote(paste0("valgrind -q --leak-check=no --error-exitcode=", valgrind_status))
    command <- paste(r, "-d", valgrind, paste(options, collapse = " "), "--no-echo -f", shQuote(script), "2>&1")
  } else {
    rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
    command <- paste(rscript, paste(options, collapse = " "), shQuote(script), "2>&1")
  }
  if (!is.null(dir)) command <- paste("cd", shQuote(dir), "&&", command)
  if (!is.null(memory_limit_kb)) command <- paste("ulimit -v", memory_limit_kb, ";", command)
  if (!is.null(stack_kb)) command <- paste("ulimit -s", stack_kb, ";", command)
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))
  # Under valgrind the preload is valgrind's own, which a child run without
  # valgrind must not inherit; a sanitized child needs its runtime.
  if (!sanitized()) env <- c(env, "LD_PRELOAD=")
  output <- suppressWarnings(system2("bash", c("-c", shQuote(command)), stdout = TRUE, env = env))
  status <- attr(output, "status") %||% 0L
  if (memcheck && status == valgrind_status) {
    testthat::fail(paste(c("valgrind found errors in a child:", output), collapse = "\n"))
  }
  list(status = status, output = output)
}

# The exit status of a child in which valgrind found errors.
valgrind_status <- 97L

`%||%` <- function(a, b) if (is.null(a)) b else a

sanitized <- function() nzchar(Sys.getenv("CORVELLE_SANITIZED"))

skip_under_sanitizer <- function() {
  if (sanitized()) skip("address-space limits do not combine with the sanitizer runtime")
}

consistent_map_check <- c(
  "listed <- hashmap_entries(m)",
  "stopifnot(length(listed$keys) == length(m))",
  "for (i in seq_along(listed$keys)) stopifnot(identical(m[[listed$keys[[i]]]], listed$values[[i]]))",
  "stopifnot(identical(m[['a']], 1))",
  "m[['after']] <- 2; stopifnot(identical(m[['after']], 2))",
  "invisible(gc()); cat('OK\\n')"
)

# Evaluates `code` with `dir` as the working directory.
withr_dir <- function(dir, code) {
  old <- setwd(dir)
  on.exit(setwd(old))
  code
}

under_valgrind <- function() nzchar(Sys.getenv("CORVELLE_VALGRIND"))

# Tests that do heavy work to measure something valgrind measures itself
# (native memory) or that would take minutes under it.
skip_under_valgrind <- function(why = "too slow under valgrind, which checks memory itself") {
  if (under_valgrind()) skip(why)
}
