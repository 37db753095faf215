# Data-frame rows as keys against vctrs: counting distinct rows and flagging
# duplicates of mtcars resampled to N rows with noise, each measurement in a
# fresh R process pinned to one core, the two contenders of a task run one
# after the other in each repetition, and the figure the median over
# repetitions of Corvelle's time over vctrs' in the same repetition.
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

if (length(args) && args[[1]] == "--child") {
  who <- args[[2]]
  task <- args[[3]]
  df <- make_rows(args[[4]], as.integer(args[[5]]), as.integer(args[[6]]))
  f <- switch(paste(who, task),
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
out <- if (length(args) >= 3) args[[3]] else file.path("bench", "rows.csv")
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[[1]]))
rscript <- file.path(R.home("bin"), "Rscript")
r_libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))
for (p in c("Corvelle", "vctrs")) {
  if (!requireNamespace(p, quietly = TRUE)) stop(p, " is not installed: run `make bench-rows`")
}
taskset <- nzchar(Sys.which("taskset"))

run_child <- function(who, task, noise, n, seed) {
  command <- c("--vanilla", shQuote(script), "--child", who, task, noise, n, seed)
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
    order <- if (rep %% 2L) c("Corvelle", "vctrs") else c("vctrs", "Corvelle")
    seconds <- vapply(order, function(who) run_child(who, task, noise, n, 1000L + rep), numeric(1))
    results[[length(results) + 1L]] <- data.frame(
      rep = rep, task = task, noise = noise, n = n,
      corvelle_ms = 1000 * seconds[["Corvelle"]], vctrs_ms = 1000 * seconds[["vctrs"]]
    )
  }
}
results <- do.call(rbind, results)
results$ratio <- results$corvelle_ms / results$vctrs_ms
utils::write.csv(results, out, row.names = FALSE)

summary <- do.call(rbind, lapply(split(results, list(results$task, results$noise), drop = TRUE), function(r) {
  data.frame(task = r$task[[1]], noise = r$noise[[1]], n = r$n[[1]],
             corvelle_ms = stats::median(r$corvelle_ms), vctrs_ms = stats::median(r$vctrs_ms),
             ratio_median = stats::median(r$ratio), ratio_min = min(r$ratio), ratio_max = max(r$ratio))
}))
rownames(summary) <- NULL
cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
print(summary, digits = 3)
