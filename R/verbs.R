#' Everyday verbs: count, memoise, update, pop, merge, filter, walk
#'
#' * `hashmap_count()` adds to a count per key for every element of `keys`,
#'   repeats included, at bulk speed: `hashmap_count(words, tokens)` counts
#'   words. Absent keys start at zero. `by` is what each element adds: one
#'   number for all, or one number per element (a weight). A key whose
#'   stored value is not a single number is an error that names the key,
#'   and the map is left as it was. Integer counts stay integers while they
#'   fit in one.
#' * `hashmap_get_or_set()` returns the value stored under `key`; when the
#'   key is absent, it evaluates `value` (only then), stores it and returns
#'   it. This is memoising: `hashmap_get_or_set(memo, list(n, k), slow(n, k))`.
#' * `hashmap_update()` replaces the value under `key` by `f(value)`, with
#'   `f(default)` for an absent key, and returns the new value invisibly.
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
#' Every level of a recursion memoised with `hashmap_get_or_set()` holds
#' three of R's evaluator frames on the C stack (the function, the verb and
#' its lazy `value`; with `hashmap_update()`, the function, the verb and
#' `f`), where a function that looks up and stores the value itself holds
#' one: under R's usual 8 MB stack the first reaches about 220 levels, the
#' second about 640, as with an environment. The verbs reach as deep as an R
#' function of the same shape on an environment; for deeper recursion, look
#' up and store in the function itself:
#' ```
#' fib <- function(n) {
#'   if (n < 2) return(n)
#'   v <- hashmap_get(memo, n)
#'   if (is.null(v)) {
#'     v <- fib(n - 1) + fib(n - 2)
#'     hashmap_set(memo, n, v)
#'   }
#'   v
#' }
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
  n <- if (is.atomic(keys) || is.list(keys)) length(keys) else length(as_element_list(keys, "keys"))
  check_count_step(by, n)
  if (n == 0L) return(invisible(m))
  # Each element's group: the position of its key among the distinct keys.
  if (is.atomic(keys)) {
    # The elements of one vector share its attributes, so R's own matching
    # of the values meets them as identical() does, and fast.
    distinct <- unique(keys)
    group <- match(keys, distinct)
    distinct <- as_element_list(distinct, "keys")
  } else {
    # Any other keys: each one's first position, found by a scratch map.
    key_list <- as_element_list(keys, "keys")
    first <- .Call(C_hashmap_init)
    .Call(C_hashmap_set_range, first, key_list, as.list(seq_along(key_list)), FALSE)
    position <- unlist(.Call(C_hashmap_get_range, first, key_list), use.names = FALSE)
    firsts <- which(tabulate(position, n) > 0L)
    distinct <- key_list[firsts]
    group <- match(position, firsts)
  }
  # Sums in double precision: integer ones could overflow on the way.
  added <- if (length(by) == 1L) {
    tabulate(group, length(distinct)) * as.double(by)
  } else {
    as.vector(rowsum(as.double(by), group, reorder = TRUE))
  }
  current <- .Call(C_hashmap_get_range, m, distinct)
  # Every stored count is checked before any changes: a key that holds
  # something else stops the whole call.
  absent <- vapply(current, is.null, logical(1))
  counts <- !absent & lengths(current) == 1L & vapply(current, typeof, "") %in% c("integer", "double") &
    !vapply(current, is.object, logical(1))
  if (!all(absent | counts)) {
    wrong <- which(!(absent | counts))[[1L]]
    signal_error("argument", sprintf(
      "the value stored under %s is not a count (one number) but %s",
      describe_value(distinct[[wrong]]), describe_argument(current[[wrong]])
    ))
  }
  current[absent] <- list(0L)
  before <- unlist(current, use.names = FALSE)
  totals <- before + added
  # Integer counts stay integers while they fit in one.
  if (is.integer(before) && is.integer(by) && all(abs(totals) <= .Machine$integer.max)) {
    totals <- as.integer(totals)
  }
  .Call(C_hashmap_set_range, m, distinct, as.list(totals), TRUE)
  invisible(m)
}

check_count_step <- function(by, n) {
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
  found <- lookup(m, key)
  if (!identical(found, absent)) return(found)
  # `value` is evaluated here, before the map is called, so it may use the
  # map itself (a memoised recursion).
  .Call(C_hashmap_set, m, key, value, TRUE)
  value
}

#' @rdname hashmap-verbs
#' @export
hashmap_update <- function(m, key, f, default = NULL) {
  current <- lookup(m, key)
  if (identical(current, absent)) current <- default
  updated <- f(current)
  .Call(C_hashmap_set, m, key, updated, TRUE)
  invisible(updated)
}

#' @rdname hashmap-verbs
#' @export
hashmap_pop <- function(m, key, default) {
  value <- lookup(m, key)
  if (identical(value, absent)) {
    if (missing(default)) stop_missing_key(key)
    return(default)
  }
  .Call(C_hashmap_remove, m, key)
  value
}

#' @rdname hashmap-verbs
#' @export
hashmap_merge <- function(m, other, overwrite = TRUE, combine = NULL) {
  if (!is_hashmap(other)) {
    signal_error("argument", sprintf("`other` must be a hashmap, not %s", describe_type(other)))
  }
  if (!is.null(combine) && !missing(overwrite)) {
    signal_error("argument",
      "give `combine` or `overwrite`, not both: `combine` decides every shared key")
  }
  overwrite <- as_flag(overwrite, "overwrite")
  entries <- .Call(C_hashmap_tolist, other)
  values <- entries$values
  if (!is.null(combine)) {
    combine <- match.fun(combine)
    shared <- which(.Call(C_hashmap_contains_range, m, entries$keys))
    old <- .Call(C_hashmap_get_range, m, entries$keys[shared])
    # Every combined value is made before the map changes, so an error in
    # `combine` leaves `m` as it was.
    for (j in seq_along(shared)) {
      values[shared[j]] <- list(combine(old[[j]], values[[shared[j]]]))
    }
  }
  .Call(C_hashmap_set_range, m, entries$keys, values, overwrite)
  invisible(m)
}

#' @rdname hashmap-verbs
#' @export
hashmap_filter <- function(m, f) {
  f <- match.fun(f)
  entries <- .Call(C_hashmap_tolist, m)
  keys <- entries$keys
  values <- entries$values
  keep <- logical(length(keys))
  for (i in seq_along(keys)) {
    kept <- f(keys[[i]], values[[i]])
    if (!(is.logical(kept) && length(kept) == 1L && !is.na(kept))) {
      signal_error("argument",
        sprintf("`f` must return TRUE or FALSE, but for the key %s it returned %s",
                describe_value(keys[[i]]), describe_argument(kept)))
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
  f <- match.fun(f)
  entries <- .Call(C_hashmap_tolist, m)
  keys <- entries$keys
  values <- entries$values
  for (i in seq_along(keys)) f(keys[[i]], values[[i]])
  invisible(m)
}
