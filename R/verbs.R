#' Everyday verbs: count, memoise, update, pop, merge, filter, walk
#'
#' * `hashmap_count()` adds to a count per key for every element of `keys`,
#'   repeats included, at bulk speed: `hashmap_count(words, tokens)` counts
#'   words. The elements are the keys the bulk verbs make of `keys` (see
#'   [hashmap-bulk]): a matrix counts its elements, a difftime or factor
#'   vector elements that keep their class, `rows(df)` the rows of a data
#'   frame (see [rows()]), and two elements are one key
#'   exactly when the map takes them as one. Each key ends as counting its
#'   elements one at a time with [hashmap_get()] and [hashmap_set()] would
#'   leave it. Absent keys start at zero. `by` is what each element adds: one
#'   number for all, or one number per element (a weight), added in the
#'   order of the elements. A key whose stored value is not a single number,
#'   or is `NA` or `NaN` (or `NULL`), is an error that names the key, and the
#'   map is left as it was. Integer counts stay integers while they fit in
#'   one, key by key, when `by` is an integer. A stored count keeps its names
#'   and other attributes (`c(x = 1)` counts on as `c(x = 2)`), as `+` keeps
#'   them.
#' * `hashmap_get_or_set()` returns the value stored under `key`; when the
#'   key is absent, it evaluates `value` (only then), stores it and returns
#'   it. This is memoising one expression:
#'   `hashmap_get_or_set(memo, list(n, k), slow(n, k))`; to memoise a whole
#'   function, and for recursion, see [hashmap_memoise()].
#' * `hashmap_update()` replaces the value under `key` by `f(value)`, with
#'   `f(default)` for an absent key, and returns the new value invisibly.
#'
#' A key that holds `NULL`, or any other value, is present for every verb:
#' only an absent key gets `default` (or, for `hashmap_get_or_set()`,
#' `value`). `f` and `combine` are functions or the names of functions; an
#' error in one is its own, in the call these docs show: `f(key, value)`,
#' `f(value)`, `combine(old, new)`.
#'
#' * `hashmap_pop()` removes `key` and returns its value, or `default` when
#'   the key is absent (an error of class `corvelle_error_missing_key` when no
#'   default is given).
#' * `hashmap_merge()` stores every entry of `other` into `m`; with
#'   `overwrite = FALSE`, keys already in `m` keep their values; with
#'   `combine`, a key in both maps gets `combine(old, new)`, its value in
#'   `m` and its value in `other` (merging counts:
#'   `combine = function(old, new) old + new`). Every combined value is made
#'   before `m` changes, so an error in `combine` leaves `m` as it was.
#' * `hashmap_filter()` returns a new map with the entries for which
#'   `f(key, value)` returns `TRUE`; `m` is left as it was.
#' * `hashmap_each()` calls `f(key, value)` for every entry, in the map's
#'   order (see [hashmap_keys()]), and returns `m` invisibly. `f` may read
#'   the map; the entries it walks are those present when the walk began.
#'
#' @section Memoised recursion and the C stack:
#' For a memoised recursion, use [hashmap_memoise()]: the function it
#' returns runs `f`'s body in its own frame and recurses as deep as `f`
#' itself (about 640 levels under R's usual 8 MB stack). Every level of a
#' recursion memoised with `hashmap_get_or_set()` holds three of R's
#' evaluator frames on the C stack (the function, the verb and its lazy
#' `value`; with `hashmap_update()`, the function, the verb and `f`): it
#' reaches about 220 levels, as the same verbs written in R on an
#' environment do. Use `hashmap_get_or_set()` for one expression in place,
#' and [hashmap_memoise()] for a function:
#' ```
#' fib <- hashmap_memoise(function(n) if (n < 2) n else fib(n - 1) + fib(n - 2))
#' fib(400)
#' ```
#'
#' @param m A map.
#' @param keys A list or atomic vector of keys, one per element.
#' @param by What each element of `keys` adds: one number, or one number per
#'   element.
#' @param key A key: any R value.
#' @param value For `hashmap_get_or_set()`, an expression evaluated only
#'   when `key` is absent.
#' @param f A function: of the value for `hashmap_update()`, of the key and
#'   the value for `hashmap_each()` and `hashmap_filter()` (which must
#'   return `TRUE` or `FALSE`).
#' @param default The value used (or returned) when `key` is absent.
#' @param other A map whose entries are stored into `m`.
#' @param overwrite `TRUE` or `FALSE`: if `FALSE`, entries already in `m`
#'   keep their values.
#' @param combine `NULL`, or a function of two values, `old` and `new`, that
#'   makes the value of a key found in both maps.
#' @return `hashmap_count()`, `hashmap_merge()` and `hashmap_each()` return
#'   `m` invisibly; `hashmap_get_or_set()` and `hashmap_pop()` a value;
#'   `hashmap_update()` the new value, invisibly; `hashmap_filter()` a new
#'   map.
#' @concept memoise
#' @concept memoize
#' @concept word count
#' @seealso [hashmap_memoise()] to memoise a function.
#' @name hashmap-verbs
#' @examples
#' words <- hashmap()
#' hashmap_count(words, c("the", "cat", "the", "hat"))
#' words[["the"]]
#'
#' fib_memo <- hashmap()
#' fib <- function(n) {
#'   if (n < 2) return(n)
#'   hashmap_get_or_set(fib_memo, n, fib(n - 1) + fib(n - 2))
#' }
#' fib(50)
#'
#' adjacency <- hashmap()
#' hashmap_update(adjacency, "a", function(v) c(v, "b"), default = character())
#' hashmap_update(adjacency, "a", function(v) c(v, "c"), default = character())
#' adjacency[["a"]]
#'
#' hashmap_pop(adjacency, "a")
#' hashmap_pop(adjacency, "a", default = "gone")
#'
#' m <- hashmap(c("x", "y"), 1:2)
#' hashmap_merge(m, hashmap(c("y", "z"), c(20L, 30L)))
#' hashmap_each(m, function(key, value) cat(key, "=", value, "\n"))
#'
#' # counts from two workers, added up
#' total <- hashmap_count(hashmap(), c("a", "b", "a"))
#' hashmap_merge(total, hashmap_count(hashmap(), c("b", "c")),
#'               combine = function(old, new) old + new)
#' total[c("a", "b", "c")]
#'
#' big <- hashmap_filter(total, function(key, value) value > 1)
#' hashmap_keys(big, sort = TRUE)
NULL

