# One bulk lookup under cachegrind (bench/cache-misses.sh): a map of N keys
# built from a vector, then, unless STEP is "build", hashmap_mget() or
# hashmap_mhas() of fresh probes of every key in random order. The walk's
# misses are a run's counts less those of the "build" run.
# usage: R -d cachegrind -f bench/cache-walk.R --args KIND N STEP
args <- commandArgs(trailingOnly = TRUE)
kind <- args[[1]]
n <- as.numeric(args[[2]])
step <- args[[3]]
set.seed(1)
make <- function(i) if (kind == "string") paste0("key", i) else as.integer(i)
map <- Corvelle::hashmap()
Corvelle::hashmap_mset(map, make(seq_len(n)), as.list(seq_len(n)))
# Made in both runs, so that only the walk differs.
probes <- make(sample.int(n))
if (step == "mget") invisible(Corvelle::hashmap_mget(map, probes))
if (step == "mhas") invisible(Corvelle::hashmap_mhas(map, probes))
