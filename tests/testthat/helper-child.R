# Child R processes, for tests that may crash R or need a fresh session.
#
# run_child(name) runs the script fixtures/<name>.R in a fresh R process
# and returns its exit status and its output lines. The script finds
# `params`, the list given here, and `fixture(other)`, the path of another
# fixture to source(); with `library`, Corvelle is attached first. `dir` is
# the child's working directory, `args` its R options in place of
# --vanilla, and `memory_limit_kb` and `stack_kb` bound its address space
# and C stack.
#
# With `memcheck`, a suite run under valgrind (make valgrind) runs the child
# under valgrind's memcheck too, and any error it reports fails the test:
# for children that read untrusted input, whose faults the parent's
# valgrind cannot see.
#
# With `interrupt` (seconds), the child runs in the background and gets
# SIGINT, as Ctrl-C sends it, that long after it creates the file named by
# `ready_file`; it finds the delay as `interrupt_after`.
run_child <- function(name, params = list(), memory_limit_kb = NULL, library = TRUE, dir = NULL,
                      args = NULL, stack_kb = NULL, memcheck = FALSE, interrupt = NULL) {
  # Child processes, address-space limits and signals are for our machines.
  testthat::skip_on_cran()
  fixtures <- normalizePath(testthat::test_path("fixtures"))
  source_file <- file.path(fixtures, paste0(name, ".R"))
  stopifnot(file.exists(source_file))
  ready <- tempfile()
  script <- tempfile(fileext = ".R")
  writeLines(c(
    if (library) "suppressPackageStartupMessages(library(Corvelle))",
    paste("params <-", paste(deparse(params), collapse = "\n")),
    sprintf("fixture <- function(name) file.path(%s, paste0(name, '.R'))", deparse(fixtures)),
    if (!is.null(interrupt)) c(sprintf("ready_file <- %s", deparse(ready)), sprintf("interrupt_after <- %s", interrupt)),
    readLines(source_file)
  ), script)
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
  if (!is.null(interrupt)) {
    # A job started in the background by a non-interactive shell has
    # SIGINT ignored, and newer R keeps it so: the child gets the default
    # action back first.
    default_signal <- system2("env", c("--default-signal=INT", "true"), stdout = FALSE, stderr = FALSE) == 0
    out <- tempfile()
    command <- paste(
      if (default_signal) "env --default-signal=INT", sub(" 2>&1$", "", command), ">", shQuote(out), "2>&1 & pid=$!;",
      "while [ ! -e", shQuote(ready), "]; do sleep 0.05; done; sleep", interrupt, "; kill -INT $pid; wait $pid;",
      "status=$?; cat", shQuote(out), "; exit $status"
    )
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

under_valgrind <- function() nzchar(Sys.getenv("CORVELLE_VALGRIND"))

# Tests that do heavy work to measure something valgrind measures itself
# (native memory) or that would take minutes under it.
skip_under_valgrind <- function(why = "too slow under valgrind, which checks memory itself") {
  if (under_valgrind()) skip(why)
}
