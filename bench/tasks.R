# Five everyday tasks, written as each package's users would write them, each
# contender timed in a fresh R process. Prints CSV rows: task, ns per item.
# usage: Rscript bench/tasks.R TASK CONTENDER SEED
args <- commandArgs(trailingOnly = TRUE)
task <- args[[1]]
who <- args[[2]]
set.seed(as.integer(args[[3]]))
suppressPackageStartupMessages(for (p in c("Corvelle", "fastmap", "collections")) {
  requireNamespace(p, quietly = TRUE)
})
`%||%` <- function(a, b) if (is.null(a)) b else a

n <- 1e5
words <- paste0("w", sample.int(1e4, n, replace = TRUE))
pairs <- lapply(seq_len(2e4), function(i) list(sample.int(200, 1), sample.int(20, 1)))
rows <- lapply(sample.int(5e3, 2e4, replace = TRUE), function(i) {
  structure(list(id = i %% 1000, tag = paste0("t", i %% 5)), class = "data.frame", row.names = c(NA, -1L))
})
edges <- data.frame(from = paste0("n", sample.int(1e4, n, replace = TRUE)),
                    to = paste0("n", sample.int(1e4, n, replace = TRUE)))
months <- lapply(seq_len(n), function(i) c(2000 + i %% 20, 1 + i %% 12))

hashmap <- Corvelle::hashmap
hashmap_count <- Corvelle::hashmap_count
hashmap_get_or_set <- Corvelle::hashmap_get_or_set
hashmap_update <- Corvelle::hashmap_update
hashmap_keys <- Corvelle::hashmap_keys
hashtab <- utils::hashtab
gethash <- utils::gethash
sethash <- utils::sethash

slow <- function(a, b) a * b + 1
programs <- list(
  "word counts" = list(
    Corvelle = function() hashmap_count(hashmap(), words),
    environment = function() {
      e <- new.env(hash = TRUE, parent = emptyenv())
      for (w in words) e[[w]] <- (e[[w]] %||% 0L) + 1L
      e
    },
    "utils::hashtab" = function() {
      h <- hashtab()
      for (w in words) sethash(h, w, gethash(h, w, 0L) + 1L)
      h
    },
    fastmap = function() {
      m <- fastmap::fastmap()
      get <- m$get
      set <- m$set
      for (w in words) set(w, get(w, 0L) + 1L)
      m
    },
    "collections::dict" = function() {
      d <- collections::dict()
      get <- d$get
      set <- d$set
      for (w in words) set(w, get(w, 0L) + 1L)
      d
    }
  ),
  "memoising f(list(n, k))" = list(
    Corvelle = function() {
      memo <- hashmap()
      for (p in pairs) hashmap_get_or_set(memo, p, slow(p[[1]], p[[2]]))
    },
    environment = function() {
      memo <- new.env(hash = TRUE, parent = emptyenv())
      for (p in pairs) {
        key <- paste(p[[1]], p[[2]])
        if (is.null(memo[[key]])) memo[[key]] <- slow(p[[1]], p[[2]])
      }
    },
    "utils::hashtab" = function() {
      memo <- hashtab()
      for (p in pairs) if (is.null(gethash(memo, p))) sethash(memo, p, slow(p[[1]], p[[2]]))
    },
    "collections::dict" = function() {
      memo <- collections::dict()
      for (p in pairs) if (!memo$has(p)) memo$set(p, slow(p[[1]], p[[2]]))
    }
  ),
  "distinct data frame rows" = list(
    Corvelle = function() hashmap_keys(hashmap_count(hashmap(), rows)),
    "utils::hashtab" = function() {
      seen <- hashtab()
      for (r in rows) sethash(seen, r, TRUE)
      out <- list()
      utils::maphash(seen, function(k, v) out[[length(out) + 1L]] <<- k)
      out
    },
    "collections::dict" = function() {
      seen <- collections::dict()
      for (r in rows) seen$set(r, TRUE)
      seen$keys()
    },
    environment = function() {
      seen <- new.env(hash = TRUE, parent = emptyenv())
      for (r in rows) seen[[paste(r$id, r$tag, sep = "\r")]] <- r
      as.list(seen)
    }
  ),
  "adjacency lists" = list(
    Corvelle = function() {
      adj <- hashmap()
      from <- edges$from
      to <- edges$to
      for (i in seq_along(from)) hashmap_update(adj, from[[i]], function(v) c(v, to[[i]]))
    },
    environment = function() {
      adj <- new.env(hash = TRUE, parent = emptyenv())
      from <- edges$from
      to <- edges$to
      for (i in seq_along(from)) adj[[from[[i]]]] <- c(adj[[from[[i]]]], to[[i]])
    },
    "utils::hashtab" = function() {
      adj <- hashtab()
      from <- edges$from
      to <- edges$to
      for (i in seq_along(from)) sethash(adj, from[[i]], c(gethash(adj, from[[i]]), to[[i]]))
    },
    fastmap = function() {
      adj <- fastmap::fastmap()
      get <- adj$get
      set <- adj$set
      from <- edges$from
      to <- edges$to
      for (i in seq_along(from)) set(from[[i]], c(get(from[[i]]), to[[i]]))
    },
    "collections::dict" = function() {
      adj <- collections::dict()
      get <- adj$get
      set <- adj$set
      from <- edges$from
      to <- edges$to
      for (i in seq_along(from)) set(from[[i]], c(get(from[[i]], NULL), to[[i]]))
    }
  ),
  "grouping under c(year, month)" = list(
    Corvelle = function() {
      groups <- hashmap()
      for (i in seq_along(months)) hashmap_update(groups, months[[i]], function(v) c(v, i))
    },
    environment = function() {
      groups <- new.env(hash = TRUE, parent = emptyenv())
      for (i in seq_along(months)) {
        key <- paste(months[[i]], collapse = "-")
        groups[[key]] <- c(groups[[key]], i)
      }
    },
    "utils::hashtab" = function() {
      groups <- hashtab()
      for (i in seq_along(months)) sethash(groups, months[[i]], c(gethash(groups, months[[i]]), i))
    },
    "collections::dict" = function() {
      groups <- collections::dict()
      for (i in seq_along(months)) groups$set(months[[i]], c(groups$get(months[[i]], NULL), i))
    }
  )
)
items <- c("word counts" = length(words), "memoising f(list(n, k))" = length(pairs),
           "distinct data frame rows" = length(rows), "adjacency lists" = nrow(edges),
           "grouping under c(year, month)" = length(months))

if (identical(task, "list")) {
  for (t in names(programs)) for (c in names(programs[[t]])) cat(t, "\t", c, "\n", sep = "")
  quit(save = "no")
}
run <- compiler::cmpfun(programs[[task]][[who]])
invisible(gc())
start <- bench::hires_time()
invisible(run())
elapsed <- as.numeric(bench::hires_time() - start)
cat(sprintf("%s,%s,%.1f\n", task, who, elapsed * 1e9 / items[[task]]))
