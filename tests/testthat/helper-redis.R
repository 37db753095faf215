# A Redis server of the suite's own for the shared maps' tests: started on
# a free loopback port by the first test that asks for one, stopped when
# the R session ends. Tests that need one skip, saying why, where
# redis-server or the redux package cannot be had (`make deps` installs
# both where it can).

skip_without_redis <- function() {
  if (!nzchar(Sys.which("redis-server"))) testthat::skip("needs redis-server (Debian's redis-server package)")
  if (!requireNamespace("redux", quietly = TRUE)) testthat::skip("needs the redux package for shared maps")
}

free_port <- function() {
  for (attempt in 1:50) {
    port <- sample(20000:60000, 1L)
    free <- tryCatch({
      close(serverSocket(port))
      TRUE
    }, error = function(e) FALSE)
    if (free) return(port)
  }
  stop("no free port found")
}

# Starts redis-server on `port` with `options` (character, as on its
# command line) and waits until it answers; returns its process id.
start_redis <- function(port, dir = tempfile("redis-"), options = c("--save", "''", "--appendonly", "no")) {
  dir.create(dir, showWarnings = FALSE)
  pidfile <- file.path(dir, "redis.pid")
  unlink(pidfile)
  status <- system2("redis-server", c("--port", port, "--bind", "127.0.0.1", "--dir", shQuote(dir),
                                      "--daemonize", "yes", "--pidfile", shQuote(pidfile), options),
                    stdout = FALSE, stderr = FALSE, env = "LD_PRELOAD=")
  if (status != 0) stop("redis-server did not start")
  for (i in 1:200) {
    up <- file.exists(pidfile) && tryCatch(redux::hiredis(port = port)$PING() == "PONG", error = function(e) FALSE)
    if (up) return(as.integer(readLines(pidfile)))
    Sys.sleep(0.025)
  }
  stop("redis-server did not answer on port ", port)
}

stop_redis <- function(pid) {
  tools::pskill(pid, tools::SIGKILL)
  # Gone once signal 0 cannot reach it.
  for (i in 1:200) {
    if (!isTRUE(tools::pskill(pid, 0L))) return(invisible())
    Sys.sleep(0.025)
  }
}

test_redis <- local({
  server <- NULL
  function() {
    skip_without_redis()
    if (is.null(server)) {
      port <- free_port()
      pid <- start_redis(port)
      server <<- new.env()
      server$port <- port
      server$pid <- pid
      reg.finalizer(server, function(s) stop_redis(s$pid), onexit = TRUE)
    }
    server
  }
})

# A shared map on the suite's server under a name of its own, empty. The
# server, and every map on it, goes when the run ends.
local_shared_map <- function() {
  server <- test_redis()
  m <- redis_hashmap(paste0("corvelle-test-", basename(tempfile(""))), port = server$port)
  hashmap_clear(m)
  m
}

# Runs `code` (R source lines) in `n` fresh R processes at once, each with
# `env` (a named character vector) added to its environment; waits for all
# and returns their outputs, one character vector per process.
run_shared_children <- function(code, n = 1L, env = character()) {
  script <- tempfile(fileext = ".R")
  writeLines(c("suppressPackageStartupMessages(library(Corvelle))", code), script)
  outs <- vapply(seq_len(n), function(i) tempfile(), "")
  dones <- paste0(outs, ".done")
  vars <- c(R_LIBS = paste(.libPaths(), collapse = ":"), env)
  prefix <- paste(paste0(names(vars), "=", shQuote(vars)), collapse = " ")
  for (i in seq_len(n)) {
    system(sprintf("(%s CHILD=%d %s --vanilla %s > %s 2>&1; echo $? > %s)", prefix, i,
                   shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script), shQuote(outs[i]),
                   shQuote(dones[i])), wait = FALSE)
  }
  for (t in 1:1200) {
    if (all(file.exists(dones)) && all(nzchar(vapply(dones, function(f) paste(readLines(f), collapse = ""), "")))) break
    Sys.sleep(0.05)
  }
  lapply(seq_len(n), function(i) {
    status <- readLines(dones[i])
    out <- readLines(outs[i])
    if (!identical(status, "0")) stop("child ", i, " failed:\n", paste(out, collapse = "\n"))
    out
  })
}
