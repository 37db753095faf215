# One measurement, in a fresh R process: one contender, one key kind, one
# size. Prints CSV rows: op, ns per operation.
# usage: Rscript bench/measure.R BENCH_DIR CONTENDER KIND N SEED [single]
#   single: the single-key rows alone (bench/single-key.R, make bench-quick).
# Keys are random numbers made into keys (see make_keys()); the collector is
# left as the session has it, as a user's loop meets it: no row starts with
# a forced collection, which would move every object made so far into the
# old generation and make the minor collections during the row cheaper than
# a user's.
args <- commandArgs(trailingOnly = TRUE)
source(file.path(args[[1]], "contenders.R"))
who <- Filter(function(x) x$name == args[[2]], contenders)[[1]]
kind <- args[[3]]
n <- as.integer(args[[4]])
set.seed(as.integer(args[[5]]))
single_only <- identical(args[6], "single")
suppressPackageStartupMessages(for (p in c("Corvelle", "fastmap", "collections")) {
  requireNamespace(p, quietly = TRUE)
})

# Single-key loops make this many calls, on a map of n entries (on a small
# map, each key several times).
calls <- 1e5L
now <- function() as.numeric(bench::hires_time())
# Numbers for the stored keys (1..n) and the absent ones (n + 1..n + calls).
key_numbers <- draw_key_numbers(n + calls)

env <- new.env()
eval(who$setup, env)
keys <- make_keys(kind, n)
values <- as.list(seq_len(n))
m <- calls
picked <- sample.int(n, m, replace = n < m)
# Probes are fresh objects equal to stored keys, in random order; the
# re-used probes are the stored key objects themselves.
fresh <- make_keys(kind, numbers = picked)
reused <- keys[picked]
absent <- make_keys(kind, m, offset = n)
once <- !duplicated(picked)
shuffled <- make_keys(kind, numbers = sample.int(n))

# Code runs byte-compiled, as in a user's package or script.
compiled <- function(body) compiler::cmpfun(eval(call("function", NULL, body), env))
loop <- function(body, over) {
  env$over_ <- over
  env$v <- 1L
  compiled(bquote(for (k in over_) .(body)))
}
timed <- function(f, count) {
  start <- now()
  f()
  (now() - start) * 1e9 / count
}
fresh_map <- function() {
  env$map <- eval(who$create, env)
  bind_methods(env)
}
rows <- list()
row <- function(op, ns) rows[[length(rows) + 1L]] <<- data.frame(op = op, ns = ns)
bulk_or_loop <- function(bulk, single, over) {
  env$keys <- over
  env$values <- values[seq_along(over)]
  if (!is.null(bulk)) compiled(bulk) else loop(single, over)
}

# Every operation runs once on a small scratch map first, so that no
# figure includes loading or compiling a package's code.
warm_up <- function() {
  few <- keys[seq_len(min(n, 100L))]
  fresh_map()
  for (body in list(who$set, who$get, who$has, who$set, who$delete)) {
    if (!is.null(body)) loop(body, few)()
  }
  if (!is.null(who$listing)) compiled(who$listing)()
  for (bulk in list(list(who$mset, who$set), list(who$mget, who$get), list(who$mhas, who$has),
                    list(who$mdelete, who$delete))) {
    if (!is.null(bulk[[2]])) bulk_or_loop(bulk[[1]], bulk[[2]], few)()
  }
}
warm_up()

# The map of n entries is built in bulk where the contender can (a loop
# otherwise, not timed); single inserts are timed on new keys after it.
fresh_map()
if (!is.null(who$mset)) {
  env$keys <- keys
  env$values <- values
  eval(who$mset, env)
} else {
  loop(who$set, keys)()
}
row("set new key", timed(loop(who$set, absent), m))
# The new keys go again, so the map holds n entries for the rest.
if (!is.null(who$delete)) loop(who$delete, absent)()
row("get", timed(loop(who$get, fresh), m))
row("get, re-used key objects", timed(loop(who$get, reused), m))
row("get absent", timed(loop(who$get, absent), m))
if (!is.null(who$has)) row("has", timed(loop(who$has, fresh), m))
row("overwrite", timed(loop(who$set, fresh), m))
if (!is.null(who$listing)) {
  env$listing_ <- who$listing
  row("list keys and values", timed(compiled(who$listing), n))
}
if (!is.null(who$delete)) row("delete", timed(loop(who$delete, fresh[once]), sum(once)))
if (single_only) {
  utils::write.table(do.call(rbind, rows), stdout(), sep = ",", row.names = FALSE, col.names = FALSE)
  quit(save = "no")
}

# Bulk calls with fresh keys in random order; a contender without one is
# timed with the loop its users would write. Strings and numbers come as
# users hold them, in a vector (any conversion a contender needs is timed),
# other keys in a list.
in_user_form <- function(keys) if (kind %in% c("string", "integer", "double")) unlist(keys) else keys
if (!is.null(who$has) || !is.null(who$mget)) {
  fresh_map()
  row("bulk set (build from vectors)", timed(bulk_or_loop(who$mset, who$set, in_user_form(keys)), n))
  shuffled <- in_user_form(shuffled)
  row("bulk get", timed(bulk_or_loop(who$mget, who$get, shuffled), n))
  if (!is.null(who$has)) row("bulk has", timed(bulk_or_loop(who$mhas, who$has, shuffled), n))
  if (!is.null(who$delete)) row("bulk delete", timed(bulk_or_loop(who$mdelete, who$delete, shuffled), n))
}
out <- do.call(rbind, rows)
utils::write.table(out, stdout(), sep = ",", row.names = FALSE, col.names = FALSE)
