# Many keys in one call.

test_that("set_range applies pairs in index order", {
  keys <- list("a", "b", "a")
  values <- list(1, 2, 3)
  cases <- list(
    # replace flag, value of "a" afterwards
    list(TRUE, 3), list(FALSE, 1), list(NA, 1), list(1, 1), list(c(TRUE, TRUE), 1)
  )
  for (case in cases) {
    m <- call_native("C_hashmap_init")
    expect_null(call_native("C_hashmap_set_range", m, keys, values, case[[1]]))
    expect_identical(call_native("C_hashmap_get", m, "a"), case[[2]], info = deparse(case[[1]]))
    expect_identical(call_native("C_hashmap_size", m), 2)
  }
})

test_that("fromlist replaces the content and keeps the first of repeated keys", {
  m <- hashmap(list("old"), list(0))
  call_native("C_hashmap_fromlist", m, list(list("a", "b", "a"), list(1, 2, 3)))
  expect_identical(call_native("C_hashmap_size", m), 2)
  expect_false(call_native("C_hashmap_contains", m, "old"))
  expect_identical(call_native("C_hashmap_get", m, "a"), 1)
})

test_that("values beyond the length of keys are ignored", {
  m <- call_native("C_hashmap_init")
  call_native("C_hashmap_set_range", m, list("a"), list(1, 2, 3), TRUE)
  expect_identical(call_native("C_hashmap_size", m), 1)
})

test_that("get_range and contains_range align with their keys", {
  m <- hashmap(list("a", "n", 2L), list(1, NULL, "two"))
  keys <- list("a", "absent", "n", 2L, 2)
  expect_identical(call_native("C_hashmap_get_range", m, keys), list(1, NULL, NULL, "two", NULL))
  expect_identical(call_native("C_hashmap_contains_range", m, keys),
                   c(TRUE, FALSE, TRUE, TRUE, FALSE))
})

test_that("bulk results line up with their keys at every list length", {
  # Bulk calls work a few keys ahead of the one they answer; lengths around
  # that distance, and keys of every shape, must still land in their slots.
  stored <- list("s1", "s2", 3L, 4L, c(5, 0.5), list(id = 6L), "s7", 8L, c(9, 0.9), NULL,
                 factor("f"), NA_character_, 1:3, "s14")
  absent <- list("zz", 99L, c(1, 2), list(id = 0L), 1, "S1")
  for (n in c(1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 17, 40)) {
    set.seed(n)
    keys <- sample(c(stored, absent), n, replace = TRUE)
    m <- call_native("C_hashmap_init")
    call_native("C_hashmap_set_range", m, stored, as.list(seq_along(stored)), TRUE)
    expected <- lapply(keys, function(k) call_native("C_hashmap_get", m, k))
    has <- vapply(keys, function(k) call_native("C_hashmap_contains", m, k), logical(1))
    expect_identical(call_native("C_hashmap_get_range", m, keys), expected, info = n)
    expect_identical(call_native("C_hashmap_contains_range", m, keys), has, info = n)
    call_native("C_hashmap_remove_range", m, keys)
    expect_false(any(call_native("C_hashmap_contains_range", m, keys)), info = n)
    expect_identical(call_native("C_hashmap_size", m), as.double(length(stored) - sum(has[!duplicated(keys)])),
                     info = n)
  }
})

test_that("bulk stores keep every entry whatever the table went through before", {
  # An emptied map built again (its removed nodes freed, its buckets kept),
  # and a store that grows the table midway (fewer new keys than entries,
  # so nothing is reserved ahead): every key must read back.
  n <- 3000L
  m <- hashmap()
  hashmap_mset(m, seq_len(n), seq_len(n))
  hashmap_mdelete(m, sample(seq_len(n)))
  expect_identical(length(m), 0L)
  keys <- paste0("k", seq_len(n))
  hashmap_mset(m, keys, seq_len(n))
  hashmap_mset(m, n + seq_len(n - 1), -seq_len(n - 1))
  expect_identical(length(m), 2L * n - 1L)
  expect_identical(unname(unlist(hashmap_mget(m, rev(keys)))), rev(seq_len(n)))
  expect_identical(unlist(hashmap_mget(m, n + seq_len(n - 1))), -seq_len(n - 1))
  hashmap_mdelete(m, keys[c(TRUE, FALSE)])
  expect_identical(hashmap_mhas(m, keys), rep(c(FALSE, TRUE), n / 2))
  expect_setequal(unlist(hashmap_keys(m)), c(keys[c(FALSE, TRUE)], n + seq_len(n - 1)))
})

test_that("empty key lists change nothing and return empty results", {
  m <- hashmap(list("a"), list(1))
  expect_identical(call_native("C_hashmap_get_range", m, list()), list())
  expect_identical(call_native("C_hashmap_contains_range", m, list()), logical())
  call_native("C_hashmap_set_range", m, list(), list(), TRUE)
  call_native("C_hashmap_remove_range", m, list())
  expect_identical(hashmap_keys(m), list("a"))
})

test_that("remove_range takes out every listed key and compacts once", {
  m <- hashmap(as.list(1:100), as.list(1:100))
  call_native("C_hashmap_remove_range", m, as.list(1:90))
  expect_identical(call_native("C_hashmap_size", m), 10)
  expect_setequal(unlist(hashmap_keys(m)), 91:100)
  info <- inspect(m)
  expect_equal(info[["key_used"]], 10)
})

test_that("set_range compacts once at the end, never midway", {
  m <- call_native("C_hashmap_init")
  # After the third "a" a per-pair compaction would leave 1 occupied slot
  # and end with 5; applied once at the end, the test finds 7 slots for 5
  # entries and keeps them.
  keys <- list("a", "a", "a", "b", "c", "d", "e")
  call_native("C_hashmap_set_range", m, keys, as.list(1:7), TRUE)
  expect_equal(inspect(m)[c("entries", "key_used", "value_used")],
               c(entries = 5, key_used = 7, value_used = 7))
  call_native("C_hashmap_set_range", m, rep(list("k"), 40), as.list(1:40), TRUE)
  expect_equal(expect_retention_bounds(m)[c("entries", "key_used")], c(entries = 6, key_used = 6))
})

test_that("clear empties the map but keeps its bucket count", {
  m <- hashmap(as.list(1:1000), as.list(1:1000))
  buckets <- inspect(m)[["buckets"]]
  expect_gt(buckets, 1000)
  expect_null(call_native("C_hashmap_clear", m))
  info <- inspect(m)
  expect_equal(info[c("entries", "buckets", "key_used", "value_used")],
               c(entries = 0, buckets = buckets, key_used = 0, value_used = 0))
  expect_null(m[[1L]])
})

test_that("bulk removals of a few or of most entries keep the others, in their order", {
  n <- 2000L
  for (share in c(0.1, 0.5, 0.7, 0.9, 1)) {
    m <- hashmap()
    hashmap_mset(m, seq_len(n), as.list(-seq_len(n)))
    before <- unlist(hashmap_keys(m))
    gone <- sample(n, n * share)
    # Some keys given twice, and some absent ones.
    hashmap_mdelete(m, c(gone, gone[1:10], n + 1:10))
    kept <- before[!before %in% gone]
    expect_identical(as.integer(unlist(hashmap_keys(m))), kept, info = share)
    expect_identical(as.integer(unlist(hashmap_mget(m, kept))), -kept, info = share)
    expect_false(any(hashmap_mhas(m, gone)), info = share)
    m[[1L]] <- "back"
    expect_identical(m[[1L]], "back", info = share)
  }
})
