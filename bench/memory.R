# Prints the bytes per entry one peer's map takes: the growth of this
# process's resident set while a second map of n entries is built. The
# first, identical map warms R's heap up, so the growth that garbage from the
# loop causes is not counted as the map's.
# usage: Rscript bench/memory.R BENCH_DIR PEER KIND N
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[[1]], "peers.R"))
p <- Filter(function(x) x$name == args[[2]], peers)[[1]]
kind <- args[[3]]
n <- as.numeric(args[[4]])
suppressPackageStartupMessages(library(Corvelle))

resident_bytes <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS", status, value = TRUE))) * 1024
}

env <- new.env()
env$keys <- make_keys(kind, n)
env$values <- as.list(seq_len(n))
# A peer's bulk call where it has one, else its single-key loop: the loop's
# own garbage would otherwise be counted against the map.
fill <- if (!is.null(p$bulk_set)) p$bulk_set else bquote(for (i in seq_along(keys)) {
  k <- keys[[i]]
  v <- values[[i]]
  .(p$set)
})
env$map <- eval(p$create)
eval(fill, env)
env$first <- env$map
invisible(gc(full = TRUE))
before <- resident_bytes()
env$map <- eval(p$create)
eval(fill, env)
invisible(gc(full = TRUE))
cat((resident_bytes() - before) / n, "\n")