#' @rdname hashmap-verbs
#' @export
hashmap_count <- function(m, keys, by = 1L) {
  check_hashmap_arg(m)
  if (missing(keys)) stop_missing_argument("keys")
  n <- if (is.atomic(keys) || is.list(keys)) length(keys) else length(as_element_list(keys, "keys"))
  check_count_step_arg(by, n)
  if (n == 0L) return(invisible(m))
  if (is_shared_map(m)) return(shared_count(m, keys, by, n))
  groups <- key_groups(keys)
  distinct <- groups$distinct
  group <- groups$group
  if (.Call(C_hashmap_size, m) == 0) {
    # Every key is absent from an empty map: nothing stored to check.
    return(invisible(store_counts(m, distinct, count_totals(numeric(length(distinct)), group, by, n),
                                  by, rep_len(TRUE, length(distinct)))))
  }
  current <- .Call(C_hashmap_get_range, m, distinct)
  # A stored NULL reads as NULL, as an absent key does: presence tells them
  # apart, and only those are asked about (a stored value of length zero
  # is present, and no count).
  absent <- lengths(current) == 0L
  if (any(absent)) absent[absent] <- !.Call(C_hashmap_contains_range, m, distinct[absent])
  # Every stored count is checked before any changes: a key that holds
  # something else (NULL, NA, a vector, a classed number) stops the whole
  # call.
  types <- vapply(current, typeof, "")
  # Stored counts with attributes keep them; classed ones are no counts.
  attributed <- which(lengths(lapply(current, attributes)) > 0L)
  objects <- attributed[vapply(current[attributed], is.object, logical(1))]
  counts <- !absent & lengths(current) == 1L & types %in% c("integer", "double")
  counts[objects] <- FALSE
  counts[counts] <- !is.na(unlist(current[counts], use.names = FALSE))
  if (!all(absent | counts)) {
    wrong <- which(!(absent | counts))[[1L]]
    signal_error("argument", sprintf(
      "the value stored under %s is not a count (one number) but %s",
      describe_value(distinct[[wrong]]), describe_argument(current[[wrong]])
    ))
  }
  current[absent] <- list(0L)
  before <- unlist(current, use.names = FALSE)
  totals <- count_totals(as.double(before), group, by, n)
  invisible(store_counts(m, distinct, totals, by, absent | types == "integer", current[attributed], attributed))
}

