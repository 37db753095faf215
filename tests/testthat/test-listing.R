# Keys, values and both, in the table's order.

test_that("keys, values and tolist correspond slot by slot", {
  keys <- c(as.list(letters), list(1L, 2, NULL, list("nested")))
  values <- lapply(seq_along(keys), function(i) i * 10)
  m <- hashmap(keys, values)
  k <- call_native("C_hashmap_getkeys", m)
  v <- call_native("C_hashmap_getvals", m)
  both <- call_native("C_hashmap_tolist", m)
  expect_named(both, c("keys", "values"))
  expect_identical(both$keys, k)
  expect_identical(both$values, v)
  expect_length(k, length(keys))
  for (i in seq_along(k)) {
    expect_identical(v[[i]], values[[match_key(keys, k[[i]])]])
  }
  expect_identical(call_native("C_hashmap_getkeys", m), k)
})

test_that("an empty map lists nothing", {
  m <- call_native("C_hashmap_init")
  expect_identical(call_native("C_hashmap_getkeys", m), list())
  expect_identical(call_native("C_hashmap_getvals", m), list())
  expect_identical(call_native("C_hashmap_tolist", m), list(keys = list(), values = list()))
})

test_that("listing order is the table's: stable, and kept by copies and restored maps", {
  forward <- hashmap(as.list(1:50), as.list(1:50))
  backward <- hashmap(as.list(50:1), as.list(50:1))
  expect_setequal(unlist(hashmap_keys(forward)), unlist(hashmap_keys(backward)))
  order <- hashmap_keys(forward)
  expect_identical(hashmap_keys(forward), order)
  expect_identical(hashmap_keys(hashmap_copy(forward)), order)
  expect_identical(hashmap_keys(unserialize(serialize(forward, NULL))), order)
})
