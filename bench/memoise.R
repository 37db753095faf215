# Memoised recursion: hashmap_memoise() against the same memo written by hand
# with hashmap_get()/hashmap_set(), against memoise::memoise() where that one
# can recurse deep enough, and the cost of a bound (max_entries).
#
# The task is the 0/1 knapsack by recursion on (item, capacity left), keyed
# by list(i, c) as a user writes it. Every contender runs in a fresh R
# process pinned to cores 9-11, the contenders of one repetition in a
# random order, and each process times the whole solve three times after
# one warm-up solve (the memo emptied before each), keeping the median.
# Reported: ns per call of the memoised function, and the median over the
# repetitions of each contender's ratio to the hand-written memo of the
# same repetition.
#
# The run ends with the depth rows: how deep a function recursing through
# its own name goes, unmemoised and memoised, in one fresh process on the
# default stacks (tests/testthat/fixtures/memoise-depth.R, whose test holds
# the memoised depth to 95% of f's). `depth` prints those rows alone, for
# another R (the current release's, in its chroot) without memoise.
#
# usage: Rscript bench/memoise.R [REPETITIONS] [OUT.csv]   (Corvelle and
#        memoise installed where R_LIBS points; tools/install-missing.R
#        installs memoise)
#        Rscript bench/memoise.R depth
#        Rscript bench/memoise.R worker TASK CONTENDER SEED   (one process)
args <- commandArgs(trailingOnly = TRUE)
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[[1L]]))

# The depth rows, from the test's fixture run in a fresh process.
depth_rows <- function() {
  fixture <- file.path(dirname(script), "..", "tests", "testthat", "fixtures", "memoise-depth.R")
  code <- c("suppressPackageStartupMessages(library(Corvelle))",
            sprintf("fixture <- function(name) file.path(%s, paste0(name, '.R'))",
                    deparse(normalizePath(dirname(fixture)))),
            readLines(fixture))
  file <- tempfile(fileext = ".R")
  writeLines(code, file)
  lines <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", file), stdout = TRUE)
  depths <- read.table(text = lines, col.names = c("shape", "plain", "memoised"))
  cat(sprintf("# depth, %s, default stacks (C %s), one process\n", R.version.string,
              paste(system("ulimit -s", intern = TRUE), "kB")))
  cat(sprintf("%-16s %-22s %8s %8s\n", "depth", "f", "plain", "memoised"))
  for (i in seq_len(nrow(depths))) {
    cat(sprintf("%-16s %-22s %8d %8d  (%.3f)\n", "depth", depths$shape[i], depths$plain[i],
                depths$memoised[i], depths$memoised[i] / depths$plain[i]))
  }
}
if (length(args) && args[[1L]] == "depth") {
  depth_rows()
  quit(save = "no")
}

tasks <- list(
  # n = 400 needs 400 levels of recursion; memoise::memoise() fails at about
  # 130 levels of this one (two arguments), so it is compared at n = 100.
  # The bound on the knapsack is ten times its states: the cost of keeping
  # recency, with nothing evicted (evicting a recursion's states makes it
  # solve them again, which measures the recursion, not the memo).
  "knapsack n=400" = list(n = 400, capacity = 250,
                          contenders = c("hand-written", "hashmap_memoise", "bounded no eviction")),
  "knapsack n=100" = list(n = 100, capacity = 250,
                          contenders = c("hand-written", "hashmap_memoise", "memoise::memoise")),
  # 1e5 calls of a cheap function on 2,000 distinct arguments drawn with a
  # skew (a few hot, many cold), under a bound of 500 that evicts.
  "lookups bound=500" = list(n = 1e5, distinct = 2000, bound = 500,
                              contenders = c("hand-written", "hashmap_memoise", "bounded evicting"))
)

