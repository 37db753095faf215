# Bad input is a clear R error, and the map holds exactly what it held.

# version_2_handle(): a map an earlier Corvelle saved without its entries
# (see helper-native.R).

not_handles <- list(
  list("a number", 1, "expected a hashmap, not a double vector", "corvelle_error_argument"),
  list("NULL", NULL, "expected a hashmap, not NULL", "corvelle_error_argument"),
  list("a list", list(), "expected a hashmap, not a list", "corvelle_error_argument"),
  list("another kind of external pointer", getNativeSymbolInfo("C_hashmap_init", "Corvelle")$address,
       "external pointer of another kind", "corvelle_error_argument"),
  list("a map saved with version 2", version_2_handle(), "saved with serialization version 2",
       "corvelle_error_unusable"),
  list("a set saved with version 2", version_2_handle(set = TRUE), "saved with serialization version 2",
       "corvelle_error_unusable")
)

routine_calls <- list(
  C_hashmap_set = function(h) call_native("C_hashmap_set", h, "k", 1, TRUE),
  C_hashmap_get = function(h) call_native("C_hashmap_get", h, "k"),
  C_hashmap_remove = function(h) call_native("C_hashmap_remove", h, "k"),
  C_hashmap_getkeys = function(h) call_native("C_hashmap_getkeys", h),
  C_hashmap_getvals = function(h) call_native("C_hashmap_getvals", h),
  C_hashmap_clear = function(h) call_native("C_hashmap_clear", h),
  C_hashmap_size = function(h) call_native("C_hashmap_size", h),
  C_hashmap_contains = function(h) call_native("C_hashmap_contains", h, "k"),
  C_hashmap_contains_range = function(h) call_native("C_hashmap_contains_range", h, list("k")),
  C_hashmap_get_range = function(h) call_native("C_hashmap_get_range", h, list("k")),
  C_hashmap_set_range = function(h) call_native("C_hashmap_set_range", h, list("k"), list(1), TRUE),
  C_hashmap_remove_range = function(h) call_native("C_hashmap_remove_range", h, list("k")),
  C_hashmap_tolist = function(h) call_native("C_hashmap_tolist", h),
  C_hashmap_invert = function(h) call_native("C_hashmap_invert", h, "stack"),
  C_hashmap_clone = function(h) call_native("C_hashmap_clone", h),
  C_hashmap_fromlist = function(h) call_native("C_hashmap_fromlist", h, list(list("k"), list(1))),
  `[[` = function(h) h[["k"]],
  `[[<-` = function(h) {
    h[["k"]] <- 1
  },
  `[` = function(h) h["k"],
  `[<-` = function(h) {
    h["k"] <- 1
  },
  hashmap_get = function(h) hashmap_get(h, "k"),
  hashmap_set = function(h) hashmap_set(h, "k", 1),
  hashmap_has = function(h) hashmap_has(h, "k"),
  hashmap_delete = function(h) hashmap_delete(h, "k"),
  hashmap_mhas = function(h) hashmap_mhas(h, "k"),
  hashmap_mdelete = function(h) hashmap_mdelete(h, "k"),
  hashmap_keys = function(h) hashmap_keys(h),
  hashmap_values = function(h) hashmap_values(h),
  as.list = function(h) as.list(h),
  length = function(h) length(h),
  format = function(h) format(h),
  hashmap_copy = function(h) hashmap_copy(h),
  hashmap_invert = function(h) hashmap_invert(h),
  hashmap_clear = function(h) hashmap_clear(h),
  hashmap_refill = function(h) hashmap_refill(h, "k", 1)
)

test_that("every routine and verb rejects what is not a live map", {
  # Every registered routine but the one that makes a map is in the table,
  # so a new routine cannot escape the check.
  registered <- names(getDLLRegisteredRoutines("Corvelle")$.Call)
  expect_setequal(setdiff(registered, "C_hashmap_init"), grep("^C_", names(routine_calls), value = TRUE))
  for (bad in not_handles) {
    handle <- bad[[2]]
    if (!is.null(handle) && !is.list(handle) && !is.numeric(handle)) class(handle) <- "corvelle_hashmap"
    for (name in names(routine_calls)) {
      if (!startsWith(name, "C_") && !inherits(handle, "corvelle_hashmap")) next
      expect_error(routine_calls[[name]](handle), bad[[3]], fixed = TRUE, class = bad[[4]],
                   info = paste(name, "on", bad[[1]]))
    }
  }
})

