# The R interface, as a user sees it.

test_that("maps are created empty, from keys and values, or from named lists", {
  expect_identical(length(hashmap()), 0L)
  m <- hashmap(c("a", "b"), list(1, "two"))
  expect_identical(m[c("a", "b")], list(a = 1, b = "two"))
  expect_identical(hashmap(list(1L, 2L), "same")[list(1L, 2L)], list("same", "same"))
  expect_identical(hashmap(c("a", "a"), 1:2)[["a"]], 2L)
  expect_identical(as_hashmap(list(x = 1, y = NULL))[c("x", "y")], list(x = 1, y = NULL))
  expect_true(hashmap_mhas(as_hashmap(list(x = 1, y = NULL)), "y"))
  e <- new.env()
  assign("v", 3, envir = e)
  expect_identical(as_hashmap(e)[["v"]], 3)
  expect_identical(length(as_hashmap(list())), 0L)
  expect_true(is_hashmap(m))
  expect_false(is_hashmap(list()))
  expect_identical(as_hashmap(m), m)
})

test_that("as_hashmap() takes a named atomic vector as as.list() gives its elements", {
  dates <- as.Date(c(x = "2026-12-25", y = "2027-01-01"))
  f <- factor(c("lo", "hi"))
  cases <- list(
    list(x = c(a = 1, b = 2), expected = list(a = 1, b = 2)),
    list(x = c(a = "s", b = NA), expected = list(a = "s", b = NA_character_)),
    list(x = dates, expected = list(x = dates[[1]], y = dates[[2]])),
    list(x = `names<-`(f, c("p", "q")), expected = list(p = f[[1]], q = f[[2]]))
  )
  for (case in cases) {
    m <- as_hashmap(case$x)
    expect_identical(length(m), length(case$x))
    expect_identical(m[names(case$x)], case$expected, info = deparse(case$x))
  }
  expect_identical(length(as_hashmap(c(a = 1, a = 2))), 1L)
  expect_identical(as_hashmap(c(a = 1, a = 2))[["a"]], 2)
  expect_error(as_hashmap(c(1, 2)), "double vector without names", class = "corvelle_error_argument")
  expect_error(as_hashmap(c(a = 1, 2)), "every element of a vector given to as_hashmap() must be named",
               fixed = TRUE, class = "corvelle_error_argument")
})

test_that("[[ takes the whole object as one key; [ reads one key per element", {
  m <- hashmap()
  m[[c("a", "b")]] <- "vector key"
  m[c("a", "b")] <- list("A", "B")
  expect_identical(m[[c("a", "b")]], "vector key")
  expect_identical(m[["a"]], "A")
  expect_identical(m[list(c("a", "b"))], list("vector key"))
  expect_identical(m[c(a = "a")], list(a = "A"))
  expect_identical(length(m), 3L)
  f <- factor(c("x", "y"))
  m[f] <- 1:2
  expect_identical(m[[factor("x", levels = c("x", "y"))]], 1L)
  expect_null(m[["x"]])
})

test_that("NULL is stored as a value; removal has its own verb", {
  m <- hashmap()
  m[["k"]] <- NULL
  m[c("x", "y")] <- NULL
  expect_identical(length(m), 3L)
  expect_identical(hashmap_mhas(m, c("k", "x", "zzz")), c(TRUE, TRUE, FALSE))
  expect_identical(hashmap_mdelete(m, c("k", "x")), c(TRUE, TRUE))
  expect_identical(hashmap_keys(m), list("y"))
  m[[NULL]] <- "null key"
  expect_identical(m[[NULL]], "null key")
})

test_that("hashmap_set stores like [[<-, or keeps an existing value", {
  m <- hashmap()
  expect_identical(hashmap_set(m, list(1), "one"), m)
  hashmap_set(m, list(1), "uno", overwrite = FALSE)
  expect_identical(m[[list(1)]], "one")
  hashmap_set(m, list(1), "uno")
  expect_identical(m[[list(1)]], "uno")
  hashmap_set(m, "n", NULL)
  expect_true(hashmap_mhas(m, "n"))
})

test_that("hashmap_get gives a default or an error for a missing key", {
  m <- hashmap(c("a", "n"), list(1, NULL))
  expect_identical(hashmap_get(m, "a", default = 0), 1)
  expect_null(hashmap_get(m, "n", default = 0))
  expect_identical(hashmap_get(m, "zzz", default = 0), 0)
  expect_identical(hashmap_get(m, "zzz", 0), 0)
  expect_identical(hashmap_get(m, "a", 0), 1)
  expect_null(hashmap_get(m, "zzz"))
  expect_identical(hashmap_get(m, "a", default = stop("not evaluated")), 1)
  expect_error(hashmap_get(m, "zzz", error_if_missing = TRUE), class = "corvelle_missing_key")
  expect_null(hashmap_get(m, "n", error_if_missing = TRUE))
})

