# Shared maps on Redis against redux's raw commands (the floor: one round
# trip per call, one per bulk call) and storr's Redis driver.
#
# usage: Rscript bench/redis.R [REPS]        (writes bench/results/redis.csv and bench/results/redis.txt)
#        Rscript bench/redis.R one CONTENDER OP PORT   (one measurement; prints ns per key)
#
# Starts its own redis-server on a free port, pinned with taskset to core
# 8; every measurement runs in a fresh R process pinned to cores 6-7, and
# the repetitions interleave the contenders. Single-key calls probe with
# fresh strings equal to the stored keys; values are numbers. Figures are
# medians, over repetitions, of each contender's time over the raw
# command's in the same repetition. Targets: at most 1.3x raw for a single
# key, at most 1.5x raw for bulk calls, faster than storr.
args <- commandArgs(trailingOnly = TRUE)
lib <- normalizePath(".lib", mustWork = FALSE)
if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))

singles <- 4000L
bulk_n <- 1e5L
workers <- 8L
worker_calls <- 2000L

measure <- function(contender, op, port) {
  suppressPackageStartupMessages(library(Corvelle))
  r <- redux::hiredis(port = port)
  name <- paste0("bench-", contender, "-", op)
  r$DEL(name)
  keys <- paste0("key", seq_len(bulk_n))
  values <- as.list(as.double(seq_len(bulk_n)))
  probes <- sprintf("key%d", sample.int(bulk_n, singles, replace = TRUE))
  m <- redis_hashmap(name, port = port)
  st <- if (contender == "storr") redux::storr_redis_api(name, r)
  timed <- function(f) {
    f(10L)  # warm: the byte compiler, the connection
    invisible(gc())
    start <- proc.time()[["elapsed"]]
    count <- f(NULL)
    (proc.time()[["elapsed"]] - start) * 1e9 / count
  }
  # The raw contender reads fields it wrote itself: reading a shared map's
  # fields by the plain key strings would find none, and time misses.
  fill <- function() {
    if (contender == "storr") {
      st$mset(keys, values)
    } else if (contender == "raw") {
      pairs <- vector("list", 2L * bulk_n)
      pairs[seq.int(1L, by = 2L, length.out = bulk_n)] <- keys
      pairs[seq.int(2L, by = 2L, length.out = bulk_n)] <- lapply(values, as.character)
      r$command(c(list("HSET", name), pairs))
    } else {
      hashmap_mset(m, keys, values)
    }
  }
  f <- switch(paste(contender, op),
    "corvelle single_get" = {
      fill()
      function(n) { for (k in probes[seq_len(if (is.null(n)) singles else n)]) m[[k]]; singles }
    },
    "raw single_get" = {
      fill()
      function(n) { for (k in probes[seq_len(if (is.null(n)) singles else n)]) r$HGET(name, k); singles }
    },
    "corvelle single_set" = function(n) {
      i <- 0
      for (k in probes[seq_len(if (is.null(n)) singles else n)]) m[[k]] <- (i <- i + 1)
      singles
    },
    "raw single_set" = function(n) {
      i <- 0
      for (k in probes[seq_len(if (is.null(n)) singles else n)]) r$HSET(name, k, as.character(i <- i + 1))
      singles
    },
    "corvelle bulk_set" = function(n) { hashmap_mset(m, keys, values); bulk_n },
    "raw bulk_set" = function(n) {
      pairs <- vector("list", 2L * bulk_n)
      pairs[seq.int(1L, by = 2L, length.out = bulk_n)] <- keys
      pairs[seq.int(2L, by = 2L, length.out = bulk_n)] <- lapply(values, as.character)
      r$command(c(list("HSET", name), pairs))
      bulk_n
    },
    "storr bulk_set" = function(n) { st$mset(keys, values); bulk_n },
    "corvelle bulk_get" = {
      fill()
      function(n) { hashmap_mget(m, keys); bulk_n }
    },
    "raw bulk_get" = {
      fill()
      function(n) {
        got <- as.numeric(unlist(r$HMGET(name, keys)))
        if (length(got) != bulk_n) stop("raw HMGET missed stored fields")
        bulk_n
      }
    },
    "storr bulk_get" = {
      fill()
      function(n) { st$mget(keys); bulk_n }
    }
  )
  ns <- timed(f)
  r$DEL(name)
  ns
}

