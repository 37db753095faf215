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
  expect_equal(inspect(m)[c("entries", "key_used", "key_slots")],
               c(entries = 6, key_used = 6, key_slots = 16))
})

test_that("clear empties the map but keeps its bucket count", {
  m <- hashmap(as.list(1:1000), as.list(1:1000))
  buckets <- inspect(m)[["buckets"]]
  expect_gt(buckets, 1000)
  expect_null(call_native("C_hashmap_clear", m))
  info <- inspect(m)
  expect_equal(info[c("entries", "buckets", "key_used", "key_slots", "value_slots")],
               c(entries = 0, buckets = buckets, key_used = 0, key_slots = 16, value_slots = 16))
  expect_null(m[[1L]])
})
