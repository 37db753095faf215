# R code that runs in the middle of an operation (here: a key whose
# elements call back into R when read) cannot use the map that is busy, and
# the operation finishes as if nothing had happened.

in_use_message <- "this hashmap is in use by an operation that has not finished"

# A key equal to "k" that, each time it is hashed or compared, runs
# `action()` and records what came of it.
reentrant_key <- function(action, log) {
  hook_string("k", function() {
    outcome <- tryCatch({
      action()
      "ran"
    }, corvelle_error_in_use = conditionMessage, error = function(e) {
      paste("not classed as in use:", conditionMessage(e))
    })
    log$outcomes <- c(log$outcomes, outcome)
  })
}

test_that("any use of a busy map from R code inside the operation is refused", {
  uses <- list(
    get = function(m) m[["a"]],
    set = function(m) m[["a"]] <- 99,
    has = function(m) hashmap_mhas(m, "a"),
    delete = function(m) hashmap_mdelete(m, "a"),
    size = function(m) length(m),
    clear = function(m) hashmap_clear(m),
    "bulk set" = function(m) m[c("x", "y")] <- 1:2,
    list = function(m) hashmap_keys(m),
    copy = function(m) hashmap_copy(m),
    invert = function(m) hashmap_invert(m)
  )
  operations <- list(
    get = function(m, key) m[[key]],
    set = function(m, key) m[[key]] <- "new",
    "bulk get" = function(m, key) m[list("a", key, "b")],
    "bulk set" = function(m, key) m[list("a", key, "c")] <- list(10, 20, 30),
    "bulk delete" = function(m, key) hashmap_mdelete(m, list("b", key)),
    refill = function(m, key) hashmap_refill(m, list("a", key), list(1, 2)),
    "invert, stacking" = function(m, key) hashmap_invert(hashmap(list("a", "b"), list(key, key)), "stack")
  )
  for (op_name in names(operations)) {
    for (use_name in names(uses)) {
      info <- paste(op_name, "while", use_name)
      m <- hashmap(list("a", "b"), list(1, 2))
      log <- new.env()
      target <- m
      key <- reentrant_key(function() uses[[use_name]](target), log)
      # The operation on `m` itself, or for inversion on the source map.
      if (op_name == "invert, stacking") {
        source <- hashmap(list("a", "b"), list(key, key))
        target <- source
        inverted <- hashmap_invert(source, "stack")
        expect_identical(length(inverted), 1L, info = info)
        expect_identical(length(source), 2L, info = info)
      } else {
        result <- operations[[op_name]](m, key)
      }
      expect_true(length(log$outcomes) > 0, info = info)
      expect_identical(unique(log$outcomes), in_use_message, info = info)
      # The refused uses changed nothing: the map's listing, size and
      # lookups agree, whatever the operation left in it.
      gc()
      entries <- hashmap_entries(m)
      expect_identical(length(entries$keys), length(m), info = info)
      expect_identical(m[entries$keys], entries$values, info = info)
    }
  }
})

test_that("the busy map's operation finishes correctly, and other maps work meanwhile", {
  other <- hashmap()
  log <- new.env()
  m <- hashmap(as.list(LETTERS), as.list(seq_along(LETTERS)))
  key <- reentrant_key(function() {
    other[["seen"]] <- (other[["seen"]] %||% 0) + 1
    hashmap_mdelete(m, "A")
  }, log)
  m[[key]] <- "k-value"
  got <- m[list("A", key, "Z")]
  gc()
  expect_identical(got, list(1L, "k-value", 26L))
  expect_identical(length(m), 27L)
  expect_gt(other[["seen"]], 0)
  expect_identical(unique(log$outcomes), in_use_message)
  # Stored once, although the key was hashed while R code tried to read
  # and change the map.
  m[["k"]] <- "plain"
  expect_identical(length(m), 27L)
  expect_identical(m[[key]], "plain")
})

test_that("inverting a map whose values run R code that clears it gives the whole inversion", {
  log <- new.env()
  armed <- TRUE
  source <- hashmap(as.list(1:200), as.list(rep(c("x", "y"), 100)))
  source[[201L]] <- reentrant_key(function() if (armed) hashmap_clear(source), log)
  for (mode in c("first", "stack")) {
    armed <- TRUE
    inverted <- hashmap_invert(source, mode)
    # Reading the inverted map compares with the hooked key: disarmed.
    armed <- FALSE
    gc()
    expect_identical(length(source), 201L, info = mode)
    expect_identical(length(inverted), 3L, info = mode)
    expect_identical(hashmap_mhas(inverted, list("x", "y", "k")), c(TRUE, TRUE, TRUE), info = mode)
    if (mode == "stack") expect_identical(sort(unlist(inverted[["x"]])), seq(1L, 199L, by = 2L), info = mode)
  }
  expect_identical(unique(log$outcomes[log$outcomes != "ran"]), in_use_message)
})

