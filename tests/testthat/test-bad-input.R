# Bad input is a clear R error, and the map holds exactly what it held.

# version_2_handle(): a map an earlier Corvelle saved without its entries
# (see helper-native.R).

not_handles <- list(
  list(what = "a number", handle = 1, message = "`m` must be a hashmap, not a double vector", class = "corvelle_error_argument"),
  list(what = "NULL", handle = NULL, message = "`m` must be a hashmap, not NULL", class = "corvelle_error_argument"),
  list(what = "a list", handle = list(), message = "`m` must be a hashmap, not a list", class = "corvelle_error_argument"),
  list(what = "another kind of external pointer", handle = getNativeSymbolInfo("C_hashmap_init", "Corvelle")$address,
       message = "external pointer of another kind", class = "corvelle_error_argument"),
  list(what = "a map saved with version 2", handle = version_2_handle(), message = "saved with serialization version 2",
       class = "corvelle_error_unusable"),
  list(what = "a set saved with version 2", handle = version_2_handle(set = TRUE), message = "saved with serialization version 2",
       class = "corvelle_error_unusable")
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
  hashmap_refill = function(h) hashmap_refill(h, "k", 1),
  hashmap_memoise = function(h) hashmap_memoise(identity, map = h),
  hashmap_memoise_bounded = function(h) hashmap_memoise(identity, map = h, max_entries = 5)
)

test_that("every routine and verb rejects what is not a live map", {
  # Every registered routine but the one that makes a map is in the table,
  # so a new routine cannot escape the check.
  registered <- names(getDLLRegisteredRoutines("Corvelle")$.Call)
  expect_setequal(setdiff(registered, "C_hashmap_init"), grep("^C_", names(routine_calls), value = TRUE))
  for (bad in not_handles) {
    handle <- bad$handle
    if (!is.null(handle) && !is.list(handle) && !is.numeric(handle)) class(handle) <- "corvelle_hashmap"
    for (name in names(routine_calls)) {
      if (!startsWith(name, "C_") && !inherits(handle, "corvelle_hashmap")) next
      # Given no map, the bulk lookup returns the keys' portable bytes
      # (test-shared-map.R).
      if (name == "C_hashmap_get_range" && is.null(handle)) next
      # Given a plain list, the values routine reads a shared map's stored
      # numbers (test-shared-map.R).
      if (name == "C_hashmap_getvals" && is.list(handle) && !is.object(handle)) next
      expect_error(routine_calls[[name]](handle), bad$message, fixed = TRUE, class = bad$class,
                   info = paste(name, "on", bad$what))
    }
  }
})