# Stores each distinct key's total as counting it one element at a time
# would leave it: integer counts (`integers`: the key's count so far is
# one) stay integers while they fit in one, key by key, and a stored count
# keeps its names and other attributes, as `+` keeps those of its first
# operand (`carried`: the stored counts that have attributes, at the
# positions `at` among the keys).
store_counts <- function(m, distinct, totals, by, integers, carried = list(), at = integer()) {
  if (is.integer(by)) {
    integers <- integers & abs(totals) <= .Machine$integer.max
    stored <- if (all(integers)) as.list(as.integer(totals)) else {
      stored <- as.list(totals)
      stored[integers] <- as.list(as.integer(totals[integers]))
      stored
    }
  } else {
    stored <- as.list(totals)
  }
  for (j in seq_along(at)) attributes(stored[[at[[j]]]]) <- attributes(carried[[j]])
  .Call(C_hashmap_set_range, m, distinct, stored, TRUE)
  m
}

# The distinct keys among the elements of `keys` (as the bulk verbs split
# a collection: see as_bulk_keys()) and each element's group, its key's
# position among them, both in the order of first appearance.
key_groups <- function(keys) {
  if (inherits(keys, "corvelle_rows")) return(row_groups(keys))
  if (matches_as_keys(keys)) {
    distinct <- unique(keys)
    # With a string in the "bytes" encoding among them, match() compares
    # the others by their address, which tells one text in two encodings
    # apart. unique() never merges such a string with another, so looking
    # at the distinct ones finds it.
    if (!is.character(distinct) || !any(Encoding(distinct) == "bytes")) {
      # The distinct keys stay a vector, which the bulk routines take as
      # the keys as.list() would give.
      return(list(distinct = distinct, group = match(keys, distinct)))
    }
  }
  # Any other keys: each one's first position, found by a scratch map, so
  # they group exactly as the map tells keys apart.
  key_list <- as_element_list(keys, "keys")
  first <- .Call(C_hashmap_init)
  .Call(C_hashmap_set_range, first, key_list, as.list(seq_along(key_list)), FALSE)
  position <- unlist(.Call(C_hashmap_get_range, first, key_list), use.names = FALSE)
  firsts <- which(tabulate(position, length(key_list)) > 0L)
  list(distinct = key_list[firsts], group = match(position, firsts))
}

