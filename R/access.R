#' Read and write single entries
#'
#' Every verb whose argument is `key` takes one key, the whole object:
#' `hashmap_get(m, c("a", "b"))` looks up the single key `c("a", "b")`, and
#' so does `m[[c("a", "b")]]`. The verbs for many keys at once say so in
#' their names ([hashmap_mget()] and its siblings) or use `[` and `[<-`.
#'
#' `m[[key]]` returns the value stored under `key`, or `NULL` when the key is
#' absent; `m[[key]] <- value` stores a value, replacing any earlier one.
#' Storing `NULL` stores `NULL`, as it does in an environment; remove
#' entries with `hashmap_delete()`.
#'
#' `hashmap_get()` is `[[` with a default for a missing key. The default is
#' only evaluated when the key is absent; with `error_if_missing = TRUE` a
#' missing key is an error of class `corvelle_error_missing_key` (see
#' [corvelle-errors]). Giving both `default` and `error_if_missing = TRUE`
#' is an error, whether the key is there or not. A key that holds `NULL`
#' (or any other value) is present: it returns its value, never `default`.
#' `hashmap_set()` is `[[<-` as a function; with `overwrite = FALSE` it
#' keeps a value already stored. `hashmap_has()` tells whether a key is
#' present, and `hashmap_delete()` removes one.
#'
#' A map has no default of its own for absent keys: give one to each call,
#' `hashmap_get(m, key, default = 0)` (or `hashmap_mget(m, keys, default =
#' 0)` for many keys). A map-wide default would have to be looked up on
#' every miss and checked on every hit, which measured about 9% slower on
#' hits and 40% on misses for every `hashmap_get()`, including those of maps
#' without one.
#'
#' In a loop, prefer the functions to `[[` and `[[<-`: they skip R's S3
#' dispatch, which costs about a microsecond per call, and cost one call
#' into the native map each (`hashmap_get()` with a default, for an absent
#' key, two).
#'
#' @param x,m A map.
#' @param i,key A key: any R value.
#' @param value The value to store.
#' @param default Returned when `key` is absent; `NULL` when not given.
#' @param error_if_missing `TRUE` or `FALSE`: if `TRUE`, a missing key is
#'   an error instead; `FALSE` when not given.
#' @param overwrite `TRUE` or `FALSE`: if `FALSE`, an existing entry keeps
#'   its value; `TRUE` when not given.
#' @param ... Not allowed: a map takes one key in `[[`.
#' @param exact Not allowed: keys are matched exactly.
#' @return `[[` and `hashmap_get()` return a value; `hashmap_has()` `TRUE`
#'   or `FALSE`; `hashmap_delete()` returns, invisibly, whether the key was
#'   there. `[[<-` returns the map, and `hashmap_set()` returns it
#'   invisibly.
#' @seealso [hashmap-bulk] for many keys at once, [hashmap-verbs] for
#'   counting, memoising and updating.
#' @name hashmap-access
#' @examples
#' m <- hashmap()
#' m[["a"]] <- 1
#' m[[c("a", "b")]] <- "a vector key"
#' m[["a"]]
#' m[[c("a", "b")]]
#' m[["zzz"]]
#'
#' hashmap_set(m, "a", 100, overwrite = FALSE)
#' m[["a"]]
#' hashmap_get(m, "zzz", default = 0)
#' try(hashmap_get(m, "zzz", error_if_missing = TRUE))
#'
#' # composite keys are one key
#' memo <- hashmap()
#' hashmap_set(memo, list(5, 2), 10)
#' hashmap_has(memo, list(5, 2))
#' hashmap_delete(memo, list(5, 2))
#' length(memo)
NULL

#' @rdname hashmap-access
#' @export
`[[.corvelle_hashmap` <- function(x, i, ..., exact = TRUE) {
  if (...length() || !missing(exact) || missing(i)) stop_index("[[", missing(i))
  .Call(C_hashmap_get, x, i)
}

#' @rdname hashmap-access
#' @export
`[[<-.corvelle_hashmap` <- function(x, i, ..., value) {
  if (...length() || missing(i)) stop_index("[[<-", missing(i))
  .Call(C_hashmap_set, x, i, value, TRUE)
  x
}

