# Benchmarks of Corvelle against its peers: insert n distinct keys, look up
# present keys, look up absent keys, remove keys, for several key kinds and
# sizes; bulk calls where a peer has them; memory per entry.
#
# usage: Rscript bench/run.R [quick]    (writes bench/results.md, bench/time-per-op.png)
args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
here <- if (file.exists("bench/peers.R")) "bench" else "."
source(file.path(here, "peers.R"))
suppressPackageStartupMessages({
  library(Corvelle)
  for (p in c("fastmap", "collections", "hash", "bench")) requireNamespace(p, quietly = TRUE)
})

sizes <- if (quick) c(1e3, 1e4) else c(1e3, 1e4, 1e5, 1e6)
# Single-key loops run over at most this many keys, on a map of n entries.
sample_cap <- if (quick) 1e4 else 1e5

now <- function() as.numeric(bench::hires_time())

# Runs `body` once for every key of `keys` (as `k`, with value `v`), in `env`,
# and returns nanoseconds per key.
# Code under measurement runs as a byte-compiled function, as it would in
# a user's package or script.
compiled <- function(body, env) {
  compiler::cmpfun(eval(call("function", NULL, body), env))
}

time_loop <- function(body, env, keys) {
  env$keys_ <- keys
  env$v <- 1
  run <- compiled(bquote(for (k in keys_) .(body)), env)
  start <- now()
  run()
  (now() - start) * 1e9 / length(keys)
}

time_once <- function(expr, env, count) {
  run <- compiled(expr, env)
  start <- now()
  run()
  (now() - start) * 1e9 / count
}

results <- list()
record <- function(...) results[[length(results) + 1L]] <<- data.frame(...)

for (kind in all_kinds) {
  for (n in sizes) {
    keys <- make_keys(kind, n)
    values <- as.list(seq_len(n))
    absent <- make_keys(kind, min(n, sample_cap), offset = n)
    probe <- keys[sample.int(n, min(n, sample_cap))]
    for (p in peers) {
      if (!(kind %in% p$kinds)) next
      if (!requireNamespace(strsplit(p$name, "::| ")[[1]][1], quietly = TRUE) &&
          !p$name %in% c("environment", "utils::hashtab", "Corvelle functions")) next
      env <- new.env()
      env$map <- eval(p$create)
      gc()
      insert <- time_loop(p$set, env, keys)
      record(kind = kind, n = n, peer = p$name, op = "insert", ns = insert)
      record(kind = kind, n = n, peer = p$name, op = "get present",
             ns = time_loop(p$get, env, probe))
      record(kind = kind, n = n, peer = p$name, op = "get absent",
             ns = time_loop(p$get, env, absent))
      record(kind = kind, n = n, peer = p$name, op = "remove",
             ns = time_loop(p$remove, env, probe))
      if (!is.null(p$bulk_set)) {
        env$map <- eval(p$create)
        env$keys <- keys
        env$values <- values
        gc()
        record(kind = kind, n = n, peer = p$name, op = "bulk set",
               ns = time_once(p$bulk_set, env, n))
        record(kind = kind, n = n, peer = p$name, op = "bulk get",
               ns = time_once(p$bulk_get, env, n))
        # The same calls with the keys in random order, as keys gathered
        # elsewhere come: each key then lies somewhere else in memory.
        env$keys <- probe
        env$values <- values[seq_along(probe)]
        record(kind = kind, n = n, peer = p$name, op = "bulk get, random order",
               ns = time_once(p$bulk_get, env, length(probe)))
        env$map <- eval(p$create)
        gc()
        record(kind = kind, n = n, peer = p$name, op = "bulk set, random order",
               ns = time_once(p$bulk_set, env, length(probe)))
      }
      rm(env)
    }
    cat(sprintf("%-12s n = %g done\n", kind, n))
  }
}
timings <- do.call(rbind, results)

# Memory per entry: in a fresh R process per peer, growth of the resident
# set while one map of `memory_n` entries is built from keys and values that
# already exist.
memory_n <- if (quick) 1e4 else 1e6
memory_script <- file.path(here, "memory.R")
helper_dir <- tempfile("corvelle-bench-")
dir.create(helper_dir)
file.copy(file.path(here, "native", "malloc_in_use.c"), helper_dir)
system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", file.path(helper_dir, "malloc_in_use.c")),
        stdout = FALSE, stderr = FALSE)
malloc_helper <- file.path(helper_dir, paste0("malloc_in_use", .Platform$dynlib.ext))
memory_rows <- list()
for (kind in c("string", "small list")) {
  for (p in peers) {
    if (!(kind %in% p$kinds) || p$name == "Corvelle functions") next
    out <- system2(file.path(R.home("bin"), "Rscript"),
                   c(shQuote(memory_script), shQuote(here), shQuote(p$name), shQuote(kind), memory_n,
                     shQuote(malloc_helper)),
                   stdout = TRUE)
    memory_rows[[length(memory_rows) + 1L]] <- data.frame(
      kind = kind, peer = p$name, bytes_per_entry = as.numeric(utils::tail(out, 1L)))
  }
}
memory <- do.call(rbind, memory_rows)
attr(memory, "n") <- memory_n

utils::write.csv(timings, file.path(here, "timings.csv"), row.names = FALSE)
utils::write.csv(memory, file.path(here, "memory.csv"), row.names = FALSE)
source(file.path(here, "report.R"))
write_report(timings, memory, sizes, file.path(here, "results.md"), file.path(here, "time-per-op.png"))
cat("wrote", file.path(here, "results.md"), "and", file.path(here, "time-per-op.png"), "\n")