# Whether R's match() tells the elements of `keys` apart exactly as the
# map does, so that unique() and match() can group them at vector speed.
# The elements are then scalars with no attributes (a vector with none but
# names). For those, match() agrees with identical(): numbers compare as
# `==` does, so 0 and -0 meet, NA and NaN do not, and NaNs of any payload
# are one value; but it makes every complex number with an NA part one
# value (and with a string in the "bytes" encoding it compares others by
# their address: see key_groups()). Strings compare through UTF-8 as the
# map's keys do in a UTF-8 locale; in other locales the map's rule for
# strings is its own.
matches_as_keys <- function(keys) {
  if (!is.atomic(keys) || is.null(keys)) return(FALSE)
  a <- attributes(keys)
  if (!(is.null(a) || (length(a) == 1L && names(a) == "names"))) return(FALSE)
  switch(typeof(keys),
    logical = , integer = , double = , raw = TRUE,
    complex = !anyNA(keys),
    # match() can take native text that is not UTF-8 for another string
    # (through R's translation of it), where the map keeps it a key of its
    # own: such text, or text that only looks like it (latin1 bytes), is
    # counted by the map. Encoding() would tell them apart, at ten times
    # the cost.
    character = isTRUE(l10n_info()[["UTF-8"]]) && all(validUTF8(keys)),
    FALSE
  )
}

# Each distinct key's count: its stored count (`before`, 0 for an absent
# key) plus what its elements add, as separate calls would add them one
# element at a time in order. One whole-number step on whole counts whose
# sums stay below 2^53 (every one exact) is added as its multiple; other
# steps are summed in order from the stored count, since sums of fractions
# (a fractional count plus whole steps too), and of numbers beyond 2^53,
# depend on their order. A shared map's count script adds by the same rule.
count_totals <- function(before, group, by, n) {
  if (length(by) == 1L && by == trunc(by) && max(abs(before)) + abs(as.double(by)) * n < 2^53 &&
      all(before == trunc(before))) {
    return(before + tabulate(group, length(before)) * as.double(by))
  }
  # The groups first appear in order, with the stored counts: rowsum()
  # keeps that order, and adds each group's elements in order from 0.
  steps <- c(before, rep_len(as.double(by), n))
  as.vector(rowsum(steps, c(seq_along(before), group), reorder = FALSE))
}

check_count_step_arg <- function(by, n) {
  if (is.numeric(by) && !is.object(by) && (length(by) == 1L || length(by) == n) && !anyNA(by) &&
      all(is.finite(by))) {
    return(invisible())
  }
  signal_error("argument",
    sprintf("`by` must be one number, or one number per key (%s here), not %s",
            format(n, big.mark = ","), describe_argument(by)))
}

#' @rdname hashmap-verbs
#' @export
hashmap_get_or_set <- function(m, key, value) {
  check_hashmap_arg(m)
  if (missing(key)) stop_missing_argument("key")
  # A stored NULL and an absent key both read as NULL: only then is
  # presence asked.
  if (is_shared_map(m)) {
    if (missing(value)) stop_missing_argument("value")
    return(shared_get_or_set(m, key, value))
  }
  found <- .Call(C_hashmap_get, m, key)
  if (!is.null(found) || .Call(C_hashmap_contains, m, key)) return(found)
  if (missing(value)) stop_missing_argument("value")
  # `value` is evaluated here, before the map is called, so it may use the
  # map itself (a memoised recursion).
  .Call(C_hashmap_set, m, key, value, TRUE)
  value
}

#' @rdname hashmap-verbs
#' @export
hashmap_update <- function(m, key, f, default = NULL) {
  check_hashmap_arg(m)
  if (missing(key)) stop_missing_argument("key")
  if (missing(f)) stop_missing_argument("f")
  f <- as_function(f, "f")
  if (is_shared_map(m)) return(shared_update(m, key, f, default))
  value <- .Call(C_hashmap_get, m, key)
  if (is.null(value) && !.Call(C_hashmap_contains, m, key)) value <- default
  # Called as f(value), so an error in `f` reads as the documented call.
  updated <- f(value)
  .Call(C_hashmap_set, m, key, updated, TRUE)
  invisible(updated)
}

