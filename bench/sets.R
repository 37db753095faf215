# Set membership and sorted listing, one contender, key kind and size per
# fresh R process. Prints CSV rows: contender, kind, n, op, ns per element.
# usage: Rscript bench/sets.R BENCH_DIR CONTENDER KIND N SEED
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[[1]], "contenders.R"))
who <- args[[2]]
kind <- args[[3]]
n <- as.integer(args[[4]])
set.seed(as.integer(args[[5]]))
suppressPackageStartupMessages(for (p in c("Corvelle", "fastmap", "r2r")) requireNamespace(p, quietly = TRUE))
now <- function() as.numeric(bench::hires_time())

# The set holds n keys; the probes are n fresh objects, half of them equal
# to stored keys and half absent, in random order. Atomic kinds are given
# as the vectors their users hold; pairs as lists.
atomic <- kind %in% c("string", "integer")
as_given <- function(keys) if (atomic) unlist(keys) else keys
stored <- make_keys(kind, n)
probes <- make_keys(kind, numbers = sample(c(sample.int(n, n %/% 2), n + seq_len(n - n %/% 2))))

membership <- list(
  "Corvelle hashset_mhas" = list(
    build = function(keys) Corvelle::hashset(as_given(keys)),
    probe = function(set, keys) Corvelle::hashset_mhas(set, keys)),
  "Corvelle hashmap_mhas" = list(
    build = function(keys) Corvelle::hashmap(as_given(keys), TRUE),
    probe = function(map, keys) Corvelle::hashmap_mhas(map, keys)),
  # r2r's sets test one key per call: its users loop.
  "r2r hashset" = list(
    build = function(keys) {
      set <- r2r::hashset()
      insert <- r2r::insert
      for (k in keys) insert(set, k)
      set
    },
    probe = function(set, keys) {
      has_key <- r2r::has_key
      vapply(keys, function(k) has_key(set, k), logical(1), USE.NAMES = FALSE)
    }),
  # %in% hashes its table again on every call, as its users call it.
  "base %in%" = list(
    build = function(keys) as_given(keys),
    probe = function(table, keys) keys %in% table)
)
listing <- list(
  "Corvelle" = list(
    build = function(keys) Corvelle::hashmap(as_given(keys), 1L),
    sorted = function(map) Corvelle::hashmap_keys(map, sort = TRUE),
    unsorted = function(map) Corvelle::hashmap_keys(map)),
  "fastmap" = list(
    build = function(keys) {
      map <- fastmap::fastmap()
      map$mset(.list = stats::setNames(as.list(seq_along(keys)), unlist(keys)))
      map
    },
    sorted = function(map) map$keys(sort = TRUE),
    unsorted = function(map) map$keys())
)

timed <- function(f) {
  times <- replicate(3, {
    invisible(gc(full = FALSE))
    start <- now()
    f()
    now() - start
  })
  stats::median(times) * 1e9 / n
}
rows <- list()
if (who %in% names(membership)) {
  way <- membership[[who]]
  set <- way$build(stored)
  given <- as_given(probes)
  found <- way$probe(set, given)
  stopifnot(sum(found) == n %/% 2)
  rows[[1]] <- data.frame(op = "membership", ns = timed(function() way$probe(set, given)))
} else {
  way <- listing[[sub(" listing$", "", who)]]
  map <- way$build(stored)
  stopifnot(identical(unlist(way$sorted(map)), sort(unlist(stored), method = "radix")))
  rows[[1]] <- data.frame(op = "sorted keys", ns = timed(function() way$sorted(map)))
  rows[[2]] <- data.frame(op = "keys, unsorted", ns = timed(function() way$unsorted(map)))
}
out <- cbind(contender = who, kind = kind, n = n, do.call(rbind, rows))
utils::write.table(out, stdout(), sep = ",", row.names = FALSE, col.names = FALSE)
