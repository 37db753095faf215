# Corvelle's bulk verbs against R's vector forms on the same data: lookups
# against match() and %in%, building a set against unique() and
# anyDuplicated(), counting against table() and unique() + match() +
# tabulate(), set algebra against union(), intersect() and setdiff(), and
# the vector listing against unlist() of the list listing.
#
# Every contender runs in a fresh R process per repetition, pinned to one
# core with taskset; the repetitions are interleaved (each runs every
# contender once, in a shuffled order), and each cell is the median over
# the repetitions of Corvelle's time over the vector form's time measured in
# the same repetition, with the range of those ratios.
#
# usage (from the repository's root, with the package installed in .lib):
#   make bench-vector-forms
# or  R_LIBS=.lib Rscript bench/vector-forms.R [--reps N] [--cores 3,4] [--sizes 1e5,1e6]
#   writes bench/vector-forms.csv (every timing) and bench/vector-forms.txt
#   (the table), and puts the table in README.md between its markers.
#   Rscript bench/vector-forms.R --report   remakes the table and the README's
#   copy from bench/vector-forms.csv without measuring.
# One child: Rscript bench/vector-forms.R --one TASK KIND N SEED CONTENDER
# prints the seconds the contender's call took.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) default else args[[at + 1L]]
}

# The data of one repetition: the same for every contender, from the seed.
make_data <- function(task, kind, n) {
  draw <- function(count, pool) {
    if (kind == "string") sprintf("w%09d", sample.int(1e9, pool)[sample.int(pool, count, replace = TRUE)])
    else sample.int(1e9, pool)[sample.int(pool, count, replace = TRUE)]
  }
  distinct <- function(count) {
    if (kind == "string") sprintf("w%09d", sample.int(1e9, count)) else sample.int(1e9, count)
  }
  switch(task,
    # n distinct keys; n probes in random order, half of them present.
    "bulk get" = , "bulk has" = {
      keys <- distinct(2L * n)
      list(keys = keys[seq_len(n)], probes = sample(c(keys[sample.int(n, n %/% 2L)], keys[n + seq_len(n - n %/% 2L)])))
    },
    # n elements drawn from n/2 distinct values (build), n/10 (count: words).
    "build" = list(x = draw(n, n %/% 2L)),
    "count" = list(x = draw(n, max(1L, n %/% 10L))),
    # Two collections of n distinct elements each, half shared.
    "union" = , "intersect" = , "diff" = {
      keys <- distinct(n + n %/% 2L)
      list(a = keys[seq_len(n)], b = sample(keys[n %/% 2L + seq_len(n)]))
    },
    "listing" = list(keys = distinct(n))
  )
}

# Each task: what is built before the clock starts, and the timed call, for
# Corvelle and for each vector form.
tasks <- list(
  "bulk get" = list(
    "Corvelle hashmap_mget()" = list(setup = function(d) list(m = Corvelle::hashmap(d$keys, seq_along(d$keys)), p = d$probes),
                                     run = function(s) Corvelle::hashmap_mget(s$m, s$p)),
    "values[match()]" = list(setup = function(d) list(k = d$keys, v = seq_along(d$keys), p = d$probes),
                             run = function(s) s$v[match(s$p, s$k)])),
  "bulk has" = list(
    "Corvelle hashset_mhas()" = list(setup = function(d) list(s = Corvelle::hashset(d$keys), p = d$probes),
                                     run = function(s) Corvelle::hashset_mhas(s$s, s$p)),
    "%in%" = list(setup = function(d) list(k = d$keys, p = d$probes), run = function(s) s$p %in% s$k),
    "vctrs::vec_in()" = list(setup = function(d) list(k = d$keys, p = d$probes),
                             run = function(s) vctrs::vec_in(s$p, s$k))),
  "build" = list(
    "Corvelle hashset()" = list(setup = function(d) d, run = function(s) Corvelle::hashset(s$x)),
    "unique()" = list(setup = function(d) d, run = function(s) unique(s$x)),
    "anyDuplicated()" = list(setup = function(d) d, run = function(s) anyDuplicated(s$x)),
    "vctrs::vec_unique()" = list(setup = function(d) d, run = function(s) vctrs::vec_unique(s$x))),
  "count" = list(
    "Corvelle hashmap_count()" = list(setup = function(d) d, run = function(s) Corvelle::hashmap_count(Corvelle::hashmap(), s$x)),
    "table()" = list(setup = function(d) d, run = function(s) table(s$x)),
    "unique() + match() + tabulate()" = list(setup = function(d) d, run = function(s) {
      u <- unique(s$x)
      tabulate(match(s$x, u), length(u))
    }),
    "vctrs::vec_count()" = list(setup = function(d) d, run = function(s) vctrs::vec_count(s$x))),
  "union" = list(
    "Corvelle hashset_union()" = list(setup = function(d) list(a = Corvelle::hashset(d$a), b = Corvelle::hashset(d$b)),
                                      run = function(s) Corvelle::hashset_union(s$a, s$b)),
    "union()" = list(setup = function(d) d, run = function(s) union(s$a, s$b))),
  "intersect" = list(
    "Corvelle hashset_intersect()" = list(setup = function(d) list(a = Corvelle::hashset(d$a), b = Corvelle::hashset(d$b)),
                                          run = function(s) Corvelle::hashset_intersect(s$a, s$b)),
    "intersect()" = list(setup = function(d) d, run = function(s) intersect(s$a, s$b))),
  "diff" = list(
    "Corvelle hashset_diff()" = list(setup = function(d) list(a = Corvelle::hashset(d$a), b = Corvelle::hashset(d$b)),
                                     run = function(s) Corvelle::hashset_diff(s$a, s$b)),
    "setdiff()" = list(setup = function(d) d, run = function(s) setdiff(s$a, s$b))),
  "listing" = list(
    "Corvelle hashmap_keys(as_vector = TRUE)" = list(setup = function(d) Corvelle::hashmap(d$keys, 1L),
                                                     run = function(s) Corvelle::hashmap_keys(s, as_vector = TRUE)),
    "unlist(hashmap_keys())" = list(setup = function(d) Corvelle::hashmap(d$keys, 1L),
                                    run = function(s) unlist(Corvelle::hashmap_keys(s), use.names = FALSE))),
  "as.data.frame" = list(
    "Corvelle as.data.frame()" = list(setup = function(d) Corvelle::hashmap(d$keys, seq_along(d$keys)),
                                      run = function(s) as.data.frame(s)),
    "hashmap_entries() + unlist()" = list(setup = function(d) Corvelle::hashmap(d$keys, seq_along(d$keys)),
                                          run = function(s) {
                                            e <- Corvelle::hashmap_entries(s)
                                            data.frame(key = unlist(e$keys, use.names = FALSE),
                                                       value = unlist(e$values, use.names = FALSE))
                                          }))
)
data_of <- function(task) if (task == "as.data.frame") "listing" else task

