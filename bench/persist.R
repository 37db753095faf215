# Saving and restoring a map of N entries, in a fresh R process: the map
# itself through serialize() and unserialize() (keys hashed on first use),
# against its listing saved and rebuilt with as_hashmap(). Prints CSV rows:
# route, step, seconds. usage: Rscript bench/persist.R N SEED
args <- commandArgs(trailingOnly = TRUE)
n <- as.numeric(args[[1]])
set.seed(as.integer(args[[2]]))
suppressPackageStartupMessages(library(Corvelle))
now <- function() as.numeric(bench::hires_time())
keys <- as.list(paste0("key", sample.int(n)))
m <- hashmap(keys, as.list(seq_len(n)))
probe <- keys[seq_len(1000)]

timed <- function(expr) {
  invisible(gc())
  start <- now()
  force(expr)
  now() - start
}
routes <- list(
  "the map itself" = function() {
    bytes <- NULL
    save <- timed(bytes <- serialize(m, NULL))
    restored <- NULL
    restore <- timed({
      restored <- unserialize(bytes)
      hashmap_mget(restored, probe)
    })
    c(save = save, restore = restore, bytes = length(bytes))
  },
  "the listing rebuilt" = function() {
    bytes <- NULL
    save <- timed(bytes <- serialize(hashmap_entries(m), NULL))
    restored <- NULL
    restore <- timed({
      restored <- as_hashmap(unserialize(bytes))
      hashmap_mget(restored, probe)
    })
    c(save = save, restore = restore, bytes = length(bytes))
  }
)
for (route in sample(names(routes))) {
  got <- routes[[route]]()
  for (step in names(got)) cat(sprintf("%s,%s,%.6f\n", route, step, got[[step]]))
}
