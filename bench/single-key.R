# One key per call: Corvelle's single-key verbs against the fastest of the
# peers that take the same keys, each contender, kind and size in a fresh R
# process (bench/measure.R's single-key rows), repetitions interleaved in a
# random order, every process pinned to one core.
#
# usage: Rscript bench/single-key.R [quick] [reps=N] [cores=12,13,14]
#   full:  n = 1e3 and 1e5; strings, integers, double pairs, small lists;
#          writes bench/results/single-key.csv and bench/results/single-key.md.
#   quick: n = 1e5, strings and integers, against the figures committed in
#          bench/results/single-key.csv: says which verb got slower (about a minute).
#          Exits with status 1 when one did.
#   report: the tables again from bench/results/single-key.csv, measuring nothing.
args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
option <- function(name, default) {
  given <- sub(paste0("^", name, "="), "", grep(paste0("^", name, "="), args, value = TRUE))
  if (length(given)) given[[1]] else default
}
here <- if (file.exists("bench/contenders.R")) "bench" else "."
cores <- as.integer(strsplit(option("cores", "12,13,14"), ",")[[1]])
cores <- cores[cores < parallel::detectCores()]
if (!length(cores)) cores <- 0L
reps <- as.integer(option("reps", if (quick) "3" else "5"))
sizes <- if (quick) 1e5 else c(1e3, 1e5)
kinds <- if (quick) c("string", "integer") else c("string", "integer", "double pair", "small list")
peers <- c("utils::hashtab", "fastmap", "collections::dict")
available <- c("Corvelle", Filter(function(p) {
  package <- switch(p, fastmap = "fastmap", "collections::dict" = "collections", NA)
  is.na(package) || requireNamespace(package, quietly = TRUE)
}, peers))

jobs <- expand.grid(contender = available, kind = kinds, n = sizes, stringsAsFactors = FALSE)
jobs <- jobs[jobs$contender != "fastmap" | jobs$kind == "string", ]

rscript <- file.path(R.home("bin"), "Rscript")
r_libs <- paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))
run_job <- function(job, rep, core) {
  out <- suppressWarnings(system2("taskset", c("-c", core, rscript, "--vanilla",
    shQuote(file.path(here, "measure.R")), shQuote(here), shQuote(job$contender), shQuote(job$kind),
    format(job$n, scientific = FALSE), rep, "single"), stdout = TRUE, stderr = FALSE, env = r_libs))
  if (!length(out) || !is.null(attr(out, "status"))) {
    warning(sprintf("%s, %s, n = %g failed", job$contender, job$kind, job$n))
    return(NULL)
  }
  rows <- utils::read.csv(text = out, header = FALSE, col.names = c("op", "ns"))
  cbind(rep = rep, contender = job$contender, kind = job$kind, n = job$n, rows)
}

load_now <- function() as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
loads <- load_now()
started <- Sys.time()
results <- list()
# report: the tables again from the committed timings, measuring nothing.
report_only <- "report" %in% args
if (report_only) reps <- 0L
for (rep in seq_len(reps)) {
  order <- sample.int(nrow(jobs))
  # One process per core at a time, each pinned to its own core.
  done <- parallel::mclapply(seq_along(order), function(k) {
    run_job(jobs[order[k], ], rep, cores[(k - 1L) %% length(cores) + 1L])
  }, mc.cores = length(cores), mc.preschedule = TRUE)
  # A job whose process failed gives NULL, a worker that failed an error
  # object: only the data frames are figures.
  results <- c(results, Filter(is.data.frame, done))
  loads <- c(loads, load_now())
}
timings <- if (report_only) {
  utils::read.csv(file.path(here, "results", "single-key.csv"), stringsAsFactors = FALSE)
} else {
  do.call(rbind, results)
}
timings <- timings[timings$op != "list keys and values" & timings$op != "get, re-used key objects", ]
reps <- length(unique(timings$rep))