if (length(args) && args[[1L]] == "worker") {
  task <- tasks[[args[[2L]]]]
  who <- args[[3L]]
  set.seed(as.integer(args[[4L]]))
  suppressPackageStartupMessages(library(Corvelle))
  memo <- hashmap()
  if (startsWith(args[[2L]], "lookups")) {
    xs <- as.double(pmin(task$distinct, ceiling(rexp(task$n, 1 / 300))))
    work <- function(x) x * 2
    hand_written <- function(x) {
      key <- list(x)
      v <- hashmap_get(memo, key)
      if (!is.null(v)) return(v)
      v <- x * 2
      hashmap_set(memo, key, v)
      v
    }
    make <- function() switch(who,
      "hand-written" = hand_written,
      "hashmap_memoise" = hashmap_memoise(work),
      "bounded evicting" = hashmap_memoise(work, max_entries = task$bound)
    )
    solve_all <- function() {
      for (x in xs) best(x)
      sum(xs[1:10])
    }
    memo_calls <- length(xs)
  } else {
    n <- task$n
    capacity <- task$capacity
    weight <- sample.int(20L, n, replace = TRUE)
    worth <- sample.int(100L, n, replace = TRUE)
    solve <- function(i, c) {
      if (i > n || c == 0L) return(0L)
      skip <- best(i + 1L, c)
      if (weight[[i]] > c) skip else max(skip, worth[[i]] + best(i + 1L, c - weight[[i]]))
    }
    # The memo a user writes by hand: one function that looks up, solves and
    # stores (a wrapper that calls solve() would hold two frames per level
    # and fail at n = 400).
    hand_written <- function(i, c) {
      key <- list(i, c)
      v <- hashmap_get(memo, key)
      if (!is.null(v)) return(v)
      v <- if (i > n || c == 0L) 0L else {
        skip <- best(i + 1L, c)
        if (weight[[i]] > c) skip else max(skip, worth[[i]] + best(i + 1L, c - weight[[i]]))
      }
      hashmap_set(memo, key, v)
      v
    }
    make <- function() switch(who,
      "hand-written" = hand_written,
      "hashmap_memoise" = hashmap_memoise(solve),
      "bounded no eviction" = hashmap_memoise(solve, max_entries = 10 * n * (capacity + 1)),
      "memoise::memoise" = memoise::memoise(solve)
    )
    solve_all <- function() best(1L, capacity)
    # Calls of the memoised function, counted apart from the timed runs:
    # the first, and one or two for each state solved.
    counted <- new.env()
    memo_calls <- 1
    count <- function(i, c) {
      key <- paste(i, c)
      if (!is.null(counted[[key]])) return()
      counted[[key]] <- TRUE
      if (i > n || c == 0L) return()
      memo_calls <<- memo_calls + 1
      count(i + 1L, c)
      if (weight[[i]] <= c) {
        memo_calls <<- memo_calls + 1
        count(i + 1L, c - weight[[i]])
      }
    }
    count(1L, capacity)
  }
  # Each solve starts from a new, empty map, as a user's first solve does
  # (a cleared map would keep its buckets, and skip the growth): the
  # hand-written memo's map is made again, and the memoised functions too
  # (their state, such as a bound's recency, starts afresh), called on a
  # tiny input first so that R's JIT has compiled them before the clock
  # starts.
  best <- make()
  run <- function() {
    memo <<- hashmap()
    if (who == "memoise::memoise") memoise::forget(best)
    if (who %in% c("hashmap_memoise", "bounded no eviction", "bounded evicting")) {
      best <<- make()
      if (startsWith(args[[2L]], "lookups")) { best(-1); best(-1) } else { best(n + 1L, 0L); best(n + 1L, 0L) }
      hashmap_clear(attr(best, "map"))
    }
    gc()
    t <- system.time(answer <- solve_all())[["elapsed"]]
    c(t, answer)
  }
  run()
  times <- replicate(3, run())
  t <- median(times[1, ])
  cat(sprintf("%s,%s,%.0f,%.0f,%d\n", args[[2L]], who, t * 1e9 / memo_calls, memo_calls, as.integer(times[2, 1])))
  quit(save = "no")
}

repetitions <- if (length(args) >= 1L) as.integer(args[[1L]]) else 5L
out <- if (length(args) >= 2L) args[[2L]] else "bench/results/memoise.csv"
taskset <- nzchar(Sys.which("taskset"))
rows <- list()
for (rep in seq_len(repetitions)) {
  for (task in names(tasks)) {
    for (who in sample(tasks[[task]]$contenders)) {
      command <- c(if (taskset) c("-c", "9-11"), file.path(R.home("bin"), "Rscript"), script, "worker",
                   shQuote(task), shQuote(who), rep)
      line <- suppressWarnings(system2(if (taskset) "taskset" else command[[1L]],
                                       if (taskset) command else command[-1L], stdout = TRUE))
      if (!is.null(attr(line, "status")) || !length(line)) stop("the worker for ", task, ", ", who, " failed")
      fields <- strsplit(line[[length(line)]], ",")[[1L]]
      rows[[length(rows) + 1L]] <- data.frame(rep = rep, task = fields[[1L]], contender = fields[[2L]],
                                              ns_per_call = as.numeric(fields[[3L]]),
                                              calls = as.numeric(fields[[4L]]), answer = as.integer(fields[[5L]]))
    }
  }
}
results <- do.call(rbind, rows)
write.csv(results, out, row.names = FALSE)
# Every contender found the same answer to the same problem.
stopifnot(all(tapply(results$answer, paste(results$task, results$rep), function(a) length(unique(a)) == 1L)))

base <- results[results$contender == "hand-written", c("rep", "task", "ns_per_call")]
names(base)[3] <- "base"
joined <- merge(results, base)
joined$ratio <- joined$ns_per_call / joined$base
summary <- aggregate(cbind(ns_per_call, ratio) ~ task + contender, joined, median)
summary <- summary[order(summary$task, summary$ratio), ]
load <- readLines("/proc/loadavg")
cat(sprintf("# %d repetitions, %s, load average %s\n", repetitions, R.version.string, load))
cat(sprintf("%-16s %-22s %8s %8s\n", "task", "contender", "ns/call", "ratio"))
for (i in seq_len(nrow(summary))) {
  cat(sprintf("%-16s %-22s %8.0f %8.2f\n", summary$task[i], summary$contender[i], summary$ns_per_call[i],
              summary$ratio[i]))
}
depth_rows()