stop_index <- function(what, no_key = FALSE) {
  signal_error("argument", if (no_key) {
    sprintf("`%s` on a hashmap needs a key: m[[key]]", what)
  } else {
    sprintf("`%s` on a hashmap takes one key: for a composite key use a list, `m[[list(a, b)]]`", what)
  })
}

#' @rdname hashmap-access
#' @export
hashmap_get <- function(m = required("m"), key = required("key"), default, error_if_missing) {
  # The native call refuses a set, and anything else that is not a map, so
  # this side asks nothing of `m`. A required argument left out runs its
  # default, the package's error; a given one costs nothing for it.
  # Most calls give the map and the key alone, and need nothing but the
  # native call: an absent key reads as NULL, which is then the answer.
  # nargs() tells them apart at less cost than missing(), and without a
  # local variable (a new binding in the call's frame). The optional formals
  # have no default values, which would cost a promise each.
  if (nargs() == 2L) return(.Call(C_hashmap_get, m, key))
  # The flag is checked on every call, found or not.
  if (!missing(error_if_missing)) {
    if (!(is.logical(error_if_missing) && length(error_if_missing) == 1L && !is.na(error_if_missing))) {
      as_flag(error_if_missing, "error_if_missing")
    }
    if (error_if_missing && !missing(default)) {
      signal_error("argument",
        "give `default` or `error_if_missing = TRUE`, not both: a missing key cannot return one and be an error")
    }
  }
  # A stored NULL and an absent key both read as NULL; only then is
  # presence asked, so a key that holds a value costs one lookup. No value
  # stands for absence, so no stored value can be taken for it.
  value <- .Call(C_hashmap_get, m, key)
  if (!is.null(value) || .Call(C_hashmap_contains, m, key)) return(value)
  if (!missing(error_if_missing) && error_if_missing) stop_missing_key(key)
  if (missing(default)) NULL else default
}

# Older code catches a missing key by the class corvelle_missing_key, which
# came before the package's classes of errors; it is kept.
stop_missing_key <- function(key) {
  signal_error("missing_key", paste0("key not found in the hashmap: ", describe_value(key)),
               key = key, class = "corvelle_missing_key")
}

#' @rdname hashmap-access
#' @export
hashmap_set <- function(m = required("m"), key = required("key"), value = required("value"), overwrite) {
  # Most calls give no `overwrite`; a given one must be TRUE or FALSE, as
  # the native routine reads NA or a string as TRUE. The test is written
  # out with builtins: a call of as_flag() would cost more than the store.
  if (missing(overwrite)) {
    .Call(C_hashmap_set, m, key, value, TRUE)
  } else if (is.logical(overwrite) && length(overwrite) == 1L && !is.na(overwrite)) {
    .Call(C_hashmap_set, m, key, value, overwrite)
  } else {
    as_flag(overwrite, "overwrite")
  }
  # The value of an assignment is invisible: `m` is returned invisibly
  # without the cost of calling invisible().
  m <- m
}

#' @rdname hashmap-access
#' @export
hashmap_has <- function(m = required("m"), key = required("key")) {
  .Call(C_hashmap_contains, m, key)
}

#' @rdname hashmap-access
#' @export
hashmap_delete <- function(m = required("m"), key = required("key")) {
  # The removal tells whether the key was there. The value of an
  # assignment is invisible, without the cost of calling invisible().
  removed <- .Call(C_hashmap_remove, m, key)
}

# Removes `key` from a map (for a set, list(set): see hashset_add()), and
# tells whether it was there.
remove_key <- function(m, key) .Call(C_hashmap_remove, m, key)

#' @export
`$.corvelle_hashmap` <- function(x, name) {
  signal_error("argument", paste0("`$` does not work on a hashmap: use m[[\"", name, "\"]]"))
}

#' @export
`$<-.corvelle_hashmap` <- function(x, name, value) {
  signal_error("argument",
    paste0("`$<-` does not work on a hashmap: use m[[\"", name, "\"]] <- value"))
}
