# Independent copies and inverted maps.

test_that("a clone has the same entries in the same order and bucket count", {
  m <- hashmap(as.list(1:300), as.list(letters[(0:299 %% 26) + 1]))
  hashmap_mdelete(m, as.list(1:10))
  copy <- call_native("C_hashmap_clone", m)
  expect_identical(hashmap_entries(copy), hashmap_entries(m))
  a <- inspect(m)
  b <- inspect(copy)
  expect_equal(b[c("entries", "buckets", "key_used", "key_slots")], a[c("entries", "buckets", "key_used", "key_slots")])
  # The copy's scratch for hashing is its own, no larger than the source's.
  expect_lte(b[["buffer_capacity"]], a[["buffer_capacity"]])
})

test_that("a clone copies cached hashes and never serializes a key", {
  # Keys whose every read is counted: hashing a key reads its strings, and
  # so would comparing it; a clone copies each entry's code and does
  # neither, at any size (a large table is copied in steps).
  reads <- 0
  count <- function() reads <<- reads + 1
  for (n in c(1, 5000)) {
    keys <- lapply(seq_len(n), function(i) hook_string(paste0("k", i), count))
    m <- hashmap(keys, as.list(seq_len(n)))
    before <- reads
    copy <- hashmap_copy(m)
    expect_identical(reads, before, info = paste(n, "keys"))
    expect_identical(copy[[paste0("k", n)]], as.integer(n), info = paste(n, "keys"))
    expect_identical(length(copy), as.integer(n), info = paste(n, "keys"))
  }
})

test_that("a clone and its source are independent in both directions", {
  m <- hashmap(list("a", "b"), list(1, 2))
  copy <- hashmap_copy(m)
  copy[["c"]] <- 3
  hashmap_mdelete(copy, "a")
  m[["b"]] <- 20
  expect_identical(m[c("a", "b", "c")], list(a = 1, b = 20, c = NULL))
  expect_identical(copy[c("a", "b", "c")], list(a = NULL, b = 2, c = 3))
  hashmap_clear(m)
  expect_identical(length(copy), 2L)
  expect_identical(length(hashmap_copy(hashmap())), 0L)
})

test_that("values held only by a clone survive the source's collection", {
  log <- new.env()
  copy <- local({
    m <- hashmap()
    m[["k"]] <- tracked(log, "value")
    hashmap_copy(m)
  })
  expect_false(collected(log, "value"))
  expect_true(is.environment(copy[["k"]]))
  rm(copy)
  expect_true(collected(log, "value"))
})

test_that("first-wins inversion keeps the key listed first", {
  m <- hashmap(list("a", "b", "c", "d"), list(1, 2, 1, 1))
  order <- unlist(hashmap_keys(m))
  first_of_one <- order[order %in% c("a", "c", "d")][1]
  for (mode in list("first", "Stack", "other", NA_character_)) {
    inv <- call_native("C_hashmap_invert", m, mode)
    expect_identical(length(inv), 2L, info = mode)
    expect_identical(inv[[1]], first_of_one, info = mode)
    expect_identical(inv[[2]], "b", info = mode)
  }
})

test_that("stack inversion maps shared values to all their keys, in order", {
  m <- hashmap(list("a", "b", "c", "d"), list(1, 2, 1, 1))
  order <- unlist(hashmap_keys(m))
  inv <- call_native("C_hashmap_invert", m, "stack")
  expect_identical(inv[[2]], "b")
  expect_identical(inv[[1]], as.list(order[order %in% c("a", "c", "d")]))
  gc(full = TRUE)
  expect_identical(inv[[1]], as.list(order[order %in% c("a", "c", "d")]))
})

test_that("identical values that are separate objects are one value", {
  m <- hashmap(list("x", "y"), list(c(1, 2), c(1, 2)))
  expect_identical(length(hashmap_invert(m)), 1L)
  expect_length(hashmap_invert(m, "stack")[[c(1, 2)]], 2L)
})

test_that("inverting an empty map gives an empty map", {
  for (mode in c("first", "stack")) {
    expect_identical(length(hashmap_invert(hashmap(), mode)), 0L, info = mode)
  }
})
