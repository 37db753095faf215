# Data-frame rows as keys against vctrs: counting distinct rows and flagging
# duplicates of mtcars resampled to 100,000 rows with noise, each
# measurement in a fresh R process pinned to one core, the contenders of a
# task run one after the other in each repetition (in a random order), and
# the figure the median over repetitions of Corvelle's time over vctrs' in
# the same repetition. "by hand" is the way before rows(): row keys made
# with .mapply(list, ...) and given to the list-key verbs.
#
# usage: make bench-rows (installs vctrs with the other peers), or
#   Rscript bench/rows.R [REPETITIONS] [CORE] [OUT.csv]
# A child run: Rscript bench/rows.R --child CONTENDER TASK NOISE N SEED
args <- commandArgs(trailingOnly = TRUE)

# mtcars rows drawn with replacement, with noise that keeps `distinct`
# rows: "few" adds 0 or 0.1 to mpg (about 200 distinct rows), "many" also
# adds a random hundredth to wt (about 20,000).
make_rows <- function(noise, n, seed) {
  set.seed(seed)
  df <- datasets::mtcars[sample.int(nrow(datasets::mtcars), n, TRUE), ]
  rownames(df) <- NULL
  df$mpg <- df$mpg + sample(c(0, 0.1), n, TRUE)
  if (noise == "many") df$wt <- df$wt + round(stats::runif(n), 2)
  df
}

# A child run: Rscript bench/rows.R --held N prints the memory (MB) a
# session still holds after one rows_first() on N rows and rm() of all
# it returned: state the package keeps for the session.
if (length(args) && args[[1]] == "--held") {
  n <- as.integer(args[[2]])
  set.seed(1)
  df <- data.frame(a = sample.int(1000L, n, TRUE), b = sample.int(10L, n, TRUE))
  before <- sum(gc(full = TRUE)[, 2])
  invisible(Corvelle::rows_first(df))
  invisible(gc(full = TRUE))
  cat(sprintf("%.1f\n", sum(gc(full = TRUE)[, 2]) - before))
  quit(save = "no")
}

if (length(args) && args[[1]] == "--child") {
  who <- args[[2]]
  task <- args[[3]]
  df <- make_rows(args[[4]], as.integer(args[[5]]), as.integer(args[[6]]))
  # "by hand" is what a user wrote before rows(): the row keys made as
  # lists in R, then the list-key verbs.
  by_hand <- function(d) .mapply(list, unname(as.list(d)), NULL)
  f <- switch(paste(who, task),
    "by hand count" = function(d) Corvelle::hashmap_count(Corvelle::hashmap(), by_hand(d)),
    "by hand duplicates" = function(d) {
      keys <- by_hand(d)
      # The last of equal keys stays: stored last to first, the first does.
      first <- Corvelle::hashmap()
      Corvelle::hashmap_mset(first, rev(keys), rev(seq_along(keys)))
      unlist(Corvelle::hashmap_mget(first, keys), use.names = FALSE) != seq_along(keys)
    },
    "Corvelle count" = function(d) Corvelle::rows_count(d),
    "vctrs count" = function(d) vctrs::vec_count(d),
    "Corvelle duplicates" = function(d) Corvelle::rows_duplicated(d),
    "vctrs duplicates" = function(d) vctrs::vec_duplicate_detect(d)
  )
  # Warmed up (byte compilation, first touches of the heap), then timed a
  # few times in this process; the median of these is this run's figure.
  for (i in 1:2) f(df)
  times <- vapply(1:5, function(i) {
    start <- proc.time()[["elapsed"]]
    f(df)
    proc.time()[["elapsed"]] - start
  }, numeric(1))
  cat(sprintf("%.6f\n", stats::median(times)))
  quit(save = "no")
}

repetitions <- if (length(args) >= 1) as.integer(args[[1]]) else 7L
core <- if (length(args) >= 2) args[[2]] else "0"
out <- if (length(args) >= 3) args[[3]] else file.path("bench", "results", "rows.csv")
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[[1]]))
rscript <- file.path(R.home("bin"), "Rscript")
r_libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))
for (p in c("Corvelle", "vctrs")) {
  if (!requireNamespace(p, quietly = TRUE)) stop(p, " is not installed: run `make bench-rows`")
}
taskset <- nzchar(Sys.which("taskset"))

run_child <- function(who, task, noise, n, seed) {
  command <- c("--vanilla", shQuote(script), "--child", shQuote(who), task, noise, n, seed)
  out <- if (taskset) {
    system2("taskset", c("-c", core, rscript, command), stdout = TRUE, env = r_libs)
  } else {
    system2(rscript, command, stdout = TRUE, env = r_libs)
  }
  as.numeric(out[[length(out)]])
}

n <- 100000L
cases <- expand.grid(task = c("count", "duplicates"), noise = c("few", "many"), stringsAsFactors = FALSE)
results <- list()
for (rep in seq_len(repetitions)) {
  # Cases in another order each time; the two contenders of a case back to
  # back, which goes first alternating.
  for (k in sample(nrow(cases))) {
    task <- cases$task[[k]]
    noise <- cases$noise[[k]]
    order <- sample(c("Corvelle", "vctrs", "by hand"))
    seconds <- vapply(order, function(who) run_child(who, task, noise, n, 1000L + rep), numeric(1))
    results[[length(results) + 1L]] <- data.frame(
      rep = rep, task = task, noise = noise, n = n,
      corvelle_ms = 1000 * seconds[["Corvelle"]], vctrs_ms = 1000 * seconds[["vctrs"]],
      by_hand_ms = 1000 * seconds[["by hand"]]
    )
  }
}
results <- do.call(rbind, results)
results$ratio <- results$corvelle_ms / results$vctrs_ms
results$by_hand_ratio <- results$by_hand_ms / results$vctrs_ms
utils::write.csv(results, out, row.names = FALSE)

summary <- do.call(rbind, lapply(split(results, list(results$task, results$noise), drop = TRUE), function(r) {
  data.frame(task = r$task[[1]], noise = r$noise[[1]], n = r$n[[1]],
             corvelle_ms = stats::median(r$corvelle_ms), vctrs_ms = stats::median(r$vctrs_ms),
             ratio_median = stats::median(r$ratio), ratio_min = min(r$ratio), ratio_max = max(r$ratio),
             by_hand_ms = stats::median(r$by_hand_ms), by_hand_ratio = stats::median(r$by_hand_ratio))
}))
rownames(summary) <- NULL
cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
print(summary, digits = 3)
held <- system2(rscript, c("--vanilla", shQuote(script), "--held", "1000000"), stdout = TRUE, env = r_libs)
cat(sprintf("held after one rows_first() on 1e6 rows, its result removed: %s MB\n", held[[length(held)]]))
