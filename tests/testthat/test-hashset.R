# Sets of any R values, on the map's native table.

test_that("a set adds, tests and removes one element or many, with identical() as the rule", {
  s <- hashset(c("a", "b", "a"))
  expect_true(is_hashset(s))
  expect_false(is_hashmap(s))
  expect_identical(length(s), 2L)
  expect_identical(expect_invisible(hashset_add(s, list(1, "x"))), s)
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

test_that("union, intersection and difference agree with base R's on vectors, and with identical() on any elements", {
  set.seed(7)
  words <- paste0("w", sample.int(1e6, 300))
  numbers <- sample.int(.Machine$integer.max, 300)
  twins <- representation_twins()
  # x, y, and whether base R's union(), intersect() and setdiff() of the
  # vectors say the same (base); the other cases are lists of any elements,
  # checked against a model of the set operations by identical().
  cases <- list(
    "strings overlapping by half" = list(x = words[1:200], y = words[101:300], base = TRUE),
    "integers overlapping by half" = list(x = numbers[1:200], y = numbers[101:300], base = TRUE),
    "doubles with -0, NA and NaN" = list(x = c(0, NA, NaN, 1.5), y = c(-0, NaN, 2), base = TRUE),
    "a set with itself" = list(x = words, y = words, base = TRUE),
    "an empty set with a set" = list(x = character(), y = words[1:3], base = TRUE),
    "a set with an empty set" = list(x = words[1:3], y = character(), base = TRUE),
    "two empty sets" = list(x = character(), y = character(), base = TRUE),
    "disjoint sets" = list(x = words[1:5], y = numbers[1:5], base = FALSE),
    "a subset, y with repeats" = list(x = words[3:1], y = c(words[1:6], words[1:6]), base = TRUE),
    "the same elements in another order, y with repeats" = list(x = words[1:4], y = c(words[4:1], words[2]), base = TRUE),
    "one more element in x" = list(x = words[1:4], y = words[1:3], base = TRUE),
    "mixed kinds" = list(x = list("1", 1, 1L, list(1), NULL, sum), y = list(1, "1", list(1L), NULL, TRUE), base = FALSE),
    "twins made apart" = list(x = unname(lapply(twins, `[[`, 1)), y = unname(lapply(twins, `[[`, 2)), base = FALSE)
  )
  has <- function(elements, e) any(vapply(elements, identical, NA, e))
  model <- list(
    union = function(x, y) c(x, Filter(function(e) !has(x, e), y)),
    intersect = function(x, y) Filter(function(e) has(y, e), x),
    diff = function(x, y) Filter(function(e) !has(y, e), x),
    symdiff = function(x, y) c(Filter(function(e) !has(y, e), x), Filter(function(e) !has(x, e), y)),
    is_subset = function(x, y) all(vapply(x, function(e) has(y, e), NA)),
    equal = function(x, y) all(vapply(x, function(e) has(y, e), NA)) && all(vapply(y, function(e) has(x, e), NA))
  )
  base <- list(union = union, intersect = intersect, diff = setdiff,
               symdiff = function(x, y) union(setdiff(x, y), setdiff(y, x)),
               is_subset = function(x, y) all(x %in% y), equal = setequal)
  verbs <- list(union = hashset_union, intersect = hashset_intersect, diff = hashset_diff,
                symdiff = hashset_symdiff, is_subset = hashset_is_subset, equal = hashset_equal)
  in_order <- function(elements) elements[order(vapply(elements, function(e) paste(deparse(e), collapse = ""), ""))]
  for (name in names(cases)) {
    x <- cases[[name]]$x
    y <- cases[[name]]$y
    sx <- hashset(x)
    sy <- hashset(y)
    for (op in names(verbs)) {
      expected <- if (cases[[name]]$base) base[[op]](x, y) else model[[op]](as.list(x), as.list(y))
      if (!is.logical(expected)) expected <- as.list(expected)
      # y as a set, and as the collection it came from.
      for (operand in list(sy, y)) {
        result <- verbs[[op]](sx, operand)
        info <- paste(op, "of", name, if (is_hashset(operand)) "(a set)" else "(a collection)")
        if (is.logical(expected)) {
          expect_identical(result, expected, info = info)
          next
        }
        expect_true(is_hashset(result), info = info)
        expect_identical(in_order(hashset_elements(result)), in_order(expected), info = info)
      }
    }
    expect_identical(length(sx), length(unique(x)), info = name)
    expect_identical(length(sy), length(unique(y)), info = name)
  }
  # A result is a set of its own.
  x <- hashset(c("a", "b"))
  u <- hashset_union(x, x)
  hashset_add(u, "c")
  expect_false(hashset_has(x, "c"))
})

test_that("set operations take a saved set, and refuse a map or an unusable set, changing nothing", {
  x <- hashset(list("a", "b", list(1)))
  # A set read back hashes its elements when first used as an operand.
  saved <- unserialize(serialize(hashset(list(list(1), "c")), NULL))
  expect_setequal(hashset_elements(hashset_intersect(x, saved)), list(list(1)))
  saved <- unserialize(serialize(x, NULL))
  expect_setequal(hashset_elements(hashset_diff(hashset(c("b", "z")), saved)), list("z"))
  m <- hashmap("a", 1)
  for (verb in list(hashset_union, hashset_intersect, hashset_diff, hashset_symdiff, hashset_is_subset,
                    hashset_equal)) {
    expect_error(verb(x, m), "`y` must be a hashset or a collection of elements, not a hashmap",
                 class = "corvelle_error_argument")
    expect_error(verb(m, x), "`x` must be a hashset, not a hashmap", class = "corvelle_error_argument")
    expect_error(verb(list("a"), x), "`x` must be a hashset", class = "corvelle_error_argument")
    expect_error(verb(x, version_2_handle(set = TRUE)), "saved with serialization version 2",
                 class = "corvelle_error_unusable")
    expect_error(verb(x, sum), "must be a list or an atomic vector", class = "corvelle_error_argument")
  }
  # The native bulk calls given another map's handle as their keys: all or
  # nothing, and a pointer that is no map is refused.
  s <- hashset(c("a", "b"))
  for (keys in list(version_2_handle(set = TRUE), getNativeSymbolInfo("C_hashmap_init", "Corvelle")$address)) {
    expect_error(call_native("C_hashmap_set_range", s, keys, list(TRUE), FALSE))
    expect_error(call_native("C_hashmap_remove_range", s, keys))
    expect_error(call_native("C_hashmap_contains_range", s, keys))
  }
  expect_error(call_native("C_hashmap_set_range", s, hashset(c("c", "d", "e")), list(TRUE, TRUE), FALSE),
               "3 keys, 2 values")
  expect_setequal(hashset_elements(s), list("a", "b"))
  # A map's handle names its keys to a bulk call on itself.
  expect_null(call_native("C_hashmap_set_range", s, s, list(TRUE, TRUE), FALSE))
  expect_identical(call_native("C_hashmap_contains_range", s, s), c(TRUE, TRUE))
  expect_identical(length(s), 2L)
  call_native("C_hashmap_remove_range", s, s)
  expect_identical(length(s), 0L)
  expect_identical(length(x), 3L)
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
  to_map <- "`m` must be a hashmap, not a hashset: a set takes the hashset_*() verbs"
  to_set <- "`s` must be a hashset, not a hashmap: a map takes the hashmap_*() verbs"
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