# The exported verbs, each with a call that gives `x` as its argument `arg`,
# which `wants` a map, a set or a data frame, and the other arguments valid:
# the error must be an argument error that names `arg` and what it wants.
verb_calls <- list(
  list(verb = "hashmap_clear", arg = "m", wants = "hashmap", call = function(x) hashmap_clear(x)),
  list(verb = "hashmap_copy", arg = "m", wants = "hashmap", call = function(x) hashmap_copy(x)),
  list(verb = "hashmap_count", arg = "m", wants = "hashmap", call = function(x) hashmap_count(x, "a")),
  list(verb = "hashmap_delete", arg = "m", wants = "hashmap", call = function(x) hashmap_delete(x, "a")),
  list(verb = "hashmap_each", arg = "m", wants = "hashmap", call = function(x) hashmap_each(x, function(k, v) NULL)),
  list(verb = "hashmap_entries", arg = "m", wants = "hashmap", call = function(x) hashmap_entries(x)),
  list(verb = "hashmap_filter", arg = "m", wants = "hashmap", call = function(x) hashmap_filter(x, function(k, v) TRUE)),
  list(verb = "hashmap_get", arg = "m", wants = "hashmap", call = function(x) hashmap_get(x, "a")),
  list(verb = "hashmap_get_or_set", arg = "m", wants = "hashmap", call = function(x) hashmap_get_or_set(x, "a", 1)),
  list(verb = "hashmap_has", arg = "m", wants = "hashmap", call = function(x) hashmap_has(x, "a")),
  list(verb = "hashmap_invert", arg = "m", wants = "hashmap", call = function(x) hashmap_invert(x)),
  list(verb = "hashmap_keys", arg = "m", wants = "hashmap", call = function(x) hashmap_keys(x)),
  list(verb = "hashmap_mdelete", arg = "m", wants = "hashmap", call = function(x) hashmap_mdelete(x, "a")),
  list(verb = "hashmap_merge", arg = "m", wants = "hashmap", call = function(x) hashmap_merge(x, hashmap())),
  list(verb = "hashmap_merge", arg = "other", wants = "hashmap", call = function(x) hashmap_merge(hashmap(), x)),
  list(verb = "hashmap_mget", arg = "m", wants = "hashmap", call = function(x) hashmap_mget(x, "a")),
  list(verb = "hashmap_mhas", arg = "m", wants = "hashmap", call = function(x) hashmap_mhas(x, "a")),
  list(verb = "hashmap_mset", arg = "m", wants = "hashmap", call = function(x) hashmap_mset(x, "a", 1)),
  list(verb = "hashmap_pop", arg = "m", wants = "hashmap", call = function(x) hashmap_pop(x, "a", NULL)),
  list(verb = "hashmap_refill", arg = "m", wants = "hashmap", call = function(x) hashmap_refill(x, "a", 1)),
  list(verb = "hashmap_set", arg = "m", wants = "hashmap", call = function(x) hashmap_set(x, "a", 1)),
  list(verb = "hashmap_update", arg = "m", wants = "hashmap", call = function(x) hashmap_update(x, "a", function(v) v, 0)),
  list(verb = "hashmap_values", arg = "m", wants = "hashmap", call = function(x) hashmap_values(x)),
  list(verb = "hashset_add", arg = "s", wants = "hashset", call = function(x) hashset_add(x, "a")),
  list(verb = "hashset_clear", arg = "s", wants = "hashset", call = function(x) hashset_clear(x)),
  list(verb = "hashset_copy", arg = "s", wants = "hashset", call = function(x) hashset_copy(x)),
  list(verb = "hashset_diff", arg = "x", wants = "hashset", call = function(x) hashset_diff(x, hashset())),
  list(verb = "hashset_elements", arg = "s", wants = "hashset", call = function(x) hashset_elements(x)),
  list(verb = "hashset_has", arg = "s", wants = "hashset", call = function(x) hashset_has(x, "a")),
  list(verb = "hashset_intersect", arg = "x", wants = "hashset", call = function(x) hashset_intersect(x, hashset())),
  list(verb = "hashset_madd", arg = "s", wants = "hashset", call = function(x) hashset_madd(x, "a")),
  list(verb = "hashset_mhas", arg = "s", wants = "hashset", call = function(x) hashset_mhas(x, "a")),
  list(verb = "hashset_mremove", arg = "s", wants = "hashset", call = function(x) hashset_mremove(x, "a")),
  list(verb = "hashset_remove", arg = "s", wants = "hashset", call = function(x) hashset_remove(x, "a")),
  list(verb = "hashset_union", arg = "x", wants = "hashset", call = function(x) hashset_union(x, hashset())),
  list(verb = "hashset_symdiff", arg = "x", wants = "hashset", call = function(x) hashset_symdiff(x, hashset())),
  list(verb = "hashset_is_subset", arg = "x", wants = "hashset", call = function(x) hashset_is_subset(x, hashset())),
  list(verb = "hashset_equal", arg = "x", wants = "hashset", call = function(x) hashset_equal(x, hashset())),
  list(verb = "hashmap_memoise", arg = "map", wants = "hashmap", call = function(x) hashmap_memoise(identity, map = x)),
  list(verb = "row_key", arg = "df", wants = "data frame", call = function(x) row_key(x, 1L)),
  list(verb = "rows", arg = "df", wants = "data frame", call = function(x) rows(x)),
  list(verb = "rows_count", arg = "df", wants = "data frame", call = function(x) rows_count(x)),
  list(verb = "rows_duplicated", arg = "df", wants = "data frame", call = function(x) rows_duplicated(x)),
  list(verb = "rows_first", arg = "df", wants = "data frame", call = function(x) rows_first(x))
)

