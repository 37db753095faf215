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
  expect_identical(expect_invisible(hashmap_mdelete(m, c("a", "zzz", "a"))), c(TRUE, FALSE, TRUE))
  expect_identical(hashmap_keys(m), list("b"))
  expect_identical(m[c("b")], list(b = NULL))
  expect_identical(hashmap_mdelete(m, list()), logical())
})

test_that("hashmap_mget(as_vector = TRUE) gives one element per key, the default's for absent ones", {
  day <- as.Date("2027-01-03")
  level <- factor("lo", levels = c("lo", "hi"))
  # The stored values (under "a" and "b"), the keys asked, the default and
  # the vector expected; "zzz" is absent.
  cases <- list(
    "doubles, NA for absent" = list(values = list(1.5, 2), default = NA, expected = c(a = 1.5, zzz = NA, b = 2)),
    "strings, NA for absent" = list(values = list("x", "y"), default = NA, expected = c(a = "x", zzz = NA, b = "y")),
    "integers, a default of their type" = list(values = list(1L, 2L), default = 0L, expected = c(a = 1L, zzz = 0L, b = 2L)),
    "Dates keep their class" = list(values = list(day, day + 1), default = NA,
                                    expected = structure(c(day, NA, day + 1), names = c("a", "zzz", "b"))),
    "factors keep their levels" = list(values = list(level, level), default = NA,
                                       expected = structure(factor(c("lo", NA, "lo"), levels = c("lo", "hi")),
                                                            names = c("a", "zzz", "b"))),
    "every key absent" = list(values = list(), default = NA, expected = c(a = NA, zzz = NA, b = NA))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    m <- hashmap(c("a", "b")[seq_along(case$values)], case$values)
    got <- hashmap_mget(m, c("a", "zzz", "b"), default = case$default, as_vector = TRUE)
    expect_identical(got, case$expected, info = name)
  }
  # Keys that are not strings give an unnamed vector, whose elements find
  # the values again.
  m <- hashmap(list(1L, list(2, "x")), list(10, 20))
  expect_identical(hashmap_mget(m, list(list(2, "x"), 1L), as_vector = TRUE), c(20, 10))
  expect_identical(hashmap_mget(hashmap(), character(), as_vector = TRUE), structure(logical(), names = character()))
})

