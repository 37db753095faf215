# ns per single-key delete, in a fresh R process per figure: N keys stored,
# then each deleted once through a fresh equal probe, in random order.
#
#   Rscript bench/delete.R CONTENDER KIND [N] [SEED]
#
# CONTENDER: Corvelle (hashmap_delete()) or hashtab (utils::remhash()).
# KIND: string or integer (random 31-bit integers; strings made from them).
# Prints "ns per delete".
args <- commandArgs(trailingOnly = TRUE)
who <- args[[1]]
kind <- args[[2]]
n <- if (length(args) >= 3) as.numeric(args[[3]]) else 1e5
set.seed(if (length(args) >= 4) as.integer(args[[4]]) else 1L)
ints <- unique(sample.int(.Machine$integer.max, 1.1 * n))[seq_len(n)]
make_keys <- function() if (kind == "string") paste0("key", ints) else ints + 0L
stored <- as.list(make_keys())
# Fresh objects equal to the stored keys, so no lookup meets the very object.
probes <- as.list(make_keys())[sample.int(n)]
values <- as.list(seq_len(n))

if (who == "Corvelle") {
  hashmap_delete <- Corvelle::hashmap_delete
  map <- Corvelle::hashmap(stored, values)
  run <- function(map, probes) for (k in probes) hashmap_delete(map, k)
} else {
  remhash <- utils::remhash
  map <- utils::hashtab()
  for (i in seq_len(n)) utils::sethash(map, stored[[i]], values[[i]])
  run <- function(map, probes) for (k in probes) remhash(map, k)
}
# Compiled and warmed on a copy of a few keys first.
warm <- probes[seq_len(min(100, n))]
run(map, warm)
invisible(gc())
rest <- probes[-seq_len(min(100, n))]
t <- system.time(run(map, rest))[["elapsed"]]
cat(sprintf("%.0f\n", t / length(rest) * 1e9))
