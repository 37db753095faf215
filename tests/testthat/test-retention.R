# Keys and values stay alive exactly as long as the map needs them.

test_that("keys and values referenced only by the map survive collections", {
  m <- hashmap()
  for (i in 1:200) m[[list(i, paste("key", i))]] <- list(value = i, text = paste("value", i))
  gc(full = TRUE)
  for (i in c(1L, 17L, 100L, 200L)) {
    expect_identical(m[[list(i, paste("key", i))]], list(value = i, text = paste("value", i)), info = paste("key", i))
  }
  keys <- hashmap_keys(m)
  expect_true(all(vapply(keys, function(k) identical(k[[2]], paste("key", k[[1]])), logical(1))))
})

test_that("an overwritten value stays alive until compaction, then is released", {
  log <- new.env()
  m <- hashmap()
  m[["k"]] <- tracked(log, "first")
  m[["k"]] <- 1
  # Two occupied slots for one entry: not yet compacted.
  expect_false(collected(log, "first"))
  m[["k"]] <- 2
  expect_true(collected(log, "first"))
  expect_identical(m[["k"]], 2)
})

test_that("retention lists compact when fewer than half their slots are live", {
  m <- call_native("C_hashmap_init")
  # Storing a key already there without overwriting retains the offered
  # key and value until compaction drops them.
  for (i in 1:20) {
    call_native("C_hashmap_set", m, "k", i, FALSE)
    expect_retention_bounds(m, info = paste("offer", i))
  }
  expect_identical(call_native("C_hashmap_get", m, "k"), 1L)
  for (i in 1:40) {
    call_native("C_hashmap_set", m, i, i, TRUE)
    call_native("C_hashmap_set", m, i, -i, TRUE)
    expect_retention_bounds(m, info = paste("store", i))
  }
  for (i in 1:40) {
    call_native("C_hashmap_remove", m, i)
    expect_retention_bounds(m, info = paste("remove", i))
  }
  expect_identical(call_native("C_hashmap_get", m, "k"), 1L)
})

test_that("a map built in bulk has room for more entries stored one by one", {
  m <- hashmap()
  hashmap_mset(m, as.list(1:1000), as.list(1:1000))
  built <- inspect(m)
  # Room for half as many again, and no more: not the power of two above.
  expect_equal(unlist(built[c("key_slots", "value_slots")]), c(key_slots = 1500, value_slots = 1500))
  expect_gte(built[["buckets"]], 2000)
  # A batch smaller than the map only makes room for itself.
  hashmap_mset(m, as.list(1:10), as.list(1:10))
  expect_equal(inspect(m)[["key_slots"]], built[["key_slots"]])
  for (i in 1001:1490) m[[i]] <- i
  expect_equal(inspect(m)[c("key_slots", "value_slots", "buckets")],
               built[c("key_slots", "value_slots", "buckets")])
  expect_identical(m[[1490L]], 1490L)
})

test_that("removed pairs are released once compaction drops them", {
  log <- new.env()
  m <- hashmap()
  m[["gone"]] <- tracked(log, "value")
  m[["kept"]] <- 1
  hashmap_mdelete(m, "gone")
  m[["x"]] <- 1
  hashmap_mdelete(m, "x")
  hashmap_mdelete(m, "absent")
  expect_true(collected(log, "value"))
  expect_identical(m[["kept"]], 1)
})

test_that("dropping the map releases everything it held", {
  log <- new.env()
  local({
    m <- hashmap()
    m[[tracked(log, "key")]] <- tracked(log, "value")
    NULL
  })
  expect_true(collected(log, "key"))
  expect_true(collected(log, "value"))
})

test_that("many live maps, and maps inside maps, all keep their entries", {
  outer <- hashmap()
  for (i in 1:2000) {
    inner <- hashmap()
    inner[["i"]] <- i
    outer[[i]] <- inner
  }
  gc(full = TRUE)
  expect_identical(outer[[1234L]][["i"]], 1234L)
  expect_identical(length(outer), 2000L)
})
