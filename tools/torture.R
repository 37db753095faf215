# The operations that allocate while the map holds raw pointers (bulk calls,
# compaction, clone, invert, stacking, listing, refill), each run under
# gctorture(TRUE) so that every allocation collects, then checked without it.
# Ends with how many scenarios passed and the names of those that failed;
# a failure says which check did not hold.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1L) .libPaths(c(normalizePath(args[[1L]]), .libPaths()))
suppressPackageStartupMessages(library(Corvelle))

key <- function(i) list(id = i, name = paste0("k", i))
# Too deep to hash: built once, outside gctorture.
deep_key <- list()
for (i in 1:100000) deep_key <- list(deep_key)

fresh_values <- function(n) lapply(seq_len(n), function(i) c(value = i, half = i / 2))

# A check inside a scenario: a failure names what did not hold.
ensure <- function(what, holds) {
  if (!isTRUE(holds)) stop(sprintf("check failed: %s", what), call. = FALSE)
}

scenarios <- list(
  "bulk set and get" = function() {
    m <- hashmap()
    m[lapply(1:40, key)] <- fresh_values(40)
    ensure("the 40 values read back", identical(m[lapply(1:40, key)], fresh_values(40)))
  },
  "single sets with compaction" = function() {
    m <- hashmap()
    for (i in 1:30) m[[key(i %% 5)]] <- fresh_values(i)[[i]]
    ensure("the last value stored under key 0 reads back", identical(m[[key(0)]], fresh_values(30)[[30]]))
    ensure("5 entries", length(m) == 5L)
  },
  "removal and compaction" = function() {
    m <- hashmap(lapply(1:40, key), fresh_values(40))
    hashmap_mdelete(m, lapply(1:35, key))
    ensure("the 5 kept values read back", identical(m[lapply(36:40, key)], fresh_values(40)[36:40]))
  },
  "copy" = function() {
    m <- hashmap(lapply(1:30, key), fresh_values(30))
    copy <- hashmap_copy(m)
    rm(m)
    ensure("the copy's values read back", identical(copy[lapply(1:30, key)], fresh_values(30)))
  },
  "invert first-wins" = function() {
    m <- hashmap(lapply(1:30, key), fresh_values(30))
    inv <- hashmap_invert(m)
    ensure("value 7 maps to key 7", identical(inv[[fresh_values(30)[[7]]]], key(7L)))
  },
  "invert stacking" = function() {
    m <- hashmap(lapply(1:30, key), rep(fresh_values(3), 10))
    inv <- hashmap_invert(m, "stack")
    ensure("3 distinct values", length(inv) == 3L)
    ensure("value 2 maps to its 10 keys", length(inv[[fresh_values(3)[[2]]]]) == 10L)
  },
  "listing" = function() {
    m <- hashmap(lapply(1:30, key), fresh_values(30))
    listed <- hashmap_entries(m)
    for (i in seq_along(listed$keys)) {
      ensure(sprintf("listed entry %d reads back", i), identical(m[[listed$keys[[i]]]], listed$values[[i]]))
    }
  },
  "refill and rebuild" = function() {
    m <- hashmap(lapply(1:10, key), fresh_values(10))
    hashmap_refill(m, lapply(11:40, key), fresh_values(30))
    rebuilt <- as_hashmap(hashmap_entries(m))
    ensure("key 20 holds its refilled value", identical(rebuilt[[key(20L)]], fresh_values(30)[[10]]))
    ensure("30 entries", length(rebuilt) == 30L)
  },
  "serialize and restore, keys hashed on first use" = function() {
    m <- hashmap(lapply(1:20, key), fresh_values(20))
    m[["self"]] <- m
    restored <- unserialize(serialize(m, NULL))
    ensure("the 20 values read back", identical(restored[lapply(1:20, key)], fresh_values(20)))
    ensure("the map in itself is the restored map", identical(restored[["self"]], restored))
  },
  "bulk set that fails on its last key" = function() {
    m <- hashmap(lapply(1:10, key), fresh_values(10))
    failed <- tryCatch({
      m[c(lapply(11:30, key), list(deep_key))] <- 1
      FALSE
    }, error = function(e) TRUE)
    ensure("the store fails", failed)
    ensure("10 entries, as before", length(m) == 10L)
    ensure("the 10 values read back", identical(m[lapply(1:10, key)], fresh_values(10)))
  },
  "environment keys by identity" = function() {
    m <- hashmap()
    envs <- lapply(1:10, function(i) {
      e <- new.env(parent = emptyenv())
      assign("i", i, envir = e)
      e
    })
    m[envs] <- fresh_values(10)
    ensure("the 10 values read back", identical(m[envs], fresh_values(10)))
  },
  "rows of a data frame, used again, held in a key and read back" = function() {
    df <- data.frame(a = c(1, 2, 1), s = c("x", "y", "x"), f = factor(c("u", "v", "u")))
    df$l <- list(1:2, NULL, 1:2)
    r <- rows(df)
    m <- hashmap()
    m[[list(r)]] <- "held"
    hashmap_mset(m, r, 1:3)
    ensure("the rows read back", identical(hashmap_mget(m, r), list(3L, 2L, 3L)))
    ensure("the key holding the rows() found", identical(m[[list(r)]], "held"))
    ensure("the first rows", identical(rows_first(df), c(1L, 2L, 1L)))
    back <- unserialize(serialize(r, NULL))
    ensure("a restored rows() finds its rows", identical(hashmap_mget(m, back), list(3L, 2L, 3L)))
    ensure("the counts", identical(hashmap_get(hashmap_count(hashmap(), r), row_key(df, 1)), 2L))
  }
)

passed <- 0L
failed <- character()
for (name in names(scenarios)) {
  gctorture(TRUE)
  result <- tryCatch({
    scenarios[[name]]()
    NULL
  }, error = function(e) conditionMessage(e))
  gctorture(FALSE)
  gc()
  cat(sprintf("%-55s %s\n", name, if (is.null(result)) "ok" else paste("FAILED:", result)))
  if (is.null(result)) passed <- passed + 1L else failed <- c(failed, name)
}
cat(sprintf("\ntools/torture.R: %d of %d scenarios passed\n", passed, length(scenarios)))
if (length(failed)) cat(sprintf("failed: %s\n", paste(failed, collapse = "; ")))
quit(status = if (length(failed)) 1L else 0L)