# Each call gets a map holding a = 1, b = NULL and must fail, leaving both.
bad_arguments <- list(
  list("set_range: keys a function", function(m) call_native("C_hashmap_set_range", m, sum, list(1), TRUE), "`keys` must be a list"),
  list("set_range: keys a factor", function(m) call_native("C_hashmap_set_range", m, factor("k"), list(1), TRUE), "convert it with as.list()"),
  list("set_range: values not a list", function(m) call_native("C_hashmap_set_range", m, list("k"), 1, TRUE), "`values` must be a list"),
  list("set_range: values too short", function(m) call_native("C_hashmap_set_range", m, list("k", "j"), list(1), TRUE), "2 keys, 1 value"),
  list("get_range: keys a function", function(m) call_native("C_hashmap_get_range", m, sum), "`keys` must be a list"),
  list("contains_range: keys a factor", function(m) call_native("C_hashmap_contains_range", m, factor("a")), "convert it with as.list"),
  list("remove_range: keys a matrix", function(m) call_native("C_hashmap_remove_range", m, matrix("a")), "with attributes"),
  list("fromlist: not a list", function(m) call_native("C_hashmap_fromlist", m, "x"), "list of two lists"),
  list("fromlist: one list", function(m) call_native("C_hashmap_fromlist", m, list(list("k"))), "list of two lists"),
  list("fromlist: keys not a list", function(m) call_native("C_hashmap_fromlist", m, list("k", list(1))), "`keys` must be a list"),
  list("fromlist: values too short", function(m) call_native("C_hashmap_fromlist", m, list(list("k", "j"), list(1))), "2 keys, 1 value"),
  list("hashmap(): values missing", function(m) hashmap("a"), "`values` is missing"),
  list("hashmap(): lengths differ", function(m) hashmap(c("a", "b", "c"), 1:2), "3 keys, 2 values"),
  list("hashmap(): a function as keys", function(m) hashmap(sum, 1), "must be a list or an atomic vector"),
  list("[<-: lengths differ", function(m) {
    m[c("x", "y", "z")] <- 1:2
  }, "3 keys, 2 values"),
  list("[: an environment as keys", function(m) m[globalenv()], "use `m[[key]]` for a single key"),
  list("hashmap_mhas: a function as keys", function(m) hashmap_mhas(m, sum), "must be a list or an atomic vector"),
  list("hashmap_mdelete: a function as keys", function(m) hashmap_mdelete(m, mean), "must be a list or an atomic vector"),
  list("hashmap_refill: lengths differ", function(m) hashmap_refill(m, c("x", "y"), 1:3), "2 keys, 3 values"),
  list("hashmap_invert: unknown mode", function(m) hashmap_invert(m, "last"), "must be \"first\" or \"stack\""),
  list("as_hashmap: unnamed list", function(m) as_hashmap(list(1, 2)), "must be named"),
  list("as_hashmap: a number", function(m) as_hashmap(42), "cannot convert"),
  list("$", function(m) m$a, "use m[[\"a\"]]"),
  list("$<-", function(m) {
    m$a <- 2
  }, "use m[[\"a\"]] <- value")
)

test_that("bad arguments are clear errors that leave the map as it was", {
  for (case in bad_arguments) {
    m <- hashmap(list("a", "b"), list(1, NULL))
    before <- hashmap_entries(m)
    expect_error(case[[2]](m), case[[3]], fixed = TRUE, class = "corvelle_error_argument", info = case[[1]])
    expect_identical(hashmap_entries(m), before, info = case[[1]])
  }
})

test_that("an argument whose ALTREP methods fail is an R error before the map is marked in use", {
  # Each routine reads its arguments before it marks the map: an R error
  # from an ALTREP method leaves through the barrier with the map free.
  failing <- function() stop("the argument's method fails")
  calls <- list(
    "set: replace" = function(m, where) call_native("C_hashmap_set", m, "k", 1, hook_integer(TRUE, failing, where)),
    "set_range: replace" = function(m, where) call_native("C_hashmap_set_range", m, list("k"), list(1), hook_integer(TRUE, failing, where)),
    "set_range: keys" = function(m, where) call_native("C_hashmap_set_range", m, hook_integer(7:8, failing, where), list(1, 2), TRUE),
    "get_range: keys" = function(m, where) call_native("C_hashmap_get_range", m, hook_integer(7:8, failing, where)),
    "contains_range: keys" = function(m, where) call_native("C_hashmap_contains_range", m, hook_integer(7:8, failing, where)),
    "remove_range: keys" = function(m, where) call_native("C_hashmap_remove_range", m, hook_integer(7:8, failing, where)),
    "invert: duplicates" = function(m, where) call_native("C_hashmap_invert", m, hook_string("stack", failing))
  )
  for (where in c("length", "dataptr", "elt")) {
    for (name in names(calls)) {
      info <- paste(name, "with", where, "failing")
      m <- hashmap(list("a", "b"), list(1, 2))
      result <- tryCatch({ calls[[name]](m, where); "ran" }, error = conditionMessage)
      expect_true(result %in% c("ran", "the argument's method fails"), info = paste(info, result))
      if (result != "ran") expect_same_entries(m, hashmap(list("a", "b"), list(1, 2)))
      m[["after"]] <- 3
      expect_identical(m[list("a", "after")], list(1, 3), info = info)
    }
  }
})

