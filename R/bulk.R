#' Read and write many entries at once
#'
#' The bulk verbs take a collection of keys, one key per element: a list
#' gives one key per element, and so does an atomic vector (`c("a", "b")` is
#' the two keys `"a"` and `"b"`). They make one call into the native map for
#' the whole collection, which costs far less per key than a loop.
#' `m[keys]` is `hashmap_mget(m, keys)` and `m[keys] <- values` is
#' `hashmap_mset(m, keys, values)`; `m[]` returns all the values, as
#' [hashmap_values()] does. To look up a single list or vector key with `[`,
#' wrap it: `m[list(c("a", "b"))]`.
#'
#' A data frame is a list, so it gives one key per column, as any list does.
#' For one key per row, wrap it: `hashmap_mset(m, rows(df), values)`,
#' `hashmap_mhas(m, rows(df))` (see [rows()]). Row `i`'s key is then
#' `row_key(df, i)`, the unnamed list of its values; `df[i, ]` is a data
#' frame, a key of its own that is not row `i`'s.
#'
#' Every key is hashed before the map changes: a bulk change that fails (a
#' key that cannot be hashed, an interrupt) leaves the map as it was.
#'
#' @param x,m A map.
#' @param i,keys A list or atomic vector of keys, one per element, or
#'   `rows(df)` for one key per row of a data frame.
#' @param values,value A list or atomic vector of values, one per key, or a
#'   single value for every key. Repeated keys end with the last value.
#' @param default The value given for keys that are absent.
#' @param as_vector `TRUE` or `FALSE`: whether `hashmap_mget()` returns one
#'   atomic vector in place of the list, under the rule of the listings (see
#'   [hashmap_values()]): each element is the value of its key, and values
#'   that are not single values of one type and class are an error. An
#'   absent key then needs a `default`, or is an error; `default = NA` is
#'   the missing value of the other values' type and class (a double `NA`
#'   among doubles, an `NA` Date among Dates).
#' @param ... Unused.
#' @return `hashmap_mget()` and `[` return a list with one value per key
#'   (`default` for absent keys), named by the keys when they are a
#'   character vector. `hashmap_mhas()` returns a logical vector with one
#'   element per key. `hashmap_mset()` returns the map invisibly, and `[<-`
#'   returns it. `hashmap_mdelete()` returns, invisibly, a logical vector
#'   with one element per key: whether the key was in the map before the
#'   call.
#' @name hashmap-bulk
#' @examples
#' m <- hashmap()
#' m[c("x", "y")] <- list(10, 20)
#' m[c("x", "y", "zzz")]
#' hashmap_mget(m, c("x", "zzz"), default = 0)
#' hashmap_mget(m, c("x", "y", "zzz"), default = NA, as_vector = TRUE)
#' hashmap_mhas(m, c("x", "zzz"))
#' hashmap_mdelete(m, c("x", "y"))
#' length(m)
NULL

#' @rdname hashmap-bulk
#' @export
`[.corvelle_hashmap` <- function(x, i, ...) {
  if (...length()) stop_bulk_index("[")
  if (missing(i)) {
    return(hashmap_values(x))
  }
  hashmap_mget(x, i)
}

#' @rdname hashmap-bulk
#' @export
`[<-.corvelle_hashmap` <- function(x, i, ..., value) {
  if (...length()) stop_bulk_index("[<-")
  if (missing(i)) {
    signal_error("argument", "`[<-` on a hashmap needs keys: m[keys] <- values")
  }
  bulk_set(x, i, value)
  x
}

stop_bulk_index <- function(what) {
  signal_error("argument", sprintf(
    "`%s` on a hashmap takes one collection of keys: for composite keys use a list of them, `m[list(list(a, b))]`",
    what
  ))
}

