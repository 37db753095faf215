# Prints the bytes per entry of one contender's map of N string keys, in a
# fresh R process: the growth of R's live heap (as gc() counts it) plus the
# growth of native memory (malloc'd bytes that are not R's vectors), while
# the map is built in bulk (or in a loop, for a contender without a bulk
# call) from keys given as a character vector or as a list of strings. From
# a character vector, the strings a map keeps as R objects count too. Also
# the growth of the process's resident memory, which sees what the first
# figure may miss (pages the allocators keep, huge pages, fragmentation).
# usage: Rscript bench/memory.R BENCH_DIR CONTENDER FROM N
# Prints "heap and native bytes per entry,resident bytes per entry".
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[[1]], "contenders.R"))
who <- Filter(function(x) x$name == args[[2]], contenders)[[1]]
from <- args[[3]]
n <- as.numeric(args[[4]])
suppressPackageStartupMessages(for (p in c("Corvelle", "fastmap", "collections")) {
  requireNamespace(p, quietly = TRUE)
})
# The test-only package's reader of glibc's counters (tests/inspect), so
# the tests and the benchmarks count native memory the same way.
invisible(loadNamespace("CorvelleInspect"))
malloc_in_use <- function() .Call(getNativeSymbolInfo("corvelle_test_malloc_in_use", "CorvelleInspect"))
# Resident set size, in bytes; NA where /proc does not tell.
resident <- function() {
  status <- if (file.exists("/proc/self/status")) readLines("/proc/self/status") else character()
  line <- grep("^VmRSS:", status, value = TRUE)
  if (length(line)) as.numeric(gsub("[^0-9]", "", line)) * 1024 else NA_real_
}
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
resident_before <- resident()
env$map <- eval(who$create, env)
bind_methods(env)
invisible(eval(fill, env))
heap_after <- heap()
malloc_after <- malloc_in_use()
resident_after <- resident()
r_heap <- sum(heap_after - heap_before)
native <- max(0, (malloc_after - malloc_before) - (heap_after[["vector"]] - heap_before[["vector"]]))
cat(sprintf("%.1f,%.1f\n", (r_heap + native) / n, (resident_after - resident_before) / n))