test_that("keys, values and as.list agree, and rebuild the map", {
  m <- hashmap(list("a", 1L, list(2)), list("A", "one", "two"))
  listed <- hashmap_entries(m)
  expect_identical(listed, list(keys = hashmap_keys(m), values = hashmap_values(m)))
  for (i in seq_along(listed$keys)) expect_identical(m[[listed$keys[[i]]]], listed$values[[i]], info = paste("entry", i))
  expect_identical(m[], hashmap_values(m))

  path <- tempfile(fileext = ".rds")
  saveRDS(listed, path)
  rebuilt <- as_hashmap(readRDS(path))
  expect_same_entries(rebuilt, m)
  expect_same_entries(do.call(hashmap, readRDS(path)), m)
})

test_that("print, format and str show the count and the first entries", {
  m <- hashmap(as.list(1:10), as.list(letters[1:10]))
  lines <- format(m, n = 3)
  expect_identical(lines[1], "<hashmap: 10 entries>")
  expect_length(lines, 5L)
  expect_match(lines[2], "^  [0-9]+L -> \"[a-j]\"$")
  expect_identical(lines[5], "  # ... with 7 more")
  expect_identical(format(hashmap()), "<hashmap: 0 entries>")
  expect_identical(format(hashmap("k", 1)), c("<hashmap: 1 entry>", "  \"k\" -> 1"))
  expect_output(print(m), "<hashmap: 10 entries>", fixed = TRUE)
  expect_output(str(m), "<hashmap: 10 entries>", fixed = TRUE)
  expect_output(str(hashmap("k", 1)), "<hashmap: 1 entry>", fixed = TRUE)
  expect_identical(format(hashmap(as.list(1:1e5), 1))[1], "<hashmap: 100,000 entries>")
  described <- format(hashmap(list(mtcars, sum, new.env(), strrep("x", 100)), 1:4), n = 4)
  expect_true(any(grepl("<data.frame [32 x 11]>", described, fixed = TRUE)))
  expect_true(any(grepl("<function>", described, fixed = TRUE)))
  expect_true(any(grepl("<environment>", described, fixed = TRUE)))
  expect_true(all(nchar(described) < 80))
})

test_that("keys and values are described by type, one line each", {
  described <- list(
    list(value = NA, shown = "NA"), list(value = NA_integer_, shown = "NA_integer_"), list(value = NA_real_, shown = "NA_real_"),
    list(value = NaN, shown = "NaN"), list(value = NA_character_, shown = "NA_character_"), list(value = NA_complex_, shown = "NA_complex_"),
    list(value = 1L, shown = "1L"), list(value = 1.5, shown = "1.5"), list(value = "a", shown = "\"a\""), list(value = factor("lo"), shown = "factor(\"lo\")"),
    list(value = hashmap(c("a", "b", "c"), 1), shown = "<hashmap: 3 entries>")
  )
  for (case in described) {
    m <- hashmap(list(case$value), list(case$value))
    expect_identical(format(m)[2], paste0("  ", case$shown, " -> ", case$shown), info = case$shown)
  }
})

test_that("str() of a map nested in a list indents like str() of a list", {
  inner <- hashmap(list("k"), list(list(a = 1)))
  shown <- capture.output(str(list(first = 1, m = inner)))
  expect_identical(shown[1], "List of 2")
  expect_identical(shown[3], " $ m    :<hashmap: 1 entry>")
  expect_match(shown[4], "^  \\.\\.\\$ \"k\":List of 1$")
  expect_match(shown[5], "^  \\.\\. \\.\\.\\$ a: num 1$")
})

test_that("maps have reference semantics; hashmap_copy is the way out", {
  m <- hashmap()
  add <- function(map, key) {
    map[[key]] <- TRUE
    invisible(NULL)
  }
  add(m, "from a function")
  expect_true(m[["from a function"]])
  alias <- m
  alias[["via alias"]] <- 1
  expect_identical(m[["via alias"]], 1)
  copy <- hashmap_copy(m)
  add(copy, "only in copy")
  expect_false(hashmap_mhas(m, "only in copy"))
})

