# Ten million entries inserted and read back in bulk, with fresh keys in
# random order; reports the time and the memory per entry.
# usage: Rscript bench/scale.R [N]
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1L) as.numeric(args[[1L]]) else 1e7
suppressPackageStartupMessages(library(Corvelle))

status_kb <- function(field) {
  line <- grep(paste0("^", field), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", line))
}

keys <- as.list(paste0("key", seq_len(n)))
values <- as.list(seq_len(n))
invisible(gc(full = TRUE))
base_peak <- status_kb("VmHWM")
base_rss <- status_kb("VmRSS")

m <- hashmap()
insert <- system.time(hashmap_mset(m, keys, values))[["elapsed"]]
order <- sample.int(n)
probe <- as.list(paste0("key", order))
read <- system.time(back <- hashmap_mget(m, probe))[["elapsed"]]
stopifnot(length(m) == n, identical(back, values[order]))
rm(probe)
rm(back)
invisible(gc(full = TRUE))
rss <- status_kb("VmRSS")
peak <- status_kb("VmHWM")

cat(sprintf("entries: %s\n", format(n, big.mark = ",")))
cat(sprintf("bulk insert: %.2f s (%.0f ns per key)\n", insert, insert * 1e9 / n))
cat(sprintf("bulk read back, fresh keys in random order: %.2f s (%.0f ns per key)\n", read, read * 1e9 / n))
cat(sprintf("resident growth per entry: %.0f bytes\n", (rss - base_rss) * 1024 / n))
cat(sprintf("peak growth per entry: %.0f bytes (includes the list of values read back)\n",
            (peak - base_peak) * 1024 / n))