#' @rdname hashmap-verbs
#' @export
hashmap_pop <- function(m, key, default) {
  check_hashmap_arg(m)
  if (missing(key)) stop_missing_argument("key")
  if (is_shared_map(m)) {
    popped <- shared_pop(m, key)
    if (popped$found) return(popped$value)
    if (missing(default)) stop_missing_key(key)
    return(default)
  }
  value <- .Call(C_hashmap_get, m, key)
  if (is.null(value) && !.Call(C_hashmap_contains, m, key)) {
    if (missing(default)) stop_missing_key(key)
    return(default)
  }
  .Call(C_hashmap_remove, m, key)
  value
}

#' @rdname hashmap-verbs
#' @export
hashmap_merge <- function(m, other, overwrite = TRUE, combine = NULL) {
  check_hashmap_arg(m)
  if (missing(other)) stop_missing_argument("other")
  if (!is_hashmap(other)) {
    signal_error("argument", sprintf("`other` must be a hashmap, not %s", describe_type(other)))
  }
  if (!is.null(combine) && !missing(overwrite)) {
    signal_error("argument",
      "give `combine` or `overwrite`, not both: `combine` decides every shared key")
  }
  overwrite <- as_flag(overwrite, "overwrite")
  if (!is.null(combine)) combine <- as_function(combine, "combine")
  # A shared map's entries are pulled in one reply first: they then go in
  # as a local map's do, into a local map or, in batches, into a shared one.
  if (is_shared_map(other)) other <- as_hashmap(other)
  entries <- .Call(C_hashmap_tolist, other)
  values <- entries$values
  if (is.null(combine)) {
    # The keys go as other's handle: the native call reads them in the
    # order they were listed, with the codes other cached for them.
    .Call(C_hashmap_set_range, m, other, values, overwrite)
    return(invisible(m))
  }
  shared <- which(.Call(C_hashmap_contains_range, m, entries$keys))
  olds <- .Call(C_hashmap_get_range, m, entries$keys[shared])
  # Every combined value is made before the map changes, so an error in
  # `combine` leaves `m` as it was. It is called as combine(old, new), so
  # an error in it reads as the documented call. (It may change `other`:
  # the keys go as listed before it ran.)
  for (j in seq_along(shared)) {
    old <- olds[[j]]
    new <- values[[shared[j]]]
    values[shared[j]] <- list(combine(old, new))
  }
  .Call(C_hashmap_set_range, m, entries$keys, values, overwrite)
  invisible(m)
}

#' @rdname hashmap-verbs
#' @export
hashmap_filter <- function(m, f) {
  check_hashmap_arg(m)
  if (missing(f)) stop_missing_argument("f")
  f <- as_function(f, "f")
  entries <- .Call(C_hashmap_tolist, m)
  keys <- entries$keys
  values <- entries$values
  keep <- logical(length(keys))
  # `f` is called as f(key, value), so an error in it reads as the
  # documented call.
  for (i in seq_along(keys)) {
    key <- keys[[i]]
    value <- values[[i]]
    kept <- f(key, value)
    if (!(is.logical(kept) && length(kept) == 1L && !is.na(kept))) {
      signal_error("argument",
        sprintf("`f` must return TRUE or FALSE, but for the key %s it returned %s",
                describe_value(key), describe_argument(kept)))
    }
    keep[i] <- kept
  }
  kept <- .Call(C_hashmap_init)
  .Call(C_hashmap_set_range, kept, keys[keep], values[keep], TRUE)
  kept
}

#' @rdname hashmap-verbs
#' @export
hashmap_each <- function(m, f) {
  check_hashmap_arg(m)
  if (missing(f)) stop_missing_argument("f")
  f <- as_function(f, "f")
  entries <- .Call(C_hashmap_tolist, m)
  keys <- entries$keys
  values <- entries$values
  # Called as f(key, value), so an error in `f` reads as the documented call.
  for (i in seq_along(keys)) {
    key <- keys[[i]]
    value <- values[[i]]
    f(key, value)
  }
  invisible(m)
}