test_that("the messages of bad arguments read alike", {
  m <- hashmap(list("a", "b"), list(1, NULL))
  # Each message after the class that tells its kind.
  classed_message <- function(e) paste0("<", class(e)[[1L]], "> ", conditionMessage(e))
  messages <- vapply(bad_arguments, function(case) {
    tryCatch({
      case[[2]](m)
      "no error"
    }, error = classed_message)
  }, character(1))
  expect_snapshot(writeLines(paste0(vapply(bad_arguments, `[[`, "", 1L), ": ", messages)))
  not_maps <- vapply(not_handles, function(bad) {
    tryCatch(call_native("C_hashmap_size", bad[[2]]), error = classed_message)
  }, character(1))
  expect_snapshot(writeLines(paste0(vapply(not_handles, `[[`, "", 1L), ": ", not_maps)))
})

test_that("every kind of error has its class, under corvelle_error", {
  m <- hashmap(list("a"), list(1))
  kinds <- list(
    list("a bad argument", function() hashmap_set(m, "a", 2, overwrite = NA), "corvelle_error_argument"),
    list("a refused verb", function() rev(m), "corvelle_error_argument"),
    list("a missing key", function() hashmap_get(m, "b", error_if_missing = TRUE),
         c("corvelle_error_missing_key", "corvelle_missing_key")),
    list("a missing key, popped", function() hashmap_pop(m, "b"),
         c("corvelle_error_missing_key", "corvelle_missing_key")),
    list("an unusable map", function() length(version_2_handle()), "corvelle_error_unusable"),
    list("a map in use", function() call_inspector("corvelle_test_throw", "in_use"), "corvelle_error_in_use"),
    list("a key too large", function() call_inspector("corvelle_test_throw", "key_limit"),
         "corvelle_error_key_limit"),
    list("memory", function() call_inspector("corvelle_test_throw", "memory"), "corvelle_error_memory"),
    list("a fault of ours", function() call_inspector("corvelle_test_throw", "logic"), "corvelle_error_internal")
  )
  for (case in kinds) {
    e <- tryCatch(case[[2]](), error = identity)
    expect_identical(class(e), c(case[[3]], "corvelle_error", "error", "condition"), info = case[[1]])
  }
  # A missing key carries the key; a fault of ours says it is one.
  e <- tryCatch(hashmap_pop(m, list(1, "x")), error = identity)
  expect_identical(e$key, list(1, "x"))
  expect_match(conditionMessage(tryCatch(call_inspector("corvelle_test_throw", "logic"), error = identity)),
               "bug in Corvelle.*a broken invariant")
})

test_that("an error names the call the user made, not a helper's", {
  m <- hashmap(list("a"), list(1))
  call_of <- function(expr) conditionCall(tryCatch(expr, error = identity))
  calls <- list(
    # Raised in R, by the verb or by a helper it calls.
    list(quote(hashmap_get(m, "b", error_if_missing = TRUE)), quote(hashmap_get(m, "b", error_if_missing = TRUE))),
    list(quote(hashmap_refill(m, c("x", "y"), 1:3)), quote(hashmap_refill(m, c("x", "y"), 1:3))),
    list(quote(hashmap_mhas(m, sum)), quote(hashmap_mhas(m, sum))),
    # Raised in C++, under a verb, a method or several layers of helpers.
    list(quote(hashmap_keys(42)), quote(hashmap_keys(42))),
    list(quote(hashmap_refill(1, "x", 1)), quote(hashmap_refill(1, "x", 1))),
    list(quote(hashset_has(1, 2)), quote(hashset_has(1, 2))),
    # A method, as the user wrote it.
    list(quote(m[["a", 2]]), quote(m[["a", 2]])),
    list(quote(m$a), quote(m$a)),
    # In a function the user gave a verb, the call made there.
    list(quote(hashmap_each(m, function(k, v) hashmap_pop(m, "zz"))), quote(hashmap_pop(m, "zz"))),
    # Through base R's functional helpers.
    list(quote(lapply(list(sum), hashmap_mhas, m = m)), quote(FUN(X[[i]], ...)))
  )
  for (case in calls) {
    expect_identical(call_of(eval(case[[1]])), case[[2]], info = deparse(case[[1]]))
  }
  # Outside any function of the package, there is no call to name.
  expect_null(call_of(call_native("C_hashmap_size", 1)))
})
