# Sets of any R values, on the map's native table.

test_that("a set adds, tests and removes one element or many, with identical() as the rule", {
  s <- hashset(c("a", "b", "a"))
  expect_true(is_hashset(s))
  expect_false(is_hashmap(s))
  expect_identical(length(s), 2L)
  expect_identical(hashset_add(s, list(1, "x")), s)
  expect_true(hashset_has(s, list(1, "x")))
  expect_false(hashset_has(s, c("a", "b")))
  hashset_add(s, c("a", "b"))
  expect_true(hashset_has(s, c("a", "b")))
  expect_identical(hashset_mhas(s, list("a", 1:3, list(1, "x"), 1L)), c(TRUE, FALSE, TRUE, FALSE))
  hashset_madd(s, list(0, NULL, 1:3))
  expect_identical(hashset_mhas(s, list(-0, NULL, c(1L, 2L, 3L), 1)), c(TRUE, TRUE, TRUE, FALSE))
  expect_true(expect_invisible(hashset_remove(s, "a")))
  expect_false(hashset_remove(s, "a"))
  expect_identical(hashset_mremove(s, list(NULL, 0, "not there")), s)
  expect_identical(length(s), 4L)
  expect_setequal(hashset_elements(s), list("b", list(1, "x"), c("a", "b"), 1:3))
  expect_identical(as.list(s), hashset_elements(s))
  hashset_clear(s)
  expect_identical(length(s), 0L)
  expect_identical(length(hashset()), 0L)
})

test_that("union, intersection and difference make new sets from sets or collections", {
  x <- hashset(list("a", "b", list(1)))
  y <- hashset(c("b", "c"))
  cases <- list(
    # result, its elements sorted by their deparsed form
    list(hashset_union(x, y), list("a", "b", "c", list(1))),
    list(hashset_union(x, c("b", "c")), list("a", "b", "c", list(1))),
    list(hashset_intersect(x, y), list("b")),
    list(hashset_intersect(x, list(list(1), "z")), list(list(1))),
    list(hashset_diff(x, y), list("a", list(1))),
    list(hashset_diff(x, x), list()),
    list(hashset_union(hashset(), hashset()), list())
  )
  in_order <- function(elements) elements[order(vapply(elements, deparse, ""))]
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    expect_true(is_hashset(case[[1]]), info = paste("case", i))
    expect_identical(in_order(hashset_elements(case[[1]])), case[[2]], info = paste("case", i))
  }
  expect_identical(length(x), 3L)
  expect_identical(length(y), 2L)
  expect_error(hashset_union(list("a"), y), "`x` must be a hashset")
  expect_error(hashset_intersect(x, hashmap("a", 1)), "not a hashmap")
})

test_that("a set is a reference; copies, saved sets and sorted listings are sets", {
  s <- hashset(c("pear", "Apple", "fig"))
  alias <- s
  hashset_add(alias, "kiwi")
  expect_true(hashset_has(s, "kiwi"))
  copy <- hashset_copy(s)
  hashset_remove(copy, "kiwi")
  expect_true(is_hashset(copy))
  expect_true(hashset_has(s, "kiwi"))
  expect_identical(hashset_elements(s, sort = TRUE), list("Apple", "fig", "kiwi", "pear"))
  expect_identical(as.list(copy, sort = TRUE), list("Apple", "fig", "pear"))

  path <- tempfile(fileext = ".rds")
  saveRDS(s, path)
  restored <- readRDS(path)
  expect_true(is_hashset(restored))
  expect_equal(restored, s)
  hashset_add(restored, "new")
  expect_false(hashset_has(s, "new"))
  again <- unserialize(serialize(list(s, s), NULL))
  hashset_add(again[[1]], "shared")
  expect_true(hashset_has(again[[2]], "shared"))
})

test_that("sets print, compare by their elements, and refuse the map's indexing", {
  s <- hashset(as.list(1:10))
  lines <- format(s, n = 3)
  expect_identical(lines[1], "<hashset: 10 elements>")
  expect_length(lines, 5L)
  expect_match(lines[2], "^  [0-9]+L$")
  expect_identical(lines[5], "  # ... with 7 more")
  expect_identical(format(hashset("k")), c("<hashset: 1 element>", "  \"k\""))
  expect_output(print(s), "<hashset: 10 elements>", fixed = TRUE)
  expect_output(str(list(set = s)), "<hashset: 10 elements>", fixed = TRUE)

  expect_true(all.equal(hashset(c("a", "b")), hashset(c("b", "a"))))
  expect_equal(hashset(c("a", "b")), hashset(c("b", "a")))
  expect_match(all.equal(hashset(c("a", "b")), hashset(c("a", "c"))), "target only: \"b\"", all = FALSE)
  expect_match(all.equal(hashset("a"), hashmap("a", TRUE)), "target is a hashset")
  expect_failure(expect_equal(hashset("a"), hashset(c("a", "b"))))

  expect_error(s[[1]], "hashset_has", fixed = TRUE)
  expect_error(s[1:2], "hashset_mhas", fixed = TRUE)
  expect_error(s$a, "hashset_has", fixed = TRUE)
  expect_error(hashset_madd(s, sum), "`elements` must be a list or an atomic vector")
  expect_error(hashset_mhas(s, new.env()), "`elements` must be a list or an atomic vector")
  expect_error(hashset(s), "not a hashset")
  expect_identical(length(s), 10L)
})
