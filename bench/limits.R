# The bulk verbs against the vector limit: the same job done by R's vector
# forms on the same keys and probes (base match(), vctrs::vec_match(),
# anyDuplicated(), an environment's names), in a fresh R process per
# contender, kind, size and repetition. Prints CSV rows: op, ns per key.
# usage: Rscript bench/limits.R BENCH_DIR CONTENDER KIND N SEED
#   CONTENDER: Corvelle, limit (the vector forms) or environment (strings)
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[[1]], "contenders.R"))
who <- args[[2]]
kind <- args[[3]]
n <- as.integer(args[[4]])
set.seed(as.integer(args[[5]]))
now <- function() as.numeric(bench::hires_time())

atomic <- kind %in% c("string", "integer", "double")
# Keys as users hold them: atomic kinds in a vector, the others in a list
# (data frame rows, for the vector forms, as one data frame).
as_collection <- function(keys) {
  if (atomic) return(unlist(keys))
  if (who == "limit" && kind == "data frame row") return(do.call(rbind, keys))
  keys
}
keys <- as_collection(make_keys(kind, n))
values <- as.list(seq_len(n))
# Fresh objects equal to the stored keys, in random order.
probes <- as_collection(make_keys(kind, numbers = sample.int(n)))

timed <- function(code) {
  invisible(gc(full = TRUE))
  start <- now()
  force(code)
  (now() - start) * 1e9 / n
}
rows <- list()
row <- function(op, ns) rows[[length(rows) + 1L]] <<- data.frame(op = op, ns = ns)

if (who == "Corvelle") {
  hashmap <- Corvelle::hashmap
  hashmap_mset <- Corvelle::hashmap_mset
  hashmap_mget <- Corvelle::hashmap_mget
  hashmap_mhas <- Corvelle::hashmap_mhas
  hashmap_mdelete <- Corvelle::hashmap_mdelete
  # Every verb runs once on a small map first, so no figure includes
  # loading or compiling code.
  few <- keys[1:10]
  warm <- hashmap()
  hashmap_mset(warm, few, values[1:10])
  invisible(list(hashmap_mget(warm, few), hashmap_mhas(warm, few), hashmap_mdelete(warm, few)))
  m <- hashmap()
  row("bulk set (build)", timed(hashmap_mset(m, keys, values)))
  row("bulk get", timed(hashmap_mget(m, probes)))
  row("bulk has", timed(hashmap_mhas(m, probes)))
  row("bulk delete", timed(hashmap_mdelete(m, probes)))
} else if (who == "limit") {
  vec_match <- vctrs::vec_match
  # Positions of the probes among the keys: match() for atomic vectors,
  # vec_match() for lists and data frames (match() would turn lists into
  # strings).
  find <- if (atomic) match else vec_match
  invisible(find(vctrs::vec_slice(probes, 1:10), keys))
  row("bulk set (build)", timed(anyDuplicated(keys)))
  row("bulk get", timed(values[find(probes, keys)]))
  row("bulk has", timed(!is.na(find(probes, keys))))
  row("bulk delete", timed({
    keep <- is.na(find(keys, probes))
    list(vctrs::vec_slice(keys, keep), values[keep])
  }))
} else if (who == "environment" && kind == "string") {
  e <- list2env(`names<-`(values, keys), envir = new.env(hash = TRUE, parent = emptyenv()))
  invisible(probes[1:10] %in% names(e))
  row("bulk has", timed(probes %in% names(e)))
  row("bulk get", timed(mget(probes, envir = e)))
}
out <- do.call(rbind, rows)
utils::write.table(out, stdout(), sep = ",", row.names = FALSE, col.names = FALSE)