# The exports that take no map, set or data frame to refuse.
verbs_without_a_map <- c(
  hashmap = "makes a map from keys and values of any kind",
  hashset = "makes a set from elements of any kind",
  as_hashmap = "converts what it can; its refusals are rows of bad_arguments below",
  is_hashmap = "a predicate: any value is a question it answers",
  is_hashset = "a predicate: any value is a question it answers",
  is_shared_map = "a predicate: any value is a question it answers",
  redis_hashmap = "opens a shared map by its name on a server; its refusals are in test-shared-map.R"
)

test_that("every exported verb refuses what is not its map, set or data frame, naming the argument", {
  # The rows come from the namespace's exports, so a new verb without a
  # row (or an exemption) fails here.
  exports <- getNamespaceExports("Corvelle")
  covered <- unique(vapply(verb_calls, `[[`, "", "verb"))
  expect_setequal(c(covered, names(verbs_without_a_map)), exports)
  expect_length(intersect(covered, names(verbs_without_a_map)), 0L)
  # A fresh value of the other kind, for each kind an argument wants.
  other_kind <- list(hashmap = function() hashset("a"), hashset = function() hashmap(list("a"), list(1)),
                     "data frame" = function() list(a = 1))
  for (row in verb_calls) {
    kind <- row$wants
    for (given in c("a number", "the other kind")) {
      x <- if (given == "a number") 1 else other_kind[[kind]]()
      info <- sprintf("%s(%s = %s)", row$verb, row$arg, given)
      e <- tryCatch({
        row$call(x)
        NULL
      }, error = identity)
      expect_true(inherits(e, "corvelle_error_argument"), info = paste(info, "gives", format(e)))
      # A set refused by a map's verb, or a map by a set's, keeps its entry.
      if (kind != "data frame" && given == "the other kind") expect_identical(length(x), 1L, info = info)
      if (!inherits(e, "corvelle_error_argument")) next
      message <- conditionMessage(e)
      expect_match(message, paste0("`", row$arg, "`"), fixed = TRUE, info = info)
      expect_match(message, kind, fixed = TRUE, info = info)
      # A number is not called a map where a set is wanted, nor the reverse.
      wrong <- setdiff(c("hashmap", "hashset"), kind)
      if (given == "a number" && kind != "data frame") {
        expect_false(grepl(wrong, message, fixed = TRUE), info = paste(info, "says", message))
      }
    }
  }
})

