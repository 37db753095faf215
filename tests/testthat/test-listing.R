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
    expect_identical(v[[i]], values[[match_key(keys, k[[i]])]], info = paste("slot", i))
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
})

# Maps of many sizes and histories: built at once, grown one key at a time
# (every rehash on the way), and thinned out after growing (more buckets
# than entries).
order_cases <- list(
  "empty" = function() hashmap(),
  "one key" = function() hashmap(list("a"), list(1)),
  "built, 2" = function() hashmap(list(1L, 2L), list("a", "b")),
  "built, 50" = function() hashmap(as.list(1:50), as.list(1:50)),
  "built, 5000 strings" = function() hashmap(as.list(sprintf("k%d", 1:5000)), as.list(1:5000)),
  "grown, 3000" = function() {
    m <- hashmap()
    for (i in 1:3000) m[[i]] <- i
    m
  },
  "thinned, 20000 to 300" = function() {
    m <- hashmap(as.list(1:20000), as.list(1:20000))
    hashmap_mdelete(m, as.list(301:20000))
    m
  },
  "mixed keys" = function() hashmap(list("a", 1L, 2, NULL, list(1, "x"), quote(s), TRUE), as.list(1:7))
)

test_that("copies, clones and restored maps list in the source's order, at every size", {
  for (name in names(order_cases)) {
    m <- order_cases[[name]]()
    entries <- hashmap_entries(m)
    copy <- hashmap_copy(m)
    expect_identical(hashmap_entries(copy), entries, info = name)
    expect_identical(hashmap_keys(call_native("C_hashmap_clone", m)), entries$keys, info = name)
    restored <- unserialize(serialize(m, NULL))
    expect_identical(hashmap_entries(restored), entries, info = name)
    # Keys and values listed apart agree with the entries, in each.
    for (map in list(copy, restored)) {
      expect_identical(list(keys = hashmap_keys(map), values = hashmap_values(map)), entries, info = name)
    }
    # A copy of a restored map, and a restored copy, keep it too.
    expect_identical(hashmap_entries(hashmap_copy(restored)), entries, info = name)
    expect_identical(hashmap_entries(unserialize(serialize(copy, NULL))), entries, info = name)
  }
})

test_that("laying the nodes out in the table's order keeps the listing order", {
  m <- hashmap(as.list(sprintf("k%04d", 1:3000)), as.list(1:3000))
  # Keys stored one by one land apart from their neighbours in the order;
  # after enough of them the table is laid out again. A copy taken just
  # before each store gets the same store without being laid out then, so
  # the two list alike only if laying out kept the order.
  extra <- sprintf("x%04d", 1:3000)
  scattered <- FALSE
  laid_out <- FALSE
  for (i in seq_along(extra)) {
    before <- hashmap_copy(m)
    hashmap_set(m, extra[[i]], i)
    hashmap_set(before, extra[[i]], i)
    in_order <- inspect(m)[["nodes_in_order"]]
    if (in_order < 0.9) scattered <- TRUE
    if (scattered && in_order > 0.99) {
      laid_out <- TRUE
      break
    }
  }
  # Where the standard library lists nodes stored one by one next to each
  # other in memory anyway, nothing needs laying out and there is nothing
  # to compare.
  if (!scattered) skip("this table lists nodes stored one by one in memory order: nothing was laid out")
  expect_true(laid_out)
  expect_identical(hashmap_keys(m), hashmap_keys(before))
  gc()
  expect_identical(hashmap_mget(m, as.list(extra[seq_len(i)])), as.list(seq_len(i)))
  expect_identical(hashmap_mget(m, as.list(sprintf("k%04d", 1:3000))), as.list(1:3000))
})

test_that("maps and sets inside lists and data frames print as their kind and size", {
  m <- hashmap(c("a", "b"), 1:2)
  s <- hashset(1:1000)
  # R's format() of a list, which data frames' list columns print through.
  expect_identical(format(list(m, s, 1, "z")), c("<hashmap[2]>", "<hashset[1,000]>", "1", "z"))
  d <- data.frame(id = 1:2)
  d$held <- list(m, s)
  # Columns marked I() print each element with toString().
  frames <- list(
    "a list column" = d,
    "an I() column" = as.data.frame(hashmap(c("m", "s"), list(m, s)))
  )
  # tibble, where it is installed: the package does not depend on it, nor
  # suggest it, so it is reached by name.
  if (nzchar(system.file(package = "tibble"))) {
    frames$tibble <- getExportedValue("tibble", "tibble")(held = list(m, s))
  }
  for (name in names(frames)) {
    shown <- capture.output(print(frames[[name]]))
    expect_match(shown, "<hashmap[2]>", fixed = TRUE, all = FALSE, info = name)
    expect_match(shown, "<hashset[1,000]>", fixed = TRUE, all = FALSE, info = name)
  }
  # A set held by a map shows as a set, not as a pointer.
  expect_match(format(hashmap("k", list(hashset("x")))), "\"k\" -> <hashset: 1 element>",
               fixed = TRUE, all = FALSE)
  # unlist() called by anything but format() still has no elements to give.
  for (x in list(m, s)) {
    expect_error(unlist(x), "unlist() does not work on a hash", fixed = TRUE, class = "corvelle_error_argument")
    expect_error(lapply(list(x), unlist), "unlist() does not work on a hash", fixed = TRUE)
  }
})