if (identical(args[1], "--one")) {
  task <- args[[2]]
  kind <- args[[3]]
  n <- as.integer(as.numeric(args[[4]]))
  set.seed(as.integer(args[[5]]))
  way <- tasks[[task]][[args[[6]]]]
  suppressPackageStartupMessages(loadNamespace("Corvelle"))
  data <- make_data(data_of(task), kind, n)
  state <- way$setup(data)
  # The call runs once before it is timed (loading and compiling code, R's
  # heap grown to its size), then once after a full collection.
  run <- compiler::cmpfun(way$run)
  invisible(run(state))
  invisible(gc(full = TRUE))
  t0 <- Sys.time()
  invisible(run(state))
  cat(format(as.numeric(Sys.time() - t0, units = "secs"), digits = 6), "\n")
  quit(save = "no")
}

here <- if (file.exists("bench/vector-forms.R")) "bench" else "."
csv <- file.path(here, "vector-forms.csv")
txt <- file.path(here, "vector-forms.txt")
readme <- file.path(here, "..", "README.md")

fmt <- function(x) sprintf("%.2fx", x)
report <- function(timings, load) {
  corvelle <- startsWith(timings$contender, "Corvelle")
  ours <- timings[corvelle, ]
  theirs <- timings[!corvelle, ]
  joined <- merge(theirs, ours[, c("rep", "task", "kind", "n", "seconds")], by = c("rep", "task", "kind", "n"),
                  suffixes = c("", ".corvelle"))
  joined$ratio <- joined$seconds.corvelle / joined$seconds
  cells <- aggregate(cbind(ratio, seconds, seconds.corvelle) ~ task + kind + n + contender, joined, median)
  lo <- aggregate(ratio ~ task + kind + n + contender, joined, min)
  hi <- aggregate(ratio ~ task + kind + n + contender, joined, max)
  cells$text <- sprintf("%s (%.2f-%.2f)", fmt(cells$ratio), lo$ratio, hi$ratio)
  cells$order <- match(cells$task, names(tasks))
  cells <- cells[order(cells$order, -xtfrm(cells$kind), cells$n, cells$contender), ]
  sizes <- sort(unique(cells$n))
  kinds <- c("string", "integer")
  header <- c("| task | vector form | ", paste(sprintf("%s, %s", rep(kinds, each = length(sizes)),
                                                   format(rep(sizes, length(kinds)), big.mark = ",", scientific = FALSE, trim = TRUE)),
                                           collapse = " | "), " |")
  lines <- c(paste(header, collapse = ""), paste0("|---|---|", strrep("---|", length(kinds) * length(sizes))))
  for (key in unique(paste(cells$task, cells$contender, sep = "\r"))) {
    parts <- strsplit(key, "\r")[[1]]
    row <- cells[cells$task == parts[1] & cells$contender == parts[2], ]
    values <- vapply(kinds, function(k) vapply(sizes, function(s) {
      hit <- row$text[row$kind == k & row$n == s]
      if (length(hit)) hit else "-"
    }, ""), character(length(sizes)))
    us <- names(tasks[[parts[1]]])[1]
    lines <- c(lines, sprintf("| %s: `%s` | `%s` | %s |", parts[1], sub("^Corvelle ", "", us), parts[2],
                              paste(values, collapse = " | ")))
  }
  c(lines, "", load)
}

