# Prints the bytes per entry of one contender's map of N string keys, in a
# fresh R process: the growth of R's live heap (as gc() counts it) plus the
# growth of native memory (malloc'd bytes that are not R's vectors), while
# the map is built in bulk (or in a loop, for a contender without a bulk
# call) from keys given as a character vector or as a list of strings. From
# a character vector, the strings a map keeps as R objects count too.
# usage: Rscript bench/memory.R BENCH_DIR CONTENDER FROM N MALLOC_HELPER
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[[1]], "contenders.R"))
who <- Filter(function(x) x$name == args[[2]], contenders)[[1]]
from <- args[[3]]
n <- as.numeric(args[[4]])
dyn.load(args[[5]])
suppressPackageStartupMessages(for (p in c("Corvelle", "fastmap", "collections")) {
  requireNamespace(p, quietly = TRUE)
})
malloc_in_use <- function() .Call("bench_malloc_in_use")
heap <- function() {
  counts <- gc(full = TRUE)[, 1]
  c(cons = counts[[1]] * 56, vector = counts[[2]] * 8)
}

env <- new.env()
eval(who$setup, env)
strings <- paste0("key", seq_len(n))
env$keys <- if (from == "list") as.list(strings) else strings
env$values <- as.list(seq_len(n))
fill <- if (!is.null(who$mset)) {
  who$mset
} else {
  bquote(for (i in seq_along(keys)) {
    k <- keys[[i]]
    v <- values[[i]]
    .(who$set)
  })
}
heap_before <- heap()
malloc_before <- malloc_in_use()
env$map <- eval(who$create, env)
bind_methods(env)
eval(fill, env)
heap_after <- heap()
malloc_after <- malloc_in_use()
r_heap <- sum(heap_after - heap_before)
native <- max(0, (malloc_after - malloc_before) - (heap_after[["vector"]] - heap_before[["vector"]]))
cat((r_heap + native) / n, "\n")