test_that("whole-map verbs: invert, clear, refill", {
  m <- hashmap(c("a", "b", "c"), c(1, 2, 1))
  stacked <- hashmap_invert(m, "stack")
  expect_setequal(unlist(stacked[[1]]), c("a", "c"))
  expect_identical(stacked[[2]], "b")
  expect_true(hashmap_invert(m)[[1]] %in% c("a", "c"))
  expect_identical(hashmap_refill(m, c("x", "x", "y"), 1:3), m)
  expect_identical(m[c("x", "y", "a")], list(x = 2L, y = 3L, a = NULL))
  hashmap_clear(m)
  expect_identical(length(m), 0L)
})

test_that("no export masks a function of base R or its recommended packages", {
  exported <- getNamespaceExports("Corvelle")
  base_like <- c("base", "stats", "utils", "methods", "graphics", "grDevices", "tools",
                 rownames(installed.packages(priority = "recommended")))
  for (pkg in unique(base_like)) {
    if (!requireNamespace(pkg, quietly = TRUE)) next
    clash <- intersect(exported, getNamespaceExports(pkg))
    expect_identical(clash, character(), info = pkg)
  }
})

# Calls that leave out or get wrong an argument, and what their error says;
# `named = FALSE` marks replacement calls, whose call R writes its own way.
bad_calls <- list(
  list(call = quote(hashmap_get(m)), message = "argument \"key\" is missing"),
  list(call = quote(hashmap_get(m, default = 0)), message = "argument \"key\" is missing"),
  list(call = quote(hashmap_get()), message = "argument \"m\" is missing"),
  list(call = quote(hashmap_set(m, "a")), message = "argument \"value\" is missing"),
  list(call = quote(hashmap_has(m)), message = "argument \"key\" is missing"),
  list(call = quote(hashmap_delete(m)), message = "argument \"key\" is missing"),
  list(call = quote(hashmap_mget(m)), message = "argument \"keys\" is missing"),
  list(call = quote(hashmap_mset(m, "a")), message = "argument \"values\" is missing"),
  list(call = quote(hashmap_mhas(m)), message = "argument \"keys\" is missing"),
  list(call = quote(hashmap_mdelete(m)), message = "argument \"keys\" is missing"),
  list(call = quote(hashmap_count(m)), message = "argument \"keys\" is missing"),
  list(call = quote(hashmap_get_or_set(m, "zzz")), message = "argument \"value\" is missing"),
  list(call = quote(hashmap_update(m, "a")), message = "argument \"f\" is missing"),
  list(call = quote(hashmap_pop(m)), message = "argument \"key\" is missing"),
  list(call = quote(hashmap_merge(m)), message = "argument \"other\" is missing"),
  list(call = quote(hashmap_filter(m)), message = "argument \"f\" is missing"),
  list(call = quote(hashmap_each(m)), message = "argument \"f\" is missing"),
  list(call = quote(hashmap_refill(m, "a")), message = "argument \"values\" is missing"),
  list(call = quote(hashmap_copy()), message = "argument \"m\" is missing"),
  list(call = quote(hashmap_keys()), message = "argument \"m\" is missing"),
  list(call = quote(hashmap(values = 1:2)), message = "`keys` is missing"),
  list(call = quote(is_hashmap()), message = "argument \"x\" is missing"),
  list(call = quote(is_hashset()), message = "argument \"x\" is missing"),
  list(call = quote(hashset_add(s)), message = "argument \"element\" is missing"),
  list(call = quote(hashset_add(s, )), message = "argument \"element\" is missing"),
  list(call = quote(hashset_add()), message = "argument \"s\" is missing"),
  list(call = quote(hashmap_get(m, )), message = "argument \"key\" is missing"),
  list(call = quote(hashmap_set(m, "a", overwrite = TRUE)), message = "argument \"value\" is missing"),
  list(call = quote(hashmap_set(key = "a", value = 1)), message = "argument \"m\" is missing"),
  list(call = quote(hashmap_has(key = "a")), message = "argument \"m\" is missing"),
  list(call = quote(hashset_has(s)), message = "argument \"element\" is missing"),
  list(call = quote(hashset_remove(s)), message = "argument \"element\" is missing"),
  list(call = quote(hashset_madd(s)), message = "argument \"elements\" is missing"),
  list(call = quote(hashset_mhas(s)), message = "argument \"elements\" is missing"),
  list(call = quote(hashset_mremove(s)), message = "argument \"elements\" is missing"),
  list(call = quote(hashset_elements()), message = "argument \"s\" is missing"),
  list(call = quote(hashset_copy()), message = "argument \"s\" is missing"),
  list(call = quote(hashset_union(s)), message = "argument \"y\" is missing"),
  list(call = quote(hashset_intersect(y = s)), message = "argument \"x\" is missing"),
  list(call = quote(hashset_diff(s)), message = "argument \"y\" is missing"),
  list(call = quote(hashmap_get(1, "a")), message = "`m` must be a hashmap, not a double vector"),
  list(call = quote(hashmap_set(NULL, "a", 1)), message = "`m` must be a hashmap, not NULL"),
  list(call = quote(hashmap_mset("x", "a", 1)), message = "`m` must be a hashmap, not a character vector"),
  list(call = quote(hashset_add(1, "a")), message = "`s` must be a hashset, not a double vector"),
  list(call = quote(hashset_has(list(s), "a")), message = "`s` must be a hashset, not a list"),
  list(call = quote(hashset_remove(sum, "a")), message = "`s` must be a hashset, not a function"),
  list(call = quote(hashset_madd(1, "a")), message = "`s` must be a hashset, not a double vector"),
  list(call = quote(m[[]]), message = "needs a key"),
  list(call = quote(m[[]] <- 1), message = "needs a key", named = FALSE),
  list(call = quote(m[] <- 1), message = "needs keys", named = FALSE),
  list(call = quote(m["a", "b"]), message = "takes one collection of keys"),
  list(call = quote(m["a", "b"] <- 1), message = "takes one collection of keys", named = FALSE),
  list(call = quote(hashmap_update(m, "a", 1)), message = "`f` must be a function, not 1"),
  list(call = quote(hashmap_filter(m, "no_such_function")), message = "no function named \"no_such_function\""),
  list(call = quote(hashmap_each(m, NULL)), message = "`f` must be a function, not NULL"),
  list(call = quote(hashmap_merge(m, m, combine = TRUE)), message = "`combine` must be a function, not TRUE"),
  list(call = quote(hashmap_get(m, "a", error_if_missing = "yes")), message = "`error_if_missing` must be TRUE or FALSE"),
  list(call = quote(hashmap_get(m, "a", error_if_missing = NA)), message = "`error_if_missing` must be TRUE or FALSE"),
  list(call = quote(hashmap_get(m, "a", 0, error_if_missing = TRUE)), message = "not both"),
  list(call = quote(hashmap_get(m, "zzz", default = 0, error_if_missing = TRUE)), message = "not both")
)