# Keys whose hashing raises an R error in the middle of a call.
failing_key <- function() hook_string("bad", function() stop("cannot read this key"))

test_that("a bulk change whose third key cannot be hashed leaves the map as it was", {
  changes <- list(
    "bulk set" = function(m, keys) m[keys] <- list(1, 2, 3, 4),
    "native bulk set" = function(m, keys) call_native("C_hashmap_set_range", m, keys, as.list(1:4), TRUE),
    refill = function(m, keys) hashmap_refill(m, keys, list(1, 2, 3, 4)),
    fromlist = function(m, keys) call_native("C_hashmap_fromlist", m, list(keys, as.list(1:4))),
    "bulk delete" = function(m, keys) hashmap_mdelete(m, keys)
  )
  for (name in names(changes)) {
    m <- hashmap(list("a", "b", "c"), list(1, 2, 3))
    keys <- list("x", "a", failing_key(), "y")
    expect_error(changes[[name]](m, keys), "cannot read this key", info = name)
    expect_identical(length(m), 3L, info = name)
    expect_identical(m[c("a", "b", "c", "x", "y")], list(a = 1, b = 2, c = 3, x = NULL, y = NULL),
                     info = name)
    m[["after"]] <- 4
    expect_identical(m[["after"]], 4, info = name)
  }
})

test_that("a bulk delete failing after it found keys puts back every value found", {
  # Keys are found a few dozen places behind the one being hashed: the
  # failing key comes after enough absent ones that "a" and "b", the first
  # given twice, are found (and set aside for removal) before it fails.
  m <- hashmap(list("a", "b", "c"), list(1, 2, 3))
  keys <- c(list("a", "b", "a"), as.list(paste0("absent", 1:100)), list(failing_key()))
  expect_error(hashmap_mdelete(m, keys), "cannot read this key")
  expect_identical(m[c("a", "b", "c")], list(a = 1, b = 2, c = 3))
  expect_identical(hashmap_values(m)[order(unlist(hashmap_keys(m)))], list(1, 2, 3))
})

test_that("failing calls leave no native memory behind", {
  skip_under_valgrind()
  deep <- list()
  for (i in 1:100000) deep <- list(deep)
  n <- 20000
  many <- as.list(seq_len(n))
  m <- hashmap(many, many)
  # Each call builds native state (codes of 20,000 keys, a grouping table
  # of 20,000 values) before its last key or value fails.
  stacked <- hashmap(c(many, "last"), c(as.list(seq_len(n) %% 100), list(failing_key())))
  calls <- list(
    function() m[c(many, failing_key())] <- 1,
    function() m[c(many, failing_key())],
    function() hashmap_mhas(m, c(many, failing_key())),
    function() hashmap_mdelete(m, c(many, failing_key())),
    function() hashmap_refill(m, c(many, failing_key()), 1),
    function() hashmap_invert(stacked, "stack"),
    function() hashmap_invert(stacked),
    function() m[[failing_key()]] <- 1,
    function() m[[deep]] <- 1
  )
  grown_by <- function(f, times) {
    gc(full = TRUE)
    before <- malloc_in_use()
    for (i in seq_len(times)) try(f(), silent = TRUE)
    gc(full = TRUE)
    malloc_in_use() - before
  }
  for (f in calls) {
    # What R and the allocator keep after the first calls stays the same
    # however many calls follow; memory left behind by each call grows with
    # their number, so the difference between 50 and 150 calls is 100
    # calls' leak and nothing else.
    grown_by(f, 50)
    per_call <- (grown_by(f, 150) - grown_by(f, 50)) / 100
    # A leak of the codes alone would be 8 bytes per key per call.
    expect_lt(per_call, 8 * n / 2, label = paste("bytes left per call by", paste(deparse(body(f)), collapse = " ")))
  }
  expect_identical(length(m), as.integer(n))
})

test_that("a map used after its finalizer ran says it was freed", {
  child <- run_child("freed-map-use")
  output <- paste(child$output, collapse = "\n")
  expect_match(output, "this hashmap has been freed", fixed = TRUE)
  expect_no_match(output, "serialization", fixed = TRUE)
})

