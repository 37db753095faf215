# What small maps cost, in a fresh R process per figure.
#
#   Rscript bench/small-maps.R size CONTENDER ENTRIES [MAPS]
#     MAPS maps (20,000 by default) of ENTRIES entries each, all kept alive;
#     prints "resident bytes per map,R heap bytes per map,native bytes per
#     map": the growth of the process's resident memory, of R's heap as
#     gc() counts it, and of what malloc has handed out (glibc's counters)
#     beyond R's vectors.
#   Rscript bench/small-maps.R churn CONTENDER ENTRIES [MAPS] [ROUNDS]
#     ROUNDS rounds (10) of making MAPS maps of ENTRIES entries and dropping
#     them; prints, per round, "round,resident MB,R heap MB,malloc'd MB"
#     after a full collection (malloc'd: what malloc has handed out and not
#     had back, R's large vectors included).
#
#   Rscript bench/small-maps.R bulk Corvelle KIND N [SEED]
#     the check that small blocks cost large maps nothing: ns per key of
#     hashmap_mset() of N random keys of KIND (string, integer or double)
#     into a new map, then of hashmap_mget() of fresh equal probes in random
#     order; prints "mset ns,mget ns".
#
# CONTENDER is Corvelle, environment or fastmap. Every map gets the same
# keys ("k1", "k2", ...; strings shared by all maps, as an environment's
# symbols are) and integer values, stored one at a time as a user building a
# map per group would.
args <- commandArgs(trailingOnly = TRUE)
mode <- args[[1]]
who <- args[[2]]
entries <- if (mode != "bulk") as.integer(args[[3]])
maps <- if (length(args) >= 4) as.integer(args[[4]]) else 20000L
rounds <- if (length(args) >= 5) as.integer(args[[5]]) else 10L

suppressPackageStartupMessages(requireNamespace(if (who == "environment") "utils" else who))
malloc_in_use <- if (requireNamespace("CorvelleInspect", quietly = TRUE)) {
  function() .Call(getNativeSymbolInfo("corvelle_test_malloc_in_use", "CorvelleInspect"))
} else {
  function() NA_real_
}
resident <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
heap <- function() {
  counts <- gc(full = TRUE)[, 1]
  c(cons = counts[[1]] * 56, vector = counts[[2]] * 8)
}

if (mode == "bulk") {
  kind <- args[[3]]
  n <- as.numeric(args[[4]])
  set.seed(if (length(args) >= 5) as.integer(args[[5]]) else 1L)
  ints <- unique(sample.int(.Machine$integer.max, 1.1 * n))[seq_len(n)]
  make_keys <- switch(kind,
    string = function() paste0("key", ints),
    integer = function() ints + 0L,
    double = function() ints / 7
  )
  keys <- make_keys()
  probes <- make_keys()[sample.int(n)]
  values <- seq_len(n)
  hashmap <- Corvelle::hashmap
  hashmap_mset <- Corvelle::hashmap_mset
  hashmap_mget <- Corvelle::hashmap_mget
  warm <- hashmap()
  hashmap_mset(warm, keys[1:100], values[1:100])
  hashmap_mget(warm, probes[1:100])
  rm(warm)
  invisible(gc())
  map <- hashmap()
  build <- system.time(hashmap_mset(map, keys, values))[["elapsed"]]
  look <- system.time(hashmap_mget(map, probes))[["elapsed"]]
  cat(sprintf("%.1f,%.1f\n", build / n * 1e9, look / n * 1e9))
  quit(save = "no")
}

keys <- paste0("k", seq_len(entries))
values <- seq_len(entries)
make <- switch(who,
  Corvelle = {
    hashmap <- Corvelle::hashmap
    hashmap_set <- Corvelle::hashmap_set
    function() {
      m <- hashmap()
      for (i in seq_len(entries)) hashmap_set(m, keys[[i]], values[[i]])
      m
    }
  },
  environment = function() {
    m <- new.env(hash = TRUE, parent = emptyenv())
    for (i in seq_len(entries)) assign(keys[[i]], values[[i]], envir = m)
    m
  },
  fastmap = {
    fastmap <- fastmap::fastmap
    function() {
      m <- fastmap()
      for (i in seq_len(entries)) m$set(keys[[i]], values[[i]])
      m
    }
  },
  stop("unknown contender ", who)
)
# Warm up: the byte-code compiler, the symbols, the first allocations.
held <- lapply(seq_len(100), function(i) make())
rm(held)

if (mode == "size") {
  heap_before <- heap()
  malloc_before <- malloc_in_use()
  resident_before <- resident()
  held <- vector("list", maps)
  for (j in seq_len(maps)) held[[j]] <- make()
  heap_after <- heap()
  malloc_after <- malloc_in_use()
  resident_after <- resident()
  r_heap <- sum(heap_after - heap_before)
  native <- (malloc_after - malloc_before) - (heap_after[["vector"]] - heap_before[["vector"]])
  cat(sprintf("%.0f,%.0f,%.0f\n", (resident_after - resident_before) / maps, r_heap / maps,
              native / maps))
} else if (mode == "churn") {
  for (r in seq_len(rounds)) {
    held <- vector("list", maps)
    for (j in seq_len(maps)) held[[j]] <- make()
    rm(held)
    h <- heap()
    cat(sprintf("%d,%.1f,%.1f,%.1f\n", r, resident() / 2^20, sum(h) / 2^20, malloc_in_use() / 2^20))
  }
} else {
  stop("unknown mode ", mode)
}
