# The single-key verbs against closures that only wrap their native call:
# what the R layer adds. Prints the median over repetitions of each verb's
# time over its bare closure's. usage: Rscript bench/wrappers.R
suppressPackageStartupMessages(library(Corvelle))
call <- function(name) getNativeSymbolInfo(name, "Corvelle")$address
get_call <- call("C_hashmap_get")
set_call <- call("C_hashmap_set")
has_call <- call("C_hashmap_contains")
bare <- list(
  get = function(m, key) .Call(get_call, m, key),
  set = function(m, key, value) .Call(set_call, m, key, value, TRUE),
  has = function(m, key) .Call(has_call, m, key)
)
verbs <- list(get = Corvelle::hashmap_get, set = Corvelle::hashmap_set, has = Corvelle::hashmap_has)
n <- 1e5
keys <- as.list(paste0("key", seq_len(n)))
m <- hashmap(keys, 1)
probe <- as.list(paste0("key", sample.int(n)))
loop <- function(f, op) {
  compiler::cmpfun(switch(op,
    get = function() for (k in probe) f(m, k),
    set = function() for (k in probe) f(m, k, 1),
    has = function() for (k in probe) f(m, k)
  ))
}
now <- function() as.numeric(bench::hires_time())
for (op in names(verbs)) {
  ratios <- replicate(9, {
    a <- loop(verbs[[op]], op)
    b <- loop(bare[[op]], op)
    t0 <- now(); a(); t1 <- now(); b(); t2 <- now()
    (t1 - t0) / (t2 - t1)
  })
  cat(sprintf("hashmap_%s: %.2fx its bare closure (range %.2f-%.2f)\n", op, stats::median(ratios),
              min(ratios), max(ratios)))
}