# Eight processes at once, each counting `worker_calls` times into one map
# (or HINCRBY on one hash): wall time from the first start to the last end.
throughput <- function(contender, port) {
  r <- redux::hiredis(port = port)
  name <- paste0("bench-throughput-", contender)
  r$DEL(name)
  code <- if (contender == "corvelle") {
    sprintf("suppressPackageStartupMessages(library(Corvelle)); m <- redis_hashmap('%s', port = %d); hashmap_count(m, 'w'); writeLines('', commandArgs(TRUE)[1]); while (!file.exists(commandArgs(TRUE)[2])) Sys.sleep(0.01); for (i in seq_len(%d)) hashmap_count(m, paste0('k', i %%%% 50))",
            name, port, worker_calls)
  } else {
    sprintf("r <- redux::hiredis(port = %d); r$PING(); writeLines('', commandArgs(TRUE)[1]); while (!file.exists(commandArgs(TRUE)[2])) Sys.sleep(0.01); for (i in seq_len(%d)) r$HINCRBY('%s', paste0('k', i %%%% 50), 1)",
            port, worker_calls, name)
  }
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  go <- tempfile()
  ready <- replicate(workers, tempfile())
  done <- paste0(ready, ".done")
  for (i in seq_len(workers)) {
    system(sprintf("(R_LIBS=%s taskset -c 6,7 Rscript --vanilla %s %s %s; touch %s)",
                   shQuote(paste(.libPaths(), collapse = ":")), script, ready[i], go, done[i]), wait = FALSE)
  }
  while (!all(file.exists(ready))) Sys.sleep(0.01)
  start <- Sys.time()
  file.create(go)
  while (!all(file.exists(done))) Sys.sleep(0.002)
  seconds <- as.numeric(Sys.time() - start, units = "secs")
  total <- workers * worker_calls / seconds
  r$DEL(name)
  total
}

if (length(args) && args[[1L]] == "one") {
  cat(measure(args[[2L]], args[[3L]], as.integer(args[[4L]])), "\n")
  quit(save = "no")
}

reps <- if (length(args)) as.integer(args[[1L]]) else 5L
port <- local({
  repeat {
    p <- sample(20000:60000, 1L)
    if (tryCatch({ close(serverSocket(p)); TRUE }, error = function(e) FALSE)) return(p)
  }
})
dir <- tempfile("redis-bench-")
dir.create(dir)
pidfile <- file.path(dir, "pid")
system2("taskset", c("-c", "8", "redis-server", "--port", port, "--bind", "127.0.0.1", "--save", "''",
                     "--appendonly", "no", "--daemonize", "yes", "--dir", dir, "--pidfile", pidfile))
while (!file.exists(pidfile)) Sys.sleep(0.05)
on.exit(tools::pskill(as.integer(readLines(pidfile))))
Sys.sleep(0.3)

loads <- numeric()
load_now <- function() as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1L])
one <- function(contender, op) {
  loads <<- c(loads, load_now())
  out <- system2("taskset", c("-c", "6,7", "Rscript", "--vanilla", "bench/redis.R", "one", contender, op, port),
                 stdout = TRUE, env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  as.numeric(tail(out, 1L))
}
plan <- list(single_get = c("corvelle", "raw"), single_set = c("corvelle", "raw"),
             bulk_set = c("corvelle", "raw", "storr"), bulk_get = c("corvelle", "raw", "storr"))
rows <- list()
for (rep in seq_len(reps)) {
  for (op in names(plan)) {
    for (contender in sample(plan[[op]])) {
      rows[[length(rows) + 1L]] <- data.frame(rep = rep, op = op, contender = contender, ns = one(contender, op))
    }
  }
  for (contender in sample(c("corvelle", "raw"))) {
    loads <- c(loads, load_now())
    rows[[length(rows) + 1L]] <- data.frame(rep = rep, op = "throughput_8", contender = contender,
                                            ns = 1e9 / throughput(contender, port))
  }
}
results <- do.call(rbind, rows)
write.csv(results, "bench/results/redis.csv", row.names = FALSE)

ratio <- function(op, contender) {
  x <- results[results$op == op, ]
  median(x$ns[x$contender == contender] / x$ns[x$contender == "raw"][match(x$rep[x$contender == contender], x$rep[x$contender == "raw"])])
}
med <- function(op, contender) median(results$ns[results$op == op & results$contender == contender])
lines <- c(
  sprintf("Shared maps on Redis (bench/redis.R), %s; %d repetitions, each in fresh processes", format(Sys.time(), "%Y-%m-%d"), reps),
  sprintf("R %s, redux %s, storr %s, redis-server %s; server on core 8, clients on cores 6-7",
          getRversion(), packageVersion("redux"), packageVersion("storr"),
          sub(".*v=([^ ]+).*", "\\1", system2("redis-server", "--version", stdout = TRUE))),
  sprintf("load average (1 minute) during the run: median %.1f, range %.1f-%.1f",
          median(loads), min(loads), max(loads)),
  "",
  sprintf("%-14s %12s %12s %12s %10s %10s", "op", "corvelle ns", "raw ns", "storr ns", "vs raw", "vs storr"))
for (op in c(names(plan), "throughput_8")) {
  has_storr <- any(results$op == op & results$contender == "storr")
  lines <- c(lines, sprintf("%-14s %12.0f %12.0f %12s %9.2fx %10s", op, med(op, "corvelle"), med(op, "raw"),
                            if (has_storr) sprintf("%.0f", med(op, "storr")) else "-",
                            ratio(op, "corvelle"),
                            if (has_storr) sprintf("%.2fx", median(results$ns[results$op == op & results$contender == "corvelle"] /
                                                                     results$ns[results$op == op & results$contender == "storr"])) else "-"))
}
lines <- c(lines, "",
           "ns are per key (bulk: per key of 1e5; throughput_8: wall time per count of eight processes at once);",
           "vs raw and vs storr: medians of per-repetition ratios. Targets: single <= 1.3x, bulk <= 1.5x raw, below storr.")
writeLines(lines, "bench/results/redis.txt")
writeLines(lines)
