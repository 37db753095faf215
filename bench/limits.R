# The bulk verbs against the vector limit: the same job done by R's vector
# forms on the same keys and probes (base match(), vctrs::vec_match(),
# anyDuplicated(), an environment's names), by fastmatch::fmatch() (its
# first call, which hashes the table, and a repeated call, which finds the
# hash cached on the table) and by a keyed data.table join, in a fresh R
# process per contender, kind, size and repetition. Prints CSV rows: op, ns
# per key.
# usage: Rscript bench/limits.R BENCH_DIR CONTENDER KIND N SEED
#   CONTENDER: Corvelle, limit (the vector forms), environment (strings),
#   fmatch first, fmatch repeated, data.table or scalars (the atomic kinds;
#   scalars: the R objects a build must make, alone)
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[[1]], "contenders.R"))
who <- args[[2]]
kind <- args[[3]]
n <- as.integer(args[[4]])
set.seed(as.integer(args[[5]]))
now <- function() as.numeric(bench::hires_time())

atomic <- kind %in% limit_atomic_kinds
# Keys as users hold them (see limit_keys()): atomic kinds in a vector with
# a vector of values, the others in a list with a list of values (data
# frame rows, for the vector forms, as one data frame).
numbers <- limit_numbers(kind, n)
as_collection <- function(keys) {
  if (atomic) return(keys)
  if (who == "limit" && kind == "data frame row") return(do.call(rbind, keys))
  keys
}
keys <- as_collection(limit_keys(kind, numbers))
values <- if (atomic) seq_len(n) else as.list(seq_len(n))
# Fresh objects equal to the stored keys, in random order.
probes <- as_collection(limit_keys(kind, numbers[sample.int(n)]))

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
} else if (who %in% c("fmatch first", "fmatch repeated") && atomic) {
  fmatch <- fastmatch::fmatch
  # fmatch() keeps the table's hash as an attribute of the table vector
  # itself: a first call hashes it, a later one on the same vector finds
  # the hash. Each first call gets a table of its own, a copy made outside
  # the timing.
  table_copy <- function() keys[seq_len(n)]
  invisible(fmatch(probes[1:10], keys[1:10]))
  if (who == "fmatch first") {
    get_table <- table_copy()
    has_table <- table_copy()
    delete_table <- probes[seq_len(n)]
  } else {
    get_table <- has_table <- keys
    delete_table <- probes
    invisible(fmatch(probes[1:10], keys))
    invisible(fmatch(keys[1:10], delete_table))
  }
  row("bulk get", timed(values[fmatch(probes, get_table)]))
  row("bulk has", timed(!is.na(fmatch(probes, has_table))))
  row("bulk delete", timed({
    keep <- is.na(fmatch(keys, delete_table))
    list(keys[keep], values[keep])
  }))
} else if (who == "data.table" && atomic) {
  suppressPackageStartupMessages(library(data.table))
  # One thread, as every other contender has.
  setDTthreads(1L)
  invisible(data.table(k = keys[1:10], v = values[1:10], key = "k")[.(probes[1:10]), v])
  # The build: the keyed table (its columns copied and sorted by key).
  dt <- NULL
  row("bulk set (build)", timed(dt <- data.table(k = keys, v = values, key = "k")))
  row("bulk get", timed(dt[.(probes), v]))
  row("bulk has", timed(!is.na(dt[.(probes), which = TRUE])))
  row("bulk delete", timed(dt[!.(probes)]))
} else if (who == "scalars" && atomic) {
  # What a build cannot do without, as a map keeps an R object for every
  # key and value: the scalars of both vectors, in two lists, as as.list()
  # makes them. In a fresh process, that many new objects make R collect
  # (and collect again until its heap grows), as they do in a build.
  row("bulk set (build)", timed(list(as.list(keys), as.list(values))))
} else if (who == "environment" && kind == "string") {
  e <- list2env(`names<-`(as.list(values), keys), envir = new.env(hash = TRUE, parent = emptyenv()))
  invisible(probes[1:10] %in% names(e))
  row("bulk has", timed(probes %in% names(e)))
  row("bulk get", timed(mget(probes, envir = e)))
}
out <- do.call(rbind, rows)
utils::write.table(out, stdout(), sep = ",", row.names = FALSE, col.names = FALSE)