test_that("hashmap_mget(as_vector = TRUE) refuses what one vector cannot hold, changing nothing", {
  m <- hashmap(c("a", "b", "n", "byte"), list(1, "text", NULL, as.raw(0)))
  cases <- list(
    list(keys = c("a", "zzz"), default = NULL, message = "the key \"zzz\" is absent"),
    # A raw vector has no NA: the absent key would read as a stored 00.
    list(keys = c("byte", "zzz"), default = NA, message = "raw values have no NA to stand for it"),
    list(keys = c("a", "b"), default = NA, message = "it has character values and double values"),
    list(keys = c("a", "n"), default = NA, message = "the value NULL is not a single value"),
    list(keys = c("a", "zzz"), default = "none", message = "it has character values and double values")
  )
  for (case in cases) {
    expect_error(hashmap_mget(m, case$keys, default = case$default, as_vector = TRUE), case$message,
                 fixed = TRUE, class = "corvelle_error_argument", info = case$message)
  }
  expect_error(hashmap_mget(m, "a", as_vector = NA), "`as_vector` must be TRUE or FALSE",
               class = "corvelle_error_argument")
  expect_identical(length(m), 4L)
  expect_identical(hashmap_mget(m, c("byte", "zzz"), default = as.raw(1), as_vector = TRUE),
                   c(byte = as.raw(0), zzz = as.raw(1)))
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

test_that("as.data.frame() has typed columns for scalars of one type and class, list columns otherwise", {
  frame <- as.data.frame(hashmap(c("a", "b"), c(1, 2)))
  expect_identical(names(frame), c("key", "value"))
  expect_identical(frame[order(frame$key), "value"], c(1, 2))
  expect_type(frame$key, "character")
  mixed <- as.data.frame(hashmap(list("a", 1:2), list(TRUE, FALSE)))
  expect_type(mixed$key, "list")
  expect_type(mixed$value, "logical")
  expect_identical(nrow(as.data.frame(hashmap())), 0L)

  dates <- as.Date(c("2026-12-25", "2027-01-01"))
  typed <- list(
    # column: what the values make
    list(values = list(dates[1], dates[2]), column = dates),
    list(values = list(factor("lo", levels = c("lo", "hi")), factor("hi", levels = c("lo", "hi"))),
         column = factor(c("lo", "hi"), levels = c("lo", "hi"))),
    list(values = list(as.POSIXct("2026-12-25 10:00", tz = "UTC"), as.POSIXct("2026-12-26 10:00", tz = "UTC")),
         column = as.POSIXct(c("2026-12-25 10:00", "2026-12-26 10:00"), tz = "UTC"))
  )
  for (case in typed) {
    frame <- as.data.frame(hashmap(c("x", "y"), case$values), sort = TRUE)
    expect_identical(frame$value, case$column, info = class(case$column)[1])
  }
  listed <- as.data.frame(hashmap(c("x", "y", "z"), list(dates[1], 1:3, factor("lo"))), sort = TRUE)
  expect_type(listed$value, "list")
  printed <- capture.output(print(listed))
  expect_match(printed[2], "2026-12-25", fixed = TRUE)
  expect_match(printed[4], "lo$")
})

test_that("a map that holds itself compares, prints and shows its structure", {
  a <- hashmap("n", 1)
  a[["self"]] <- a
  b <- hashmap("n", 1)
  b[["self"]] <- b
  expect_true(all.equal(a, a))
  expect_true(all.equal(a, b))
  expect_equal(a, b)
  b[["n"]] <- 2
  expect_match(all.equal(a, b), "Value of \"n\"", all = FALSE)
  # Two maps that hold each other.
  x <- hashmap("other", NULL)
  y <- hashmap("other", list(x))
  x[["other"]] <- y
  expect_true(all.equal(x, hashmap_copy(x)))
  shown <- capture.output(str(a))
  expect_identical(shown[1], "<hashmap: 2 entries>")
  expect_true(any(grepl("$ \"self\":<hashmap: 2 entries> (itself, shown above)", shown, fixed = TRUE)))
  expect_match(format(a), "<hashmap: 2 entries>", fixed = TRUE, all = FALSE)
})

test_that("sequence idioms that would answer quietly are errors naming the verb to use", {
  m <- hashmap(c("a", "b"), 1:2)
  s <- hashset(c("a", "b"))
  refused <- list(
    # verb: the one the message points to
    list(call = quote(rev(m)), verb = "hashmap_entries(m, sort = TRUE)"),
    list(call = quote(sort(m)), verb = "hashmap_keys(m, sort = TRUE)"),
    list(call = quote(head(m)), verb = "print(m, n = 10)"),
    list(call = quote(tail(m, 1)), verb = "print(m, n = 10)"),
    list(call = quote(unlist(m)), verb = "hashmap_values(m, as_vector = TRUE)"),
    list(call = quote(unlist(s)), verb = "hashset_elements(s, as_vector = TRUE)")
  )
  for (case in refused) {
    expect_error(eval(case$call), case$verb, fixed = TRUE, info = deparse(case$call))
  }
  expect_identical(length(m), 2L)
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
  expect_error(dim(m), "length(m) counts", fixed = TRUE)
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
  for (nothing in list(character(), list(), NULL)) hashmap_count(pairs, nothing)
  expect_identical(length(pairs), 3L)
})

test_that("hashmap_count takes one step for all keys or one per key, repeats summed", {
  weights <- hashmap()
  hashmap_count(weights, c("a", "b", "a"), by = c(1, 2, 3))
  expect_identical(weights[c("a", "b")], list(a = 4, b = 2))
  hashmap_count(weights, list("a", list(1), "a"), by = c(0.5, 1, 0.25))
  expect_identical(weights[list("a", list(1))], list(4.75, 1))
  big <- hashmap("n", .Machine$integer.max)
  hashmap_count(big, "n")
  expect_identical(big[["n"]], .Machine$integer.max + 1)
  ints <- hashmap("n", .Machine$integer.max - 1L)
  hashmap_count(ints, c("n", "n"), by = c(1L, -1L))
  expect_identical(ints[["n"]], .Machine$integer.max - 1L)
})

# What counting the elements one at a time with hashmap_get() and
# hashmap_set() leaves, the elements split as the bulk verbs split them.
count_one_by_one <- function(m, keys, by = 1L) {
  elements <- if (is.list(keys)) keys else as.list(keys)
  by <- rep_len(by, length(elements))
  for (i in seq_along(elements)) {
    hashmap_set(m, elements[[i]], hashmap_get(m, elements[[i]], default = 0L) + by[[i]])
  }
  m
}

test_that("hashmap_count leaves each key as counting its elements one at a time would", {
  other_nan <- readBin(as.raw(c(1, 0, 0, 0, 0, 0, 0xf8, 0x7f)), "double")
  cases <- list(
    list(what = "a matrix counts its elements", keys = matrix(c(1, 2, 1, 2), 2)),
    list(what = "complex numbers with an NA part are distinct keys",
         keys = c(complex(real = NA, imaginary = 0), complex(real = NA, imaginary = 1),
                  complex(real = NA, imaginary = 0), 1i)),
    list(what = "difftime elements keep their class", keys = as.difftime(c(1, 2, 1), units = "secs")),
    list(what = "factor elements keep their levels", keys = factor(c("b", "a", "b"))),
    list(what = "Dates", keys = as.Date(c("2026-12-25", "2026-12-25", "2027-01-01"))),
    list(what = "0 and -0 are one key, NA and NaN two, NaNs of any payload one",
         keys = c(0, -0, NA, NaN, other_nan, NA)),
    list(what = "a named vector counts its values", keys = c(x = "a", y = "b", z = "a")),
    list(what = "one string in two encodings is one key",
         keys = c(iconv("caf\u00e9", "UTF-8", "latin1"), "caf\u00e9", "cafe")),
    list(what = "next to a string marked as bytes (another key), one text in two encodings is one key",
         keys = c(iconv("caf\u00e9", "UTF-8", "latin1"), "caf\u00e9", "x")),
    list(what = "integers, logicals and raw bytes",
         keys = c(3L, NA, 3L), also = list(c(TRUE, NA, TRUE), as.raw(c(1, 1, 2)))),
    list(what = "a list of mixed keys", keys = list(1L, 1, "1", 1L, list(1))),
    list(what = "native text that is not UTF-8 is a key of its own, beside the same bytes in latin1",
         keys = c(rawToChar(as.raw(0x81)), `Encoding<-`(rawToChar(as.raw(0x81)), "latin1"), "\u0081"))
  )
  cases[[9]]$keys <- c(cases[[9]]$keys, `Encoding<-`("caf\u00e9", "bytes"))
  for (case in cases) {
    for (keys in c(list(case$keys), case$also)) {
      m <- hashmap_count(hashmap(), keys)
      expected <- count_one_by_one(hashmap(), keys)
      expect_identical(length(m), length(expected), info = case$what)
      listed <- hashmap_entries(expected)
      expect_identical(hashmap_mget(m, listed$keys), listed$values, info = case$what)
    }
  }
})

test_that("hashmap_count adds steps in order and keeps each key's integer count an integer", {
  cases <- list(
    # stored counts, keys, by
    list(what = "a step lost to rounding on a large count stays lost",
         stored = list(n = 1e16), keys = c("n", "n"), by = 1),
    list(what = "fractional steps add up as one at a time",
         stored = list(), keys = rep("a", 10), by = 0.1),
    list(what = "whole steps on a fractional count add up as one at a time",
         stored = list(a = 1 / 3, b = 0.001), keys = c("a", "a", rep("b", 4)), by = 1L),
    list(what = "weights add up in order", stored = list(a = 0.1), keys = c("a", "b", "a", "a"),
         by = c(0.2, 1, 0.3, 1e-17)),
    list(what = "an integer count stays an integer next to a double one",
         stored = list(i = 5L, d = 2.5), keys = c("i", "d", "new"), by = 1L),
    list(what = "a double step makes integer counts doubles",
         stored = list(i = 5L), keys = c("i", "new"), by = 2),
    list(what = "an integer step times the number of keys may pass the integer range",
         stored = list(), keys = c("a", "b"), by = 2000000000L),
    list(what = "a stored count keeps its names and attributes",
         stored = list(n = c(x = 1), i = c(y = 2L), l = structure(3, label = "kept"), m = matrix(4L)),
         keys = c("n", "i", "l", "m", "n", "new"), by = 1L)
  )
  for (case in cases) {
    m <- hashmap_count(as_hashmap(case$stored), case$keys, by = case$by)
    expected <- count_one_by_one(as_hashmap(case$stored), case$keys, by = case$by)
    listed <- hashmap_entries(expected)
    expect_identical(hashmap_mget(m, listed$keys), listed$values, info = case$what)
  }
  # A key whose count passes the integer range becomes a double, beside
  # keys that stay integers, in an empty map as in one holding counts.
  for (stored in list(list(), list(z = 1L))) {
    m <- hashmap_count(as_hashmap(stored), c("a", "b", "a"), by = 2000000000L)
    expect_identical(m[c("a", "b")], list(a = 4e9, b = 2000000000L))
  }
})

test_that("hashmap_count refuses a wrong step or a stored value that is not a count, changing nothing", {
  cases <- list(
    list(stored = list(a = c(1, 2, 3), b = 5), keys = c("a", "b"), by = 1L, message = "stored under \"a\" is not a count.*length 3"),
    list(stored = list(a = numeric(0), b = 5), keys = c("b", "a"), by = 1L, message = "stored under \"a\""),
    list(stored = list(a = "x", b = 5), keys = c("b", "a"), by = 1L, message = "stored under \"a\" is not a count \\(one number\\) but \"x\""),
    list(stored = list(a = factor("x"), b = 5), keys = c("b", "a"), by = 1L, message = "stored under \"a\".*factor"),
    list(stored = list(a = NULL, b = 5), keys = c("b", "a"), by = 1L, message = "stored under \"a\" is not a count \\(one number\\) but NULL$"),
    list(stored = list(b = 5, a = NA_integer_), keys = c("b", "a"), by = 1L, message = "stored under \"a\".* but NA_integer_"),
    list(stored = list(b = 5, a = NA_real_), keys = c("b", "a"), by = 2.5, message = "stored under \"a\".* but NA_real_"),
    list(stored = list(b = 5, a = NaN), keys = list("b", "a"), by = 1L, message = "stored under \"a\".* but NaN"),
    list(stored = list(a = structure(list(), class = "corvelle_absent")), keys = "a", by = 1L, message = "stored under \"a\""),
    list(stored = list(a = 1, b = 5), keys = c("a", "b", "a"), by = c(1, 2, 3, 4), message = "one number per key \\(3 here\\)"),
    list(stored = list(a = 1, b = 5), keys = c("a", "b"), by = "1", message = "`by` must be one number"),
    list(stored = list(a = 1, b = 5), keys = c("a", "b"), by = NA_real_, message = "`by` must be one number"),
    list(stored = list(a = 1, b = 5), keys = c("a", "b"), by = numeric(0), message = "`by` must be one number")
  )
  for (case in cases) {
    m <- as_hashmap(case$stored)
    before <- hashmap_copy(m)
    expect_error(hashmap_count(m, case$keys, by = case$by), case$message, class = "corvelle_error_argument",
                 info = case$message)
    expect_equal(m, before)
  }
})

test_that("flags are TRUE or FALSE in every verb, never NA or anything else", {
  m <- hashmap("k", "old")
  other <- hashmap("k", "new")
  for (flag in list(NA, "yes", 1, c(TRUE, FALSE), logical(0), NULL)) {
    expect_error(hashmap_set(m, "k", "new", overwrite = flag), "`overwrite` must be TRUE or FALSE", info = deparse(flag))
    expect_error(hashmap_merge(m, other, overwrite = flag), "`overwrite` must be TRUE or FALSE", info = deparse(flag))
    expect_error(hashmap_get(m, "zzz", error_if_missing = flag), "`error_if_missing` must be TRUE or FALSE", info = deparse(flag))
    expect_error(hashmap_keys(m, sort = flag), "`sort` must be TRUE or FALSE", info = deparse(flag))
  }
  expect_identical(m[["k"]], "old")
  hashmap_set(m, "k", "new", FALSE)
  expect_identical(m[["k"]], "old")
  hashmap_set(m, "k", "new", overwrite = TRUE)
  expect_identical(m[["k"]], "new")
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

test_that("no stored value is taken for an absent key, whatever it looks like", {
  stored <- list(
    list(what = "what an absent key once read as", value = structure(list(), class = "corvelle_absent")),
    list(what = "NULL", value = NULL),
    list(what = "an empty list", value = list())
  )
  for (case in stored) {
    m <- hashmap(list("k"), list(case$value))
    expect_identical(hashmap_get(m, "k", default = "D"), case$value, info = case$what)
    expect_identical(hashmap_get(m, "k", error_if_missing = TRUE), case$value, info = case$what)
    expect_identical(hashmap_mget(m, list("k"), default = "D"), list(case$value), info = case$what)
    expect_identical(hashmap_get_or_set(m, "k", "new"), case$value, info = case$what)
    expect_identical(hashmap_update(m, "k", function(v) list(v), default = "D"), list(case$value),
                     info = case$what)
    m[["k"]] <- case$value
    expect_identical(hashmap_pop(m, "k"), case$value, info = case$what)
    expect_false(hashmap_has(m, "k"), info = case$what)
  }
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
  # A map merged into itself, and a map read back (hashed when first used).
  both <- hashmap_copy(m)
  hashmap_merge(both, both)
  expect_identical(hashmap_entries(both, sort = TRUE)$values, list(1L, 20L, 30L))
  hashmap_merge(both, unserialize(serialize(hashmap(list("x", list(1)), list(10L, 40L)), NULL)))
  expect_identical(both[list("x", list(1), "z")], list(10L, 40L, 30L))

  seen <- list()
  expect_invisible(hashmap_each(m, function(key, value) seen[[key]] <<- value))
  expect_identical(seen[order(names(seen))], list(x = 1L, y = 20L, z = 30L))
})

test_that("hashmap_merge with combine makes the value of a shared key from both, or changes nothing", {
  total <- hashmap(c("a", "b"), list(1, 2))
  worker <- hashmap(list("b", "c", list(1)), list(10, 20, NULL))
  expect_identical(hashmap_merge(total, worker, combine = function(old, new) old + new), total)
  expect_identical(total[list("a", "b", "c", list(1))], list(1, 12, 20, NULL))
  expect_identical(length(worker), 3L)
  hashmap_merge(total, total, combine = `+`)
  expect_identical(total[c("a", "b")], list(a = 2, b = 24))
  hashmap_merge(total, hashmap("a", 5), combine = function(old, new) NULL)
  expect_true(hashmap_has(total, "a"))
  expect_null(total[["a"]])

  before <- hashmap_copy(total)
  calls <- 0
  failing <- function(old, new) {
    calls <<- calls + 1
    if (calls == 2) stop("combine failed")
    old
  }
  expect_error(hashmap_merge(total, hashmap(c("a", "b", "new"), 1), combine = failing), "combine failed")
  expect_equal(total, before)
  expect_error(hashmap_merge(total, worker, overwrite = FALSE, combine = `+`), "not both")
  expect_error(hashmap_merge(total, worker, combine = "no such function"), "no such function")
})

test_that("hashmap_filter keeps the entries f() says TRUE to, in a new map", {
  m <- hashmap(list("a", "b", 1L, list(2)), list(1, 5, NULL, 10))
  big <- hashmap_filter(m, function(key, value) !is.null(value) && value > 2)
  expect_equal(big, hashmap(list("b", list(2)), list(5, 10)))
  expect_identical(length(m), 4L)
  expect_identical(length(hashmap_filter(m, function(key, value) FALSE)), 0L)
  expect_identical(length(hashmap_filter(hashmap(), function(key, value) stop("not called"))), 0L)
  for (answer in list(NA, "yes", c(TRUE, TRUE), NULL, 1)) {
    expect_error(hashmap_filter(m, function(key, value) answer), "`f` must return TRUE or FALSE, but for the key", info = deparse(answer))
  }
  expect_equal(m, hashmap(list("a", "b", 1L, list(2)), list(1, 5, NULL, 10)))
})