write_readme <- function(table) {
  if (!file.exists(readme)) return(invisible())
  text <- readLines(readme, encoding = "UTF-8")
  start <- grep("^<!-- vector forms: made by bench/vector-forms.R -->", text)
  end <- grep("^<!-- end of vector forms -->", text)
  if (length(start) != 1L || length(end) != 1L || end < start) {
    message("README.md has no vector-forms markers: the table is in ", txt)
    return(invisible())
  }
  writeLines(c(text[seq_len(start)], table, text[end:length(text)]), readme, useBytes = TRUE)
}

# The table as a file of its own, saying how it was made.
write_txt <- function(table) {
  writeLines(c(
    "Corvelle's time over the vector form's, median over interleaved repetitions in fresh processes",
    "(range in brackets); below 1 Corvelle is faster. Made by `make bench-vector-forms`",
    "(bench/vector-forms.R); every timing is in bench/vector-forms.csv.",
    "", table), txt)
}

if (identical(args[1], "--report")) {
  timings <- utils::read.csv(csv, stringsAsFactors = FALSE)
  old <- readLines(txt)
  load <- old[startsWith(old, "Load") | grepl("^R [0-9]", old)]
  table <- report(timings, load)
  write_txt(table)
  write_readme(table)
  quit(save = "no")
}

reps <- as.integer(option("--reps", "5"))
cores <- as.integer(strsplit(option("--cores", "2"), ",")[[1]])
sizes <- as.numeric(strsplit(option("--sizes", "1e5,1e6"), ",")[[1]])
kinds <- c("string", "integer")
have_vctrs <- requireNamespace("vctrs", quietly = TRUE)
jobs <- list()
for (task in names(tasks)) for (kind in kinds) for (n in sizes) for (who in names(tasks[[task]])) {
  if (!have_vctrs && startsWith(who, "vctrs")) next
  jobs[[length(jobs) + 1L]] <- list(task = task, kind = kind, n = n, who = who)
}
rscript <- file.path(R.home("bin"), "Rscript")
script <- file.path(here, "vector-forms.R")
load_samples <- numeric()
rows <- list()
for (rep in seq_len(reps)) {
  seed <- 1000L + rep
  order <- sample(seq_along(jobs))
  # The cores run jobs side by side, one per core, each job alone on its core.
  for (batch in split(order, ceiling(seq_along(order) / length(cores)))) {
    outs <- vector("list", length(batch))
    files <- character(length(batch))
    for (j in seq_along(batch)) {
      job <- jobs[[batch[j]]]
      files[j] <- tempfile()
      cmd <- sprintf("(taskset -c %d %s %s --one %s %s %s %d %s > %s 2>&1; touch %s.done)", cores[j], shQuote(rscript),
                     shQuote(script), shQuote(job$task), job$kind, format(job$n, scientific = FALSE), seed,
                     shQuote(job$who), files[j], files[j])
      system(cmd, wait = FALSE)
    }
    while (!all(file.exists(paste0(files, ".done")))) Sys.sleep(0.02)
    for (j in seq_along(batch)) {
      job <- jobs[[batch[j]]]
      out <- readLines(files[j], warn = FALSE)
      secs <- suppressWarnings(as.numeric(out[grepl("^[0-9.e+-]+ *$", out)]))
      if (!length(secs)) stop("child failed: ", job$task, " ", job$who, "\n", paste(out, collapse = "\n"))
      rows[[length(rows) + 1L]] <- data.frame(rep = rep, task = job$task, kind = job$kind, n = job$n,
                                              contender = job$who, seconds = secs[[1]])
      unlink(c(files[j], paste0(files[j], ".done")))
    }
    load_samples <- c(load_samples, as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]))
  }
  message(sprintf("repetition %d of %d done", rep, reps))
}
timings <- do.call(rbind, rows)
utils::write.csv(timings, csv, row.names = FALSE)
load <- c(sprintf("Load (1-minute average, %d samples): median %.1f, range %.1f-%.1f; %d repetitions on cores %s; %s.",
                  length(load_samples), stats::median(load_samples), min(load_samples), max(load_samples), reps,
                  paste(cores, collapse = ","), format(Sys.time(), "%Y-%m-%d", tz = "UTC")),
          sprintf("R %s, Corvelle %s%s.", getRversion(), utils::packageVersion("Corvelle"),
                  if (have_vctrs) paste0(", vctrs ", utils::packageVersion("vctrs")) else ""))
table <- report(timings, load)
write_txt(table)
write_readme(table)
