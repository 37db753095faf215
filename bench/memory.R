# Prints the bytes per entry one peer's map takes, in a fresh R process:
# the growth of R's live heap (as gc() counts it) while the map is built,
# plus, for a peer with native storage, the growth of memory handed out by
# the C allocator that is not R's vectors. Peers with a bulk call are built
# with it. Garbage the building leaves is collected first, so it does not
# count.
# usage: Rscript bench/memory.R BENCH_DIR PEER KIND N MALLOC_HELPER
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[[1]], "peers.R"))
p <- Filter(function(x) x$name == args[[2]], peers)[[1]]
kind <- args[[3]]
n <- as.numeric(args[[4]])
dyn.load(args[[5]])
suppressPackageStartupMessages(library(Corvelle))

malloc_in_use <- function() .Call("bench_malloc_in_use")
heap <- function() {
  counts <- gc(full = TRUE)[, 1]
  c(cons = counts[[1]] * 56, vector = counts[[2]] * 8)
}

env <- new.env()
env$keys <- make_keys(kind, n)
env$values <- as.list(seq_len(n))
fill <- if (!is.null(p$bulk_set)) p$bulk_set else bquote(for (i in seq_along(keys)) {
  k <- keys[[i]]
  v <- values[[i]]
  .(p$set)
})
heap_before <- heap()
malloc_before <- malloc_in_use()
env$map <- eval(p$create)
eval(fill, env)
heap_after <- heap()
malloc_after <- malloc_in_use()
r_heap <- sum(heap_after - heap_before)
native <- if (p$native) {
  max(0, (malloc_after - malloc_before) - (heap_after[["vector"]] - heap_before[["vector"]]))
} else {
  0
}
cat((r_heap + native) / n, "\n")
