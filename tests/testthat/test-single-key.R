# The single-key routines, called as registered.

test_that("a new map is empty, with no bucket array and nothing retained", {
  m <- call_native("C_hashmap_init")
  expect_identical(call_native("C_hashmap_size", m), 0)
  expect_null(call_native("C_hashmap_get", m, "absent"))
  expect_false(call_native("C_hashmap_contains", m, "absent"))
  expect_false(call_native("C_hashmap_remove", m, "absent"))
  info <- inspect(m)
  expect_equal(info[c("entries", "key_used", "value_used")], c(entries = 0, key_used = 0, value_used = 0))
  # The standard libraries differ (one bucket inside the table, or none);
  # neither allocates a bucket array for an empty map.
  expect_lte(info[["buckets"]], 1)
})

test_that("a small map's native memory grows with its entries", {
  # Node blocks start small and grow with the map; nothing is reserved for
  # entries that never come. A hundred maps of one entry take less native
  # memory than one map of 20,000 entries.
  keys <- sprintf("k%05d", seq_len(20000))
  gc(full = TRUE)
  before <- malloc_in_use()
  small <- lapply(seq_len(100), function(i) hashmap(list("k"), list(i)))
  gc(full = TRUE)
  hundred_small <- malloc_in_use() - before
  before <- malloc_in_use()
  large <- hashmap(as.list(keys), seq_len(20000))
  gc(full = TRUE)
  one_large <- malloc_in_use() - before
  expect_lt(hundred_small, one_large)
  # The newest node block holds more nodes in a large map than in a small one.
  expect_lt(inspect(small[[1]])[["block_nodes"]], inspect(large)[["block_nodes"]])
  expect_identical(hashmap_get(small[[100]], "k"), 100L)
  expect_identical(hashmap_get(large, "k12345"), 12345L)
})

replace_cases <- list(
  # value: after storing "old" then "new" under the same key
  list(replace = TRUE, value = "new"), list(replace = FALSE, value = "old"), list(replace = NA, value = "new"),
  list(replace = 1, value = "new"), list(replace = 0, value = "old"), list(replace = NA_integer_, value = "new")
)

test_that("set overwrites unless replace is FALSE (or 0)", {
  for (case in replace_cases) {
    m <- call_native("C_hashmap_init")
    call_native("C_hashmap_set", m, "k", "old", TRUE)
    expect_null(call_native("C_hashmap_set", m, "k", "new", case$replace), info = format(case$replace))
    expect_identical(call_native("C_hashmap_get", m, "k"), case$value, info = format(case$replace))
    expect_identical(call_native("C_hashmap_size", m), 1, info = format(case$replace))
  }
})

test_that("a stored NULL reads as NULL but is contained", {
  m <- call_native("C_hashmap_init")
  call_native("C_hashmap_set", m, "k", NULL, TRUE)
  expect_null(call_native("C_hashmap_get", m, "k"))
  expect_true(call_native("C_hashmap_contains", m, "k"))
  call_native("C_hashmap_remove", m, "k")
  expect_false(call_native("C_hashmap_contains", m, "k"))
  expect_identical(call_native("C_hashmap_size", m), 0)
})

test_that("assigning to an existing key keeps the key object stored first", {
  m <- call_native("C_hashmap_init")
  first <- c(a = 1)
  second <- c(a = 1)
  call_native("C_hashmap_set", m, first, 1, TRUE)
  call_native("C_hashmap_set", m, second, 2, TRUE)
  keys <- call_native("C_hashmap_getkeys", m)
  expect_length(keys, 1L)
  expect_identical(address(keys[[1]]), address(first))
  expect_false(identical(address(keys[[1]]), address(second)))
  expect_identical(call_native("C_hashmap_get", m, second), 2)
})

test_that("remove takes out exactly one key, and hashmap_delete() tells whether it was there", {
  m <- hashmap(list("a", "b", 1L), 1:3)
  expect_true(call_native("C_hashmap_remove", m, "b"))
  expect_false(hashmap_delete(m, "zzz"))
  expect_false(hashmap_delete(m, "b"))
  # 1L and 1 are different keys.
  expect_false(hashmap_delete(m, 1))
  expect_identical(call_native("C_hashmap_size", m), 2)
  expect_identical(hashmap_mhas(m, list("a", "b", 1L)), c(TRUE, FALSE, TRUE))
  expect_true(hashmap_delete(m, 1L))
  expect_identical(hashmap_mhas(m, list("a", 1L)), c(TRUE, FALSE))
})