test_that("an R error in an ALTREP method or in identical() leaves the map whole and usable", {
  # The hooked key equals a stored key, so whatever reads it (hashing, or
  # identical() comparing it with the stored key) meets the failing method.
  calls <- list(
    get = function(m, k) m[[k]],
    has = function(m, k) hashmap_has(m, k),
    set = function(m, k) m[[k]] <- 0,
    delete = function(m, k) hashmap_delete(m, k),
    "bulk get" = function(m, k) m[list("a", k)],
    "bulk set" = function(m, k) m[list("x", "a", k, "y")] <- list(10, 11, 12, 13),
    "bulk delete" = function(m, k) hashmap_mdelete(m, list("a", k)),
    "bulk get of its elements" = function(m, k) hashmap_mget(m, k),
    "bulk has of its elements" = function(m, k) hashmap_mhas(m, k),
    "bulk delete of its elements" = function(m, k) hashmap_mdelete(m, k),
    refill = function(m, k) hashmap_refill(m, list("x", k, k), list(1, 2, 3))
  )
  for (where in c("length", "dataptr", "dataptr_or_null", "elt", "region")) {
    for (name in names(calls)) {
      m <- hashmap(list("a", "b", c(1L, 2L, 3L)), list(1, 2, 3))
      key <- hook_integer(c(1L, 2L, 3L), function() stop("method failed"), where)
      info <- paste(where, name)
      result <- tryCatch({ calls[[name]](m, key); "ran" }, error = conditionMessage)
      expect_true(result %in% c("ran", "method failed"), info = paste(info, result))
      if (result == "method failed") {
        expect_identical(length(m), 3L, info = info)
        expect_identical(m[list("a", "b", c(1L, 2L, 3L), "x", "y")],
                         list(1, 2, 3, NULL, NULL), info = info)
      }
      m[["after"]] <- 4
      expect_identical(m[["after"]], 4, info = info)
      expect_no_error(hashmap_copy(m))
    }
  }
})

test_that("a bulk store that fails at its third key undoes the first two", {
  # The hooked key hashes (its elements are read by region) but identical()
  # reads them through the failing data pointer: the failure comes in the
  # store phase, after "x" went in and "a" was overwritten.
  for (replace in c(TRUE, FALSE)) {
    m <- hashmap(list("a", "b", c(1L, 2L, 3L)), list(1, 2, 3))
    key <- hook_integer(c(1L, 2L, 3L), function() stop("compared"), "dataptr")
    expect_error(call_native("C_hashmap_set_range", m, list("x", "a", key, "y"), list(10, 11, 12, 13), replace),
                 "compared", info = paste("replace =", replace))
    expect_identical(length(m), 3L, info = paste("replace =", replace))
    expect_identical(m[list("a", "b", c(1L, 2L, 3L))], list(1, 2, 3), info = paste("replace =", replace))
    expect_identical(m[list("a", "x", "y")], list(1, NULL, NULL), info = paste("replace =", replace))
    m[list("x", "a")] <- list(10, 11)
    expect_identical(m[list("a", "x")], list(11, 10), info = paste("replace =", replace))
  }
})

test_that("a stored ALTREP key whose methods fail leaves a bulk lookup of plain elements with the map free", {
  # The elements of the plain vector are compared where they lie; a stored
  # key of their type may be an ALTREP vector, whose length as much as its
  # elements is R code that can fail.
  verbs <- list(
    has = function(m) hashmap_mhas(m, c(5L, 6L)),
    get = function(m) hashmap_mget(m, c(5L, 6L)),
    delete = function(m) hashmap_mdelete(m, c(5L, 6L)),
    "has of one" = function(m) hashmap_has(m, 5L),
    "delete of one" = function(m) hashmap_delete(m, 5L)
  )
  for (where in c("length", "dataptr", "elt")) {
    for (verb in names(verbs)) {
      info <- paste(verb, "with the stored key's", where, "failing")
      armed <- FALSE
      stored <- hook_integer(5L, function() if (armed) stop("the stored key's method fails"), where)
      m <- hashmap(c("a", "b"), 1:2)
      m[[stored]] <- "alt"
      armed <- TRUE
      result <- tryCatch({ verbs[[verb]](m); "ran" }, error = conditionMessage)
      armed <- FALSE
      expect_true(result %in% c("ran", "the stored key's method fails"), info = paste(info, result))
      # Usable and whole: nothing marked in use, and nothing removed but
      # by a removal that finished.
      removed <- result == "ran" && grepl("delete", verb)
      expect_identical(m[["a"]], 1L, info = info)
      expect_identical(length(m), if (removed) 2L else 3L, info = info)
      expect_identical(hashmap_mget(m, list("a", "b", 5L)), list(1L, 2L, if (!removed) "alt"), info = info)
      m[["after"]] <- 4
      expect_identical(m[["after"]], 4, info = info)
    }
  }
})
