# The operations that allocate while the map holds raw pointers (bulk calls,
# compaction, clone, invert, stacking, listing, refill), each run under
# gctorture(TRUE) so that every allocation collects, then checked without it.
# Ends with "N passed, N failed".
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L) .libPaths(c(normalizePath(args[[1L]]), .libPaths()))
suppressPackageStartupMessages(library(Corvelle))

key <- function(i) list(id = i, name = paste0("k", i))
# Too deep to hash: built once, outside gctorture.
deep_key <- list()
for (i in 1:100000) deep_key <- list(deep_key)

fresh_values <- function(n) lapply(seq_len(n), function(i) c(value = i, half = i / 2))

scenarios <- list(
  "bulk set and get" = function() {
    m <- hashmap()
    m[lapply(1:40, key)] <- fresh_values(40)
    got <- m[lapply(1:40, key)]
    identical(got, fresh_values(40))
  },
  "single sets with compaction" = function() {
    m <- hashmap()
    for (i in 1:30) m[[key(i %% 5)]] <- fresh_values(i)[[i]]
    identical(m[[key(0)]], fresh_values(30)[[30]]) && length(m) == 5L
  },
  "removal and compaction" = function() {
    m <- hashmap(lapply(1:40, key), fresh_values(40))
    hashmap_mdelete(m, lapply(1:35, key))
    identical(m[lapply(36:40, key)], fresh_values(40)[36:40])
  },
  "copy" = function() {
    m <- hashmap(lapply(1:30, key), fresh_values(30))
    copy <- hashmap_copy(m)
    rm(m)
    identical(copy[lapply(1:30, key)], fresh_values(30))
  },
  "invert first-wins" = function() {
    m <- hashmap(lapply(1:30, key), fresh_values(30))
    inv <- hashmap_invert(m)
    identical(inv[[fresh_values(30)[[7]]]], key(7L))
  },
  "invert stacking" = function() {
    m <- hashmap(lapply(1:30, key), rep(fresh_values(3), 10))
    inv <- hashmap_invert(m, "stack")
    length(inv) == 3L && length(inv[[fresh_values(3)[[2]]]]) == 10L
  },
  "listing" = function() {
    m <- hashmap(lapply(1:30, key), fresh_values(30))
    listed <- hashmap_entries(m)
    all(vapply(seq_along(listed$keys), function(i) identical(m[[listed$keys[[i]]]], listed$values[[i]]),
               logical(1)))
  },
  "refill and rebuild" = function() {
    m <- hashmap(lapply(1:10, key), fresh_values(10))
    hashmap_refill(m, lapply(11:40, key), fresh_values(30))
    rebuilt <- as_hashmap(hashmap_entries(m))
    identical(rebuilt[[key(20L)]], fresh_values(30)[[10]]) && length(rebuilt) == 30L
  },
  "serialize and restore, keys hashed on first use" = function() {
    m <- hashmap(lapply(1:20, key), fresh_values(20))
    m[["self"]] <- m
    restored <- unserialize(serialize(m, NULL))
    identical(restored[lapply(1:20, key)], fresh_values(20)) && identical(restored[["self"]], restored)
  },
  "bulk set that fails on its last key" = function() {
    m <- hashmap(lapply(1:10, key), fresh_values(10))
    failed <- tryCatch({
      m[c(lapply(11:30, key), list(deep_key))] <- 1
      FALSE
    }, error = function(e) TRUE)
    failed && length(m) == 10L && identical(m[lapply(1:10, key)], fresh_values(10))
  },
  "environment keys by identity" = function() {
    m <- hashmap()
    envs <- lapply(1:10, function(i) {
      e <- new.env(parent = emptyenv())
      assign("i", i, envir = e)
      e
    })
    m[envs] <- fresh_values(10)
    identical(m[envs], fresh_values(10))
  }
)

passed <- 0L
failed <- 0L
for (name in names(scenarios)) {
  gctorture(TRUE)
  result <- tryCatch(scenarios[[name]](), error = function(e) conditionMessage(e))
  gctorture(FALSE)
  gc()
  ok <- isTRUE(result)
  cat(sprintf("%-55s %s\n", name, if (ok) "ok" else paste("FAILED:", format(result))))
  if (ok) passed <- passed + 1L else failed <- failed + 1L
}
cat(sprintf("\n%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0L) 1L else 0L)
