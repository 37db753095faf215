# One key or many: the rule, R's generics on a map, and the everyday verbs.

test_that("verbs named for one key take the whole object as one key", {
  memo <- hashmap()
  key <- list(5, 2)
  expect_identical(expect_invisible(hashmap_set(memo, key, 10)), memo)
  expect_identical(hashmap_get(memo, key), 10)
  expect_true(hashmap_has(memo, key))
  expect_false(hashmap_has(memo, list(5, 3)))
  expect_identical(length(hashmap_has(memo, c("a", "b"))), 1L)
  expect_invisible(hashmap_delete(memo, key))
  expect_false(hashmap_delete(memo, key))
  hashmap_set(memo, c("a", "b"), 1)
  expect_true(hashmap_delete(memo, c("a", "b")))
  expect_identical(length(memo), 0L)
  hashmap_set(memo, "stored NULL", NULL)
  expect_true(hashmap_delete(memo, "stored NULL"))
  expect_false(hashmap_has(memo, "stored NULL"))
})

test_that("bulk verbs take one key per element", {
  m <- hashmap()
  hashmap_mset(m, c("a", "b"), list(1, NULL))
  expect_identical(hashmap_mget(m, c("a", "b", "zzz")), list(a = 1, b = NULL, zzz = NULL))
  expect_identical(hashmap_mget(m, c("a", "b", "zzz"), default = 0), list(a = 1, b = NULL, zzz = 0))
  expect_identical(hashmap_mget(m, list("a", list(1))), list(1, NULL))
  expect_identical(hashmap_mhas(m, c("a", "zzz")), c(TRUE, FALSE))
  hashmap_mdelete(m, c("a", "zzz"))
  expect_identical(hashmap_keys(m), list("b"))
  expect_identical(m[c("b")], list(b = NULL))
})

test_that("as.list() gives the values, named by string keys, so lapply() works", {
  m <- hashmap(c("a", "b"), list(1:3, 4:5))
  listed <- as.list(m)
  expect_identical(listed[order(names(listed))], list(a = 1:3, b = 4:5))
  expect_identical(sort(sapply(m, length)), c(b = 2L, a = 3L))
  expect_identical(lapply(m, sum)[["a"]], 6L)
  mixed <- hashmap(list("a", 1L), list("x", "y"))
  expect_null(names(as.list(mixed)))
  expect_setequal(unlist(as.list(mixed)), c("x", "y"))
  expect_identical(as.list(hashmap()), list())
  entries <- hashmap_entries(m)
  expect_identical(names(entries), c("keys", "values"))
  expect_same_entries(as_hashmap(entries), m)
})

test_that("as.data.frame() has atomic columns for scalar keys and values, list columns otherwise", {
  frame <- as.data.frame(hashmap(c("a", "b"), c(1, 2)))
  expect_identical(names(frame), c("key", "value"))
  expect_identical(frame[order(frame$key), "value"], c(1, 2))
  expect_type(frame$key, "character")
  mixed <- as.data.frame(hashmap(list("a", 1:2), list(TRUE, FALSE)))
  expect_type(mixed$key, "list")
  expect_type(mixed$value, "logical")
  expect_identical(nrow(as.data.frame(hashmap())), 0L)
})

test_that("maps compare by contents in all.equal() and expect_equal()", {
  a <- hashmap(c("x", "y"), 1:2)
  b <- hashmap(c("y", "x"), 2:1)
  expect_true(all.equal(a, b))
  expect_equal(a, b)
  b[["y"]] <- 3L
  expect_match(all.equal(a, b), "Value of \"y\"")
  expect_failure(expect_equal(a, b))
  b[["z"]] <- 1L
  expect_match(all.equal(a, b), "Keys in current only: \"z\"", all = FALSE)
  expect_failure(expect_equal(hashmap(), hashmap("k", 1)))
  expect_match(all.equal(a, list()), "target is a hashmap")
})

test_that("generics that mean nothing for a map are errors that say what to use", {
  m <- hashmap("a", 1)
  expect_error(m[["a", "b"]], "takes one key")
  expect_error(m[["a", exact = FALSE]], "takes one key")
  expect_error(m[["a", "b"]] <- 1, "takes one key")
  expect_error(length(m) <- 0, "hashmap_delete")
  expect_error(names(m) <- "x", "keys are set")
  expect_error(dim(m), "length()", fixed = TRUE)
  expect_identical(m[["a"]], 1)
})

test_that("hashmap_count counts every key, repeats included, on top of earlier counts", {
  words <- hashmap()
  hashmap_count(words, c("the", "cat", "the", "hat", "the"))
  expect_identical(words[c("the", "cat", "hat")], list(the = 3L, cat = 1L, hat = 1L))
  hashmap_count(words, c("cat", "dog"))
  expect_identical(words[c("cat", "dog")], list(cat = 2L, dog = 1L))
  pairs <- hashmap()
  hashmap_count(pairs, list(c(2024, 1), c(2024, 2), c(2024, 1), list("x")), by = 10L)
  expect_identical(pairs[list(c(2024, 1), c(2024, 2), list("x"))], list(20L, 10L, 10L))
  hashmap_count(pairs, character())
  expect_identical(length(pairs), 3L)
})

test_that("hashmap_get_or_set computes a value only when its key is absent", {
  memo <- hashmap()
  calls <- 0
  slow <- function(n) {
    calls <<- calls + 1
    n * 2
  }
  expect_identical(hashmap_get_or_set(memo, list(5, 2), slow(5)), 10)
  expect_identical(hashmap_get_or_set(memo, list(5, 2), slow(5)), 10)
  expect_identical(calls, 1)
  hashmap_set(memo, "null", NULL)
  expect_null(hashmap_get_or_set(memo, "null", stop("not evaluated")))
  fib_memo <- hashmap()
  fib <- function(n) if (n < 2) n else hashmap_get_or_set(fib_memo, n, fib(n - 1) + fib(n - 2))
  expect_identical(fib(80), 23416728348467685)
})

test_that("hashmap_update, hashmap_pop, hashmap_merge and hashmap_each", {
  adjacency <- hashmap()
  expect_identical(hashmap_update(adjacency, "a", function(v) c(v, "b"), default = character()), "b")
  hashmap_update(adjacency, "a", function(v) c(v, "c"))
  expect_identical(adjacency[["a"]], c("b", "c"))
  expect_identical(hashmap_pop(adjacency, "a"), c("b", "c"))
  expect_identical(hashmap_pop(adjacency, "a", default = "gone"), "gone")
  expect_error(hashmap_pop(adjacency, "a"), class = "corvelle_missing_key")
  expect_identical(length(adjacency), 0L)

  m <- hashmap(c("x", "y"), 1:2)
  hashmap_merge(m, hashmap(c("y", "z"), c(20L, 30L)), overwrite = FALSE)
  expect_identical(m[c("x", "y", "z")], list(x = 1L, y = 2L, z = 30L))
  hashmap_merge(m, hashmap("y", 20L))
  expect_identical(m[["y"]], 20L)
  expect_error(hashmap_merge(m, list(y = 1)), "`other` must be a hashmap")

  seen <- list()
  expect_invisible(hashmap_each(m, function(key, value) seen[[key]] <<- value))
  expect_identical(seen[order(names(seen))], list(x = 1L, y = 20L, z = 30L))
})