#' @rdname hashmap-bulk
#' @export
hashmap_mget <- function(m, keys, default = NULL, as_vector = FALSE) {
  check_hashmap_arg(m)
  if (missing(keys)) stop_missing_argument("keys")
  if (!identical(as_vector, FALSE)) as_vector <- as_flag(as_vector, "as_vector")
  key_list <- as_bulk_keys(keys, "keys")
  result <- .Call(C_hashmap_get_range, m, key_list)
  absent <- integer()
  if (!is.null(default) || as_vector) {
    # Absent keys and stored NULLs both read as NULL: ask only about those.
    empty <- which(vapply(result, is.null, logical(1)))
    if (length(empty)) {
      absent <- empty[!.Call(C_hashmap_contains_range, m, key_list[empty])]
      if (length(absent) && is.null(default)) stop_absent_in_vector(key_list, absent[[1L]])
      result[absent] <- list(default)
    }
  }
  if (as_vector) result <- values_vector(result, absent, default, key_list)
  if (is.character(keys)) names(result) <- keys
  result
}

# The values as one vector, by the listings' rule. A logical NA for the
# absent keys is the missing value of the others' type and class, as in
# c(1.5, NA): so default = NA fills doubles, strings, Dates and factors.
values_vector <- function(values, absent, default, key_list) {
  if (!length(absent) || !identical(default, NA)) return(as_listing_vector(values, "value"))
  present <- seq_along(values)[-absent]
  if (!length(present)) return(rep(NA, length(values)))
  flat <- as_listing_vector(values[present], "value")
  # Indexing a raw vector past its end gives 00, a value a key may hold.
  if (is.raw(flat)) {
    signal_error("argument", sprintf(paste0(
      "the key %s is absent, and raw values have no NA to stand for it: give a raw `default` ",
      "(default = as.raw(0)), or list the values with as_vector = FALSE"),
      describe_value(key_at(key_list, absent[[1L]]))))
  }
  flat[match(seq_along(values), present)]
}

# One vector of values has no element for an absent key: it needs a
# default that stands for it.
stop_absent_in_vector <- function(key_list, i) {
  signal_error("argument", sprintf(paste0(
    "the key %s is absent, and a vector needs one value per key: give a `default` for absent keys ",
    "(default = NA), or list the values with as_vector = FALSE"), describe_value(key_at(key_list, i))))
}

# Key i of the keys a bulk call read, as the one key it is.
key_at <- function(key_list, i) if (is.list(key_list)) key_list[[i]] else as.list(key_list[i])[[1L]]

#' @rdname hashmap-bulk
#' @export
hashmap_mset <- function(m, keys, values) {
  check_hashmap_arg(m)
  if (missing(keys)) stop_missing_argument("keys")
  if (missing(values)) stop_missing_argument("values")
  bulk_set(m, keys, values)
  invisible(m)
}

#' @rdname hashmap-bulk
#' @export
hashmap_mhas <- function(m, keys) {
  check_hashmap_arg(m)
  if (missing(keys)) stop_missing_argument("keys")
  .Call(C_hashmap_contains_range, m, as_bulk_keys(keys, "keys"))
}

#' @rdname hashmap-bulk
#' @export
hashmap_mdelete <- function(m, keys) {
  check_hashmap_arg(m)
  if (missing(keys)) stop_missing_argument("keys")
  key_list <- as_bulk_keys(keys, "keys")
  # Asked before the removal, which cannot fail once the keys are hashed;
  # a key given twice was present both times.
  present <- .Call(C_hashmap_contains_range, m, key_list)
  .Call(C_hashmap_remove_range, m, key_list)
  invisible(present)
}

# Stores `values` under `keys`, both read one per element; the sets' bulk
# adds come here too.
bulk_set <- function(m, keys, values) {
  keys <- as_bulk_keys(keys, "keys")
  .Call(C_hashmap_set_range, m, keys, as_value_list(values, length(keys)), TRUE)
}

# Keys for the native bulk calls: a plain atomic vector (no attributes but
# names) goes as it is, since the native side takes each element as the key
# as.list() would make of it (making it only to store it); any other
# collection as a list.
as_bulk_keys <- function(x, arg) {
  # The rows of a data frame (rows()): read by the native side row by row.
  if (inherits(x, "corvelle_rows")) return(x)
  if (is.atomic(x) && !is.null(x)) {
    a <- attributes(x)
    if (is.null(a) || (length(a) == 1L && names(a) == "names")) return(x)
  }
  as_element_list(x, arg)
}