test_that("a missing or wrong argument is an error in the call that was made, on every path", {
  m <- hashmap(c("a", "b"), 1:2)
  s <- hashset(c("a", "b"))
  for (case in bad_calls) {
    what <- deparse(case$call)
    err <- expect_error(eval(case$call), case$message, fixed = TRUE, info = what)
    # One rule for every verb: a missing argument is the package's error.
    if (grepl("is missing", case$message)) expect_s3_class(err, "corvelle_error_argument")
    if (!isFALSE(case$named)) expect_identical(conditionCall(err), case$call, info = what)
  }
  expect_identical(hashmap_entries(m, sort = TRUE), list(keys = list("a", "b"), values = list(1L, 2L)))
  # Each with its class (R's own errors as R's), its call and its message.
  messages <- vapply(bad_calls, function(case) tryCatch(eval(case$call), error = error_line), "")
  expect_snapshot(writeLines(paste0(vapply(bad_calls, function(case) deparse(case$call), ""), ": ", messages)))
})

test_that("an error in a function given to a verb is the function's own, in the call the docs show", {
  m <- hashmap(c("a", "b"), 1:2)
  fails <- function(...) stop("the user's own error")
  cases <- list(
    list(call = quote(hashmap_filter(m, fails)), named = quote(f(key, value))),
    list(call = quote(hashmap_each(m, fails)), named = quote(f(key, value))),
    list(call = quote(hashmap_update(m, "a", fails)), named = quote(f(value))),
    list(call = quote(hashmap_merge(m, m, combine = fails)), named = quote(combine(old, new)))
  )
  for (case in cases) {
    err <- expect_error(eval(case$call), "the user's own error", fixed = TRUE, class = "simpleError",
                        info = deparse(case$call))
    expect_identical(conditionCall(err), case$named, info = deparse(case$call))
  }
  expect_identical(hashmap_entries(m, sort = TRUE), list(keys = list("a", "b"), values = list(1L, 2L)))
})