# Each call gets a map holding a = 1, b = NULL and must fail, leaving both.
bad_arguments <- list(
  list(what = "set_range: keys a function", call = function(m) call_native("C_hashmap_set_range", m, sum, list(1), TRUE), message = "`keys` must be a list"),
  list(what = "set_range: keys a factor", call = function(m) call_native("C_hashmap_set_range", m, factor("k"), list(1), TRUE), message = "convert it with as.list()"),
  list(what = "set_range: values not a list", call = function(m) call_native("C_hashmap_set_range", m, list("k"), 1, TRUE), message = "`values` must be a list"),
  list(what = "set_range: values too short", call = function(m) call_native("C_hashmap_set_range", m, list("k", "j"), list(1), TRUE), message = "2 keys, 1 value"),
  list(what = "get_range: keys a function", call = function(m) call_native("C_hashmap_get_range", m, sum), message = "`keys` must be a list"),
  list(what = "contains_range: keys a factor", call = function(m) call_native("C_hashmap_contains_range", m, factor("a")), message = "convert it with as.list"),
  list(what = "remove_range: keys a matrix", call = function(m) call_native("C_hashmap_remove_range", m, matrix("a")), message = "with attributes"),
  list(what = "fromlist: not a list", call = function(m) call_native("C_hashmap_fromlist", m, "x"), message = "list of two lists"),
  list(what = "fromlist: one list", call = function(m) call_native("C_hashmap_fromlist", m, list(list("k"))), message = "list of two lists"),
  list(what = "fromlist: keys not a list", call = function(m) call_native("C_hashmap_fromlist", m, list("k", list(1))), message = "`keys` must be a list"),
  list(what = "fromlist: values too short", call = function(m) call_native("C_hashmap_fromlist", m, list(list("k", "j"), list(1))), message = "2 keys, 1 value"),
  list(what = "hashmap(): values missing", call = function(m) hashmap("a"), message = "`values` is missing"),
  list(what = "hashmap(): lengths differ", call = function(m) hashmap(c("a", "b", "c"), 1:2), message = "3 keys, 2 values"),
  list(what = "hashmap(): a function as keys", call = function(m) hashmap(sum, 1), message = "must be a list or an atomic vector"),
  list(what = "[<-: lengths differ", call = function(m) {
    m[c("x", "y", "z")] <- 1:2
  }, message = "3 keys, 2 values"),
  list(what = "[: an environment as keys", call = function(m) m[globalenv()], message = "use `m[[key]]` for a single key"),
  list(what = "hashmap_mhas: a function as keys", call = function(m) hashmap_mhas(m, sum), message = "must be a list or an atomic vector"),
  list(what = "hashmap_mdelete: a function as keys", call = function(m) hashmap_mdelete(m, mean), message = "must be a list or an atomic vector"),
  list(what = "hashmap_refill: lengths differ", call = function(m) hashmap_refill(m, c("x", "y"), 1:3), message = "2 keys, 3 values"),
  list(what = "hashmap_invert: unknown mode", call = function(m) hashmap_invert(m, "last"), message = "must be \"first\" or \"stack\""),
  list(what = "as_hashmap: unnamed list", call = function(m) as_hashmap(list(1, 2)), message = "must be named"),
  list(what = "as_hashmap: a number", call = function(m) as_hashmap(42), message = "cannot convert"),
  list(what = "$", call = function(m) m$a, message = "use m[[\"a\"]]"),
  list(what = "$<-", call = function(m) {
    m$a <- 2
  }, message = "use m[[\"a\"]] <- value")
)

