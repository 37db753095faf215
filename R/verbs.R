#' Everyday verbs: count, memoise, update, pop, merge, walk
#'
#' * `hashmap_count()` adds to a count per key for every element of `keys`,
#'   repeats included, at bulk speed: `hashmap_count(words, tokens)` counts
#'   words. Absent keys start at zero.
#' * `hashmap_get_or_set()` returns the value stored under `key`; when the
#'   key is absent, it evaluates `value` (only then), stores it and returns
#'   it. This is memoising: `hashmap_get_or_set(memo, list(n, k), slow(n, k))`.
#' * `hashmap_update()` replaces the value under `key` by `f(value)`, with
#'   `f(default)` for an absent key, and returns the new value invisibly.
#' * `hashmap_pop()` removes `key` and returns its value, or `default` when
#'   the key is absent (an error of class `corvelle_missing_key` when no
#'   default is given).
#' * `hashmap_merge()` stores every entry of `other` into `m`; with
#'   `overwrite = FALSE`, keys already in `m` keep their values.
#' * `hashmap_each()` calls `f(key, value)` for every entry, in the map's
#'   order (see [hashmap_keys()]), and returns `m` invisibly. `f` may read
#'   the map; the entries it walks are those present when the walk began.
#'
#' @param m A map.
#' @param keys A list or atomic vector of keys, one per element.
#' @param by What each occurrence adds (a number).
#' @param key A key: any R value.
#' @param value For `hashmap_get_or_set()`, an expression evaluated only
#'   when `key` is absent.
#' @param f A function: of the value for `hashmap_update()`, of the key and
#'   the value for `hashmap_each()`.
#' @param default The value used (or returned) when `key` is absent.
#' @param other A map whose entries are stored into `m`.
#' @param overwrite If `FALSE`, entries already in `m` keep their values.
#' @return `hashmap_count()`, `hashmap_merge()` and `hashmap_each()` return
#'   `m` invisibly; `hashmap_get_or_set()` and `hashmap_pop()` a value;
#'   `hashmap_update()` the new value, invisibly.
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
NULL

#' @rdname hashmap-verbs
#' @export
hashmap_count <- function(m, keys, by = 1L) {
  if (is.atomic(keys)) {
    # The elements of one vector share its attributes, so R's own matching
    # of the values meets them as identical() does, and fast.
    distinct <- unique(keys)
    counts <- tabulate(match(keys, distinct), length(distinct))
    distinct <- as_element_list(distinct, "keys")
  } else {
    # Any other keys: each one's first position, found by a scratch map.
    key_list <- as_element_list(keys, "keys")
    first <- .Call(C_hashmap_init)
    .Call(C_hashmap_set_range, first, key_list, as.list(seq_along(key_list)), FALSE)
    counts <- tabulate(unlist(.Call(C_hashmap_get_range, first, key_list)), length(key_list))
    distinct <- key_list[counts > 0]
    counts <- counts[counts > 0]
  }
  current <- .Call(C_hashmap_get_range, m, distinct)
  current[vapply(current, is.null, logical(1))] <- list(0L)
  totals <- unlist(current, use.names = FALSE) + counts * by
  .Call(C_hashmap_set_range, m, distinct, as.list(totals), TRUE)
  invisible(m)
}

#' @rdname hashmap-verbs
#' @export
hashmap_get_or_set <- function(m, key, value) {
  found <- .Call(C_hashmap_get, m, key)
  if (!is.null(found) || .Call(C_hashmap_contains, m, key)) {
    return(found)
  }
  # `value` is evaluated here, before the map is called, so it may use the
  # map itself (a memoised recursion).
  .Call(C_hashmap_set, m, key, value, TRUE)
  value
}

#' @rdname hashmap-verbs
#' @export
hashmap_update <- function(m, key, f, default = NULL) {
  current <- .Call(C_hashmap_get, m, key)
  if (is.null(current) && !.Call(C_hashmap_contains, m, key)) current <- default
  updated <- f(current)
  .Call(C_hashmap_set, m, key, updated, TRUE)
  invisible(updated)
}

#' @rdname hashmap-verbs
#' @export
hashmap_pop <- function(m, key, default) {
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
hashmap_merge <- function(m, other, overwrite = TRUE) {
  if (!is_hashmap(other)) {
    stop(sprintf("`other` must be a hashmap, not %s", describe_type(other)), call. = FALSE)
  }
  entries <- .Call(C_hashmap_tolist, other)
  .Call(C_hashmap_set_range, m, entries$keys, entries$values, isTRUE(overwrite))
  invisible(m)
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
