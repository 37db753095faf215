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
    # elements: sorted by their deparsed form
    list(set = hashset_union(x, y), elements = list("a", "b", "c", list(1))),
    list(set = hashset_union(x, c("b", "c")), elements = list("a", "b", "c", list(1))),
    list(set = hashset_intersect(x, y), elements = list("b")),
    list(set = hashset_intersect(x, list(list(1), "z")), elements = list(list(1))),
    list(set = hashset_diff(x, y), elements = list("a", list(1))),
    list(set = hashset_diff(x, x), elements = list()),
    list(set = hashset_union(hashset(), hashset()), elements = list())
  )
  in_order <- function(elements) elements[order(vapply(elements, deparse, ""))]
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    expect_true(is_hashset(case$set), info = paste("case", i))
    expect_identical(in_order(hashset_elements(case$set)), case$elements, info = paste("case", i))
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

test_that("map verbs refuse a set and set verbs refuse a map, changing neither", {
  m <- hashmap(c("a", "b"), 1:2)
  s <- hashset(c("a", "b"))
  to_map <- "`m` is a hashset, not a hashmap: a set takes the hashset_*() verbs"
  to_set <- "`s` is a hashmap, not a hashset: a map takes the hashmap_*() verbs"
  cases <- list(
    list(call = quote(hashmap_get(s, "a")), message = to_map),
    list(call = quote(hashmap_get(s, "zzz", default = 0)), message = to_map),
    list(call = quote(hashmap_set(s, "z", 99)), message = to_map),
    list(call = quote(hashmap_set(s, "z", 99, overwrite = FALSE)), message = to_map),
    list(call = quote(hashmap_has(s, "a")), message = to_map),
    list(call = quote(hashmap_delete(s, "a")), message = to_map),
    list(call = quote(hashmap_mget(s, "a")), message = to_map),
    list(call = quote(hashmap_mset(s, "z", 1)), message = to_map),
    list(call = quote(hashmap_mhas(s, "a")), message = to_map),
    list(call = quote(hashmap_mdelete(s, "a")), message = to_map),
    list(call = quote(hashmap_count(s, "a")), message = to_map),
    list(call = quote(hashmap_get_or_set(s, "z", 1)), message = to_map),
    list(call = quote(hashmap_update(s, "a", identity)), message = to_map),
    list(call = quote(hashmap_pop(s, "a")), message = to_map),
    list(call = quote(hashmap_merge(s, m)), message = to_map),
    list(call = quote(hashmap_merge(m, s)), message = "`other` must be a hashmap, not a hashset"),
    list(call = quote(hashmap_filter(s, function(key, value) TRUE)), message = to_map),
    list(call = quote(hashmap_each(s, function(key, value) NULL)), message = to_map),
    list(call = quote(hashmap_keys(s)), message = to_map),
    list(call = quote(hashmap_values(s)), message = to_map),
    list(call = quote(hashmap_entries(s, sort = TRUE)), message = to_map),
    list(call = quote(hashmap_copy(s)), message = to_map),
    list(call = quote(hashmap_invert(s)), message = to_map),
    list(call = quote(hashmap_clear(s)), message = to_map),
    list(call = quote(hashmap_refill(s, "z", 1)), message = to_map),
    list(call = quote(hashset_add(m, "z")), message = to_set),
    list(call = quote(hashset_has(m, "a")), message = to_set),
    list(call = quote(hashset_remove(m, "a")), message = to_set),
    list(call = quote(hashset_madd(m, "z")), message = to_set),
    list(call = quote(hashset_mhas(m, "a")), message = to_set),
    list(call = quote(hashset_mremove(m, "a")), message = to_set),
    list(call = quote(hashset_elements(m, sort = TRUE)), message = to_set),
    list(call = quote(hashset_copy(m)), message = to_set),
    list(call = quote(hashset_clear(m)), message = to_set),
    list(call = quote(hashset_union(m, s)), message = "`x` must be a hashset, not a hashmap"),
    list(call = quote(hashset_intersect(m, s)), message = "`x` must be a hashset, not a hashmap"),
    list(call = quote(hashset_diff(m, s)), message = "`x` must be a hashset, not a hashmap"),
    list(call = quote(hashset_union(s, m)), message = "`y` must be a hashset or a collection"),
    list(call = quote(s[["z"]] <- TRUE), message = "hashset_add(s, element)"),
    list(call = quote(s["z"] <- TRUE), message = "hashset_madd(s, elements)"),
    list(call = quote(s$z <- TRUE), message = "hashset_add(s, element)")
  )
  for (case in cases) {
    what <- deparse(case$call)
    err <- expect_error(eval(case$call), case$message, fixed = TRUE, class = "corvelle_error_argument",
                        info = what)
    if (!grepl("<-", what, fixed = TRUE)) expect_identical(conditionCall(err), case$call, info = what)
  }
  expect_identical(hashmap_entries(m, sort = TRUE), list(keys = list("a", "b"), values = list(1L, 2L)))
  expect_identical(hashset_elements(s, sort = TRUE), list("a", "b"))
  expect_true(is_hashset(s))
})