test_that("bad arguments are clear errors that leave the map as it was", {
  for (case in bad_arguments) {
    m <- hashmap(list("a", "b"), list(1, NULL))
    before <- hashmap_entries(m)
    expect_error(case$call(m), case$message, fixed = TRUE, class = "corvelle_error_argument", info = case$what)
    expect_identical(hashmap_entries(m), before, info = case$what)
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
  # Each message with the class that tells its kind and the call it names.
  messages <- vapply(bad_arguments, function(case) {
    tryCatch({
      case$call(m)
      "no error"
    }, error = error_line)
  }, character(1))
  expect_snapshot(writeLines(paste0(vapply(bad_arguments, `[[`, "", "what"), ": ", messages)))
  not_maps <- vapply(not_handles, function(bad) {
    tryCatch(call_native("C_hashmap_size", bad$handle), error = error_line)
  }, character(1))
  expect_snapshot(writeLines(paste0(vapply(not_handles, `[[`, "", "what"), ": ", not_maps)))
})

test_that("every kind of error has its class, under corvelle_error", {
  m <- hashmap(list("a"), list(1))
  kinds <- list(
    list(what = "a bad argument", call = function() hashmap_set(m, "a", 2, overwrite = NA), class = "corvelle_error_argument"),
    list(what = "a refused verb", call = function() rev(m), class = "corvelle_error_argument"),
    list(what = "a missing key", call = function() hashmap_get(m, "b", error_if_missing = TRUE),
         class = c("corvelle_error_missing_key", "corvelle_missing_key")),
    list(what = "a missing key, popped", call = function() hashmap_pop(m, "b"),
         class = c("corvelle_error_missing_key", "corvelle_missing_key")),
    list(what = "an unusable map", call = function() length(version_2_handle()), class = "corvelle_error_unusable"),
    list(what = "a map in use", call = function() call_inspector("corvelle_test_throw", "in_use"), class = "corvelle_error_in_use"),
    list(what = "a key too large", call = function() call_inspector("corvelle_test_throw", "key_limit"),
         class = "corvelle_error_key_limit"),
    list(what = "memory", call = function() call_inspector("corvelle_test_throw", "memory"), class = "corvelle_error_memory"),
    list(what = "a fault of ours", call = function() call_inspector("corvelle_test_throw", "logic"), class = "corvelle_error_internal")
  )
  for (case in kinds) {
    e <- tryCatch(case$call(), error = identity)
    expect_identical(class(e), c(case$class, "corvelle_error", "error", "condition"), info = case$what)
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
    list(made = quote(hashmap_get(m, "b", error_if_missing = TRUE)), named = quote(hashmap_get(m, "b", error_if_missing = TRUE))),
    list(made = quote(hashmap_refill(m, c("x", "y"), 1:3)), named = quote(hashmap_refill(m, c("x", "y"), 1:3))),
    list(made = quote(hashmap_mhas(m, sum)), named = quote(hashmap_mhas(m, sum))),
    # Raised in C++, under a verb, a method or several layers of helpers.
    list(made = quote(hashmap_keys(42)), named = quote(hashmap_keys(42))),
    list(made = quote(hashmap_refill(1, "x", 1)), named = quote(hashmap_refill(1, "x", 1))),
    list(made = quote(hashset_has(1, 2)), named = quote(hashset_has(1, 2))),
    # A method, as the user wrote it.
    list(made = quote(m[["a", 2]]), named = quote(m[["a", 2]])),
    list(made = quote(m$a), named = quote(m$a)),
    # In a function the user gave a verb, the call made there.
    list(made = quote(hashmap_each(m, function(k, v) hashmap_pop(m, "zz"))), named = quote(hashmap_pop(m, "zz"))),
    # Through base R's functional helpers.
    list(made = quote(lapply(list(sum), hashmap_mhas, m = m)), named = quote(FUN(X[[i]], ...)))
  )
  for (case in calls) {
    expect_identical(call_of(eval(case$made)), case$named, info = deparse(case$made))
  }
  # Outside any function of the package, there is no call to name.
  expect_null(call_of(call_native("C_hashmap_size", 1)))
})

test_that("native errors describe a value's type in the words of the R messages", {
  # The routines ask the package's describe_type(), so the words agree
  # where a type alone would mislead: the package's own classes, and
  # classes on a vector of another type than usual.
  m <- hashmap()
  values <- list(
    a_map = hashmap(), a_set = hashset("x"), a_symbol = quote(x), a_call = quote(f(y)),
    double_factor = structure(c(1, 2), levels = c("a", "b"), class = "factor"),
    integer_data_frame = structure(1:2, class = "data.frame"), a_function = sum, null = NULL
  )
  for (name in names(values)) {
    x <- values[[name]]
    words <- paste("not", describe_type(x))
    # A map's handle is a key source of its own (its keys), so the values
    # argument stands in for every value.
    expect_match(conditionMessage(tryCatch(call_native("C_hashmap_set_range", m, list("a"), x, FALSE),
                                           error = identity)),
                 words, fixed = TRUE, info = name)
    if (!inherits(x, c("corvelle_hashmap", "corvelle_hashset"))) {
      expect_match(conditionMessage(tryCatch(call_native("C_hashmap_size", x), error = identity)),
                   words, fixed = TRUE, info = name)
    }
  }
  expect_identical(describe_type(hashset("x")), "a hashset")
})
