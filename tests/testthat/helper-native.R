# Native routines by name, as the package registered them.
call_native <- function(name, ...) {
  .Call(getNativeSymbolInfo(name, "Corvelle"), ...)
}

# An error as one line of a snapshot: its class, the call it names and its
# message. R's own errors show as "R error": newer R gives some of them a
# class of its own (getvarError), older R none.
error_line <- function(e) {
  kind <- if (inherits(e, "corvelle_error")) class(e)[[1L]] else "R error"
  call <- conditionCall(e)
  where <- if (is.null(call)) "no call" else paste(deparse(call, width.cutoff = 500L), collapse = " ")
  paste0("<", kind, "> in ", where, ": ", conditionMessage(e))
}

# A test-only package, CorvelleInspect (tests/inspect), reads what R cannot
# see (retention list slots, bucket count) and provides hooks. `make test`
# installs it beside the package, so it is missing only where the tests run
# without the sources (R CMD check), and the tests that need it skip there.
# Its name is held in a variable: R CMD check reads literal package names in
# tests as dependencies to declare, and would look this one up in the
# package repositories, which it is not in.
inspector_package <- "CorvelleInspect"
call_inspector <- function(name, ...) {
  if (!requireNamespace(inspector_package, quietly = TRUE)) {
    testthat::skip("On CRAN: the test helper package CorvelleInspect is not installed")
  }
  .Call(getNativeSymbolInfo(name, inspector_package), ...)
}

inspect <- function(m) call_inspector("corvelle_test_inspect", m)

# The bytes a key is hashed from.
key_bytes <- function(x) call_inspector("corvelle_test_key_bytes", x)

# Native memory in use (malloc'd bytes), which gc() does not report. Only
# glibc's allocator tells; elsewhere the test skips.
malloc_in_use <- function() {
  bytes <- call_inspector("corvelle_test_malloc_in_use")
  # The sanitizer runtime's and valgrind's allocators keep their own books,
  # which glibc's counters do not see.
  if (is.na(bytes) || sanitized() || under_valgrind()) {
    testthat::skip("On this platform the C allocator does not report its use")
  }
  bytes
}

# A character vector equal to `strings` whose elements call `callback()`
# each time native code reads them: R code run in the middle of an operation.
hook_string <- function(strings, callback) {
  call_inspector("corvelle_test_hook_string", strings, callback)
}

# The bytes element i of an atomic vector is hashed from by bulk calls.
element_bytes <- function(x, i) call_inspector("corvelle_test_element_bytes", x, i)

# The hash code of a key, as 16 hex digits.
key_hash <- function(x) call_inspector("corvelle_test_key_hash", x)

# The hash code of raw bytes from `offset` on, as 16 hex digits.
murmur_hex <- function(bytes, offset = 0L) call_inspector("corvelle_test_murmur", bytes, offset)

# R's own serialization of x, without the header.
r_bytes <- function(x) {
  bytes <- serialize(x, NULL, xdr = FALSE, version = 3)
  name_length <- readBin(bytes[15:18], "integer", size = 4, endian = .Platform$endian)
  bytes[-seq_len(18 + name_length)]
}

# An environment whose finalizer records, in `log`, that it was collected.
tracked <- function(log, name) {
  e <- new.env()
  reg.finalizer(e, function(env) assign(name, TRUE, envir = log))
  e
}

collected <- function(log, name) {
  gc(full = TRUE)
  isTRUE(get0(name, envir = log, inherits = FALSE))
}

# The memory address of an R object, to tell apart identical objects.
address <- function(x) {
  where <- tryCatch(tracemem(x), error = function(e) NULL)
  if (is.null(where)) testthat::skip("tracemem() is not available in this build of R")
  untracemem(x)
  where
}

# Position of `key` in a list of keys, by identity.
match_key <- function(keys, key) {
  which(vapply(keys, identical, logical(1), key))[1]
}

# Two maps hold the same pairs (in whatever order).
expect_same_entries <- function(actual, expected) {
  testthat::expect_identical(length(actual), length(expected))
  listed <- hashmap_entries(expected)
  testthat::expect_identical(actual[listed$keys], listed$values)
}

# An integer vector (a logical one, for logical `values`) equal to
# `values` whose ALTREP method `where` ("length", "dataptr",
# "dataptr_or_null", "elt" or "region") calls `callback()` first.
hook_integer <- function(values, callback, where) {
  call_inspector("corvelle_test_hook_integer", values, callback, where)
}

# What the retention lists keep to whatever their growth policy: a slot for
# every occupied slot and an occupied slot for every entry, and, since they
# compact when fewer than half their occupied slots are live, no more than
# two occupied slots per entry.
expect_retention_bounds <- function(m, info = NULL) {
  s <- inspect(m)
  for (list in c("key", "value")) {
    slots <- s[[paste0(list, "_slots")]]
    used <- s[[paste0(list, "_used")]]
    state <- sprintf("%s %s list: %g slots, %g used, %g entries", info, list, slots, used, s[["entries"]])
    expect_true(slots >= used && used >= s[["entries"]] && used <= 2 * s[["entries"]], info = state)
  }
  invisible(s)
}

# A map that an earlier Corvelle saved with serialization version 2, which
# it wrote without an error and without its entries (the carrier became
# integer(0)): serialize(hashmap("a", 1), NULL, version = 2), read back;
# with `set`, the same for hashset("a"), whose class is all that differs.
version_2_handle <- function(set = FALSE) {
  hex <- paste0(
    "580a000000020004020200020300000003160000000d00000000000000010004000900000010436f7276656c6c65",
    "5f686173686d617000000402000000010004000900000005636c61737300000010000000010004000900000010",
    if (set) "636f7276656c6c655f68617368736574" else "636f7276656c6c655f686173686d6170", "000000fe"
  )
  unserialize(as.raw(strtoi(substring(hex, seq(1, nchar(hex), 2), seq(2, nchar(hex), 2)), 16L)))
}
