# A map grown one key at a time, each key a string made just before it is
# stored, as a loop that fills a map does: time and garbage collection time
# for each tenth of the inserts.
# usage: Rscript bench/growth.R [N] [keep] [nomap]
#   keep: also keep every key and value in lists of this script's own, in
#   chunks of 65,536 slots (for an experiment with a build whose map does
#   not retain its keys and values itself: what garbage collection costs
#   when no one list of millions of slots takes the new objects).
#   nomap: keep them that way only, with no map at all: what R's
#   collections cost for that many new objects kept alive.
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1L) as.numeric(args[[1L]]) else 1e7
keep <- "keep" %in% args || "nomap" %in% args
use_map <- !"nomap" %in% args
suppressPackageStartupMessages(library(Corvelle))
hashmap_set <- Corvelle::hashmap_set

chunk_slots <- 65536L
chunks <- list()
chunk_keys <- vector("list", chunk_slots)
chunk_values <- vector("list", chunk_slots)

invisible(gc.time(TRUE))
m <- hashmap()
tenth <- n / 10
cat("tenth,entries,seconds,gc_seconds,us_per_insert,gc_share\n")
i <- 0
for (part in 1:10) {
  gc_before <- gc.time()[[3]]
  start <- proc.time()[["elapsed"]]
  for (j in seq_len(tenth)) {
    i <- i + 1
    k <- paste0("key", i)
    v <- i
    if (use_map) hashmap_set(m, k, v)
    if (keep) {
      slot <- (i - 1) %% chunk_slots + 1
      chunk_keys[[slot]] <- k
      chunk_values[[slot]] <- v
      if (slot == chunk_slots) {
        chunks[[length(chunks) + 1L]] <- list(chunk_keys, chunk_values)
        chunk_keys <- vector("list", chunk_slots)
        chunk_values <- vector("list", chunk_slots)
      }
    }
  }
  seconds <- proc.time()[["elapsed"]] - start
  gc_seconds <- gc.time()[[3]] - gc_before
  cat(sprintf("%d,%.0f,%.2f,%.2f,%.2f,%.2f\n", part, i, seconds, gc_seconds, seconds * 1e6 / tenth,
              gc_seconds / seconds))
}
stopifnot(!use_map || length(m) == n)
