# Set membership and sorted listing, one contender, key kind and size per
# fresh R process. Prints CSV rows: contender, kind, n, op, ns per element.
# usage: Rscript bench/sets.R BENCH_DIR CONTENDER KIND N SEED
#
# The contender "vector forms" times a set's whole-vector work beside base
# R's on the same data, in turn in the same process: building a set against
# unique(), union/intersect/diff of two built sets against base
# union()/intersect()/setdiff() of the vectors they came from, mhas against
# %in%, and hashmap_count() against table() and unique()+match()+tabulate().
#   Rscript bench/sets.R compare [REPS] [CORE]
# runs it in fresh processes pinned to one core, in random order within
# each repetition, at 1e5 and 1e6 strings and integers, and prints the
# median over the repetitions of each process's Corvelle/base ratio (with
# their range). CORVELLE_BUILDS="name=LIB,..."
# times the Corvelle installed in each library LIB as a build of its own
# (before and after a change, in one run); by default, the one R finds.
args <- commandArgs(trailingOnly = TRUE)
here <- if (file.exists("bench/contenders.R")) "bench" else "."
if (identical(args[[1]], "compare")) {
  options(width = 200)
  reps <- if (length(args) >= 2) as.integer(args[[2]]) else 5L
  core <- if (length(args) >= 3) args[[3]] else "11"
  builds <- Sys.getenv("CORVELLE_BUILDS")
  builds <- if (nzchar(builds)) strsplit(strsplit(builds, ",")[[1]], "=") else list(c("installed", ""))
  libs <- stats::setNames(vapply(builds, `[[`, "", 2), vapply(builds, `[[`, "", 1))
  jobs <- expand.grid(build = names(libs), kind = c("string", "integer"), n = c(1e5, 1e6),
                      stringsAsFactors = FALSE)
  rows <- list()
  load <- numeric()
  for (rep in seq_len(reps)) {
    for (j in sample.int(nrow(jobs))) {
      job <- jobs[j, ]
      lib <- if (nzchar(libs[[job$build]])) {
        paste0("R_LIBS=", paste(c(libs[[job$build]], Sys.getenv("R_LIBS")), collapse = ":"))
      }
      out <- system2("taskset", c("-c", core, file.path(R.home("bin"), "Rscript"), "--vanilla",
                                  shQuote(file.path(here, "sets.R")), shQuote(here), shQuote("vector forms"),
                                  job$kind, format(job$n, scientific = FALSE), rep),
                     stdout = TRUE, env = lib)
      load <- c(load, as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]))
      rows[[length(rows) + 1L]] <- cbind(rep = rep, build = job$build, utils::read.csv(text = out, header = FALSE,
        col.names = c("kind", "n", "op", "against", "corvelle_ns", "base_ns"), stringsAsFactors = FALSE))
    }
  }
  all <- do.call(rbind, rows)
  all$ratio <- all$corvelle_ns / all$base_ns
  out <- do.call(rbind, lapply(split(all, list(all$kind, all$n, all$op, all$against, all$build), drop = TRUE),
    function(g) data.frame(kind = g$kind[[1]], n = g$n[[1]], op = g$op[[1]], against = g$against[[1]],
                           build = g$build[[1]], corvelle_ns = stats::median(g$corvelle_ns),
                           base_ns = stats::median(g$base_ns), ratio = stats::median(g$ratio),
                           low = min(g$ratio), high = max(g$ratio))))
  ops <- c("build", "union", "intersect", "diff", "mhas", "count")
  out <- out[order(out$kind, out$n, match(out$op, ops), out$against, out$build), ]
  print(format(out, digits = 3), row.names = FALSE)
  cat(sprintf("load average (1 minute) after each process: median %.1f, range %.1f-%.1f; %d repetitions\n",
              stats::median(load), min(load), max(load), reps))
  utils::write.csv(all, file.path(here, "results", "sets-vector-forms.csv"), row.names = FALSE)
  quit(save = "no")
}
source(file.path(args[[1]], "contenders.R"))
who <- args[[2]]
kind <- args[[3]]
n <- as.integer(args[[4]])
set.seed(as.integer(args[[5]]))
suppressPackageStartupMessages(for (p in c("Corvelle", "fastmap", "r2r")) requireNamespace(p, quietly = TRUE))
now <- function() as.numeric(bench::hires_time())

# Random keys as a user holds them: n distinct ones (`x`), a second vector
# of as many that shares half of them (`y`, also the probes), and n tokens
# drawn from n/10 distinct keys to count.
if (grepl("vector forms$", who)) {
  draw <- function(m) {
    if (kind == "integer") sample.int(.Machine$integer.max, m) else paste0("k", sample.int(1e9, m))
  }
  pool <- unique(draw(2L * n))
  x <- pool[seq_len(n)]
  y <- sample(c(sample(x, n %/% 2), pool[n + seq_len(n - n %/% 2)]))
  tokens <- sample(x[seq_len(n %/% 10)], n, replace = TRUE)
  now <- function() as.numeric(Sys.time())
  once <- function(f) {
    invisible(gc(full = FALSE))
    start <- now()
    f()
    now() - start
  }
  library(Corvelle)
  sx <- hashset(x)
  sy <- hashset(y)
  stopifnot(length(hashset_union(sx, sy)) == length(union(x, y)),
            length(hashset_intersect(sx, sy)) == length(intersect(x, y)),
            length(hashset_diff(sx, sy)) == length(setdiff(x, y)),
            identical(unlist(hashmap_mget(hashmap_count(hashmap(), tokens), unique(tokens)), use.names = FALSE),
                      tabulate(match(tokens, unique(tokens)))))
  # Each of Corvelle's operations beside its vector form, timed in turn
  # five times over (so both meet the same load), in random order.
  pairs <- list(
    list("build", function() hashset(x), "unique", function() unique(x)),
    list("union", function() hashset_union(sx, sy), "union", function() union(x, y)),
    list("intersect", function() hashset_intersect(sx, sy), "intersect", function() intersect(x, y)),
    list("diff", function() hashset_diff(sx, sy), "setdiff", function() setdiff(x, y)),
    list("mhas", function() hashset_mhas(sx, y), "%in%", function() y %in% x),
    list("count", function() hashmap_count(hashmap(), tokens), "table", function() table(tokens)),
    list("count", function() hashmap_count(hashmap(), tokens), "unique+match+tabulate", function() {
      u <- unique(tokens)
      tabulate(match(tokens, u), length(u))
    }))
  out <- list()
  for (pair in pairs[sample.int(length(pairs))]) {
    pair[[2]]()
    pair[[4]]()
    times <- replicate(5, c(once(pair[[2]]), once(pair[[4]])))
    out[[length(out) + 1L]] <- data.frame(kind = kind, n = n, op = pair[[1]], against = pair[[3]],
      corvelle_ns = stats::median(times[1, ]) * 1e9 / n, base_ns = stats::median(times[2, ]) * 1e9 / n)
  }
  utils::write.table(do.call(rbind, out), stdout(), sep = ",", row.names = FALSE, col.names = FALSE)
  quit(save = "no")
}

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