# Corvelle over the fastest peer in the same repetition, then the median and
# range of those ratios; delete also over utils::hashtab's remhash().
ratios <- function(timings) {
  cells <- unique(timings[, c("kind", "n", "op")])
  rows <- lapply(seq_len(nrow(cells)), function(i) {
    cell <- timings[timings$kind == cells$kind[i] & timings$n == cells$n[i] & timings$op == cells$op[i], ]
    per_rep <- lapply(split(cell, cell$rep), function(r) {
      ours <- r$ns[r$contender == "Corvelle"]
      theirs <- r[r$contender != "Corvelle", ]
      # A repetition in which a peer's process failed is left out of the
      # cell: its fastest peer would be another, slower one.
      expected <- unique(cell$contender[cell$contender != "Corvelle"])
      if (!length(ours) || !all(expected %in% theirs$contender)) return(NULL)
      best <- theirs[which.min(theirs$ns), ]
      remhash <- theirs$ns[theirs$contender == "utils::hashtab"]
      data.frame(ours = ours, best = best$ns, peer = best$contender,
                 over_hashtab = if (length(remhash)) ours / remhash else NA_real_)
    })
    per_rep <- do.call(rbind, per_rep)
    if (is.null(per_rep)) return(NULL)
    data.frame(kind = cells$kind[i], n = cells$n[i], op = cells$op[i],
               corvelle_ns = stats::median(per_rep$ours), best_peer_ns = stats::median(per_rep$best),
               best_peer = names(which.max(table(per_rep$peer))),
               ratio = stats::median(per_rep$ours / per_rep$best),
               ratio_low = min(per_rep$ours / per_rep$best), ratio_high = max(per_rep$ours / per_rep$best),
               over_hashtab = stats::median(per_rep$over_hashtab, na.rm = TRUE))
  })
  out <- do.call(rbind, rows)
  out[order(out$n, out$kind, match(out$op, c("get", "get absent", "has", "set new key", "overwrite", "delete"))), ]
}
table_now <- ratios(timings)
load_text <- sprintf("load average (1 minute) %.1f-%.1f during the run, %d cores pinned (%s), %.0f s",
                     min(loads), max(loads), length(cores), paste(cores, collapse = ","),
                     as.numeric(Sys.time() - started, units = "secs"))

fmt <- function(t) {
  c("| kind | n | op | Corvelle ns | fastest peer | its ns | ratio (range) | over hashtab |",
    "|---|---|---|---|---|---|---|---|",
    sprintf("| %s | %s | %s | %.0f | %s | %.0f | %.2fx (%.2f-%.2f) | %.2fx |", t$kind, format(t$n, big.mark = ",", scientific = FALSE),
            t$op, t$corvelle_ns, t$best_peer, t$best_peer_ns, t$ratio, t$ratio_low, t$ratio_high, t$over_hashtab))
}

if (report_only) {
  load_text <- sub("^load .*$", "", readLines(file.path(here, "results", "single-key.md"))[3])
  load_text <- sub("\\.$", "", sub("^.*each contender in a fresh process\\. ", "", load_text))
}
if (!quick) {
  if (!report_only) utils::write.csv(timings, file.path(here, "results", "single-key.csv"), row.names = FALSE)
  writeLines(c("# One key per call against the peers (bench/single-key.R)", "",
               paste0("Medians over ", reps, " repetitions of Corvelle's time over the fastest peer's in the same ",
                      "repetition; `over hashtab` is Corvelle over utils::hashtab (for delete, remhash()). ",
                      "Random keys, fresh probes in random order, each contender in a fresh process. ", load_text, "."),
               "", fmt(table_now)), file.path(here, "results", "single-key.md"))
  writeLines(fmt(table_now))
  cat(load_text, "\n")
  quit(save = "no")
}

# Quick: the ratios now against those of the committed run, cell by cell. A
# verb got slower when its median ratio now is above the committed range by
# more than the noise a loaded machine gives (15%).
committed_file <- file.path(here, "results", "single-key.csv")
if (!file.exists(committed_file)) stop("no committed figures: run bench/single-key.R first")
committed <- utils::read.csv(committed_file, stringsAsFactors = FALSE)
committed <- ratios(committed[committed$kind %in% kinds & committed$n %in% sizes &
                                committed$contender %in% available, ])
both <- merge(table_now, committed, by = c("kind", "n", "op"), suffixes = c("", "_committed"))
both$slower <- both$ratio > both$ratio_high_committed * 1.15
cat(sprintf("%-8s %-12s %8s %18s  %s\n", "kind", "op", "now", "committed (range)", ""))
for (i in seq_len(nrow(both))) {
  b <- both[i, ]
  cat(sprintf("%-8s %-12s %7.2fx %7.2fx (%.2f-%.2f)  %s\n", b$kind, b$op, b$ratio, b$ratio_committed,
              b$ratio_low_committed, b$ratio_high_committed, if (b$slower) "SLOWER" else "ok"))
}
cat(load_text, "\n")
if (any(both$slower)) {
  cat("slower than the committed figures:", paste(unique(both$op[both$slower]), collapse = ", "), "\n")
  quit(save = "no", status = 1L)
}
