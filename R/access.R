#' Read and write entries
#'
#' `m[[key]]` returns the value stored under `key`, or `NULL` when the key is
#' absent; `m[[key]] <- value` stores a value, replacing any earlier one.
#' Storing `NULL` stores `NULL`, as it does in an environment; remove
#' entries with [hashmap_delete()].
#'
#' `[[` takes the whole object as one key, while `[` and `[<-` read their
#' argument as a collection of keys, one per element: `m[c("a", "b")]` looks
#' up the two keys `"a"` and `"b"`, and `m[[c("a", "b")]]` the single key
#' `c("a", "b")`. To look up a single list or vector key with `[`, wrap it:
#' `m[list(c("a", "b"))]`. `m[]` returns all the values, as
#' [hashmap_values()] does.
#'
#' `hashmap_get()` is `[[` with a default for a missing key. The default is
#' only evaluated when the key is absent; with `error_if_missing = TRUE` a
#' missing key is an error of class `corvelle_missing_key`.
#' `hashmap_set()` is `[[<-` as a function, which is quicker to call in a
#' loop; with `overwrite = FALSE` it keeps a value already stored.
#'
#' @param x,m A map.
#' @param i,key A key: any R value.
#' @param keys A list or atomic vector of keys, one per element.
#' @param value For `[[<-`, the value to store. For `[<-`, a list or
#'   atomic vector of values, one per key, or a single value for all keys.
#' @param default Returned when `key` is absent.
#' @param error_if_missing If `TRUE`, a missing key is an error instead.
#' @param overwrite If `FALSE`, an existing entry keeps its value.
#' @param ... Unused.
#' @return `[[` and `hashmap_get()` return a value. `[` returns a list with
#'   one value per key (`NULL` for absent keys), named by the keys when they
#'   are a character vector. `hashmap_has()` returns a logical vector with
#'   one element per key. The replacement forms return the map, and
#'   `hashmap_set()` and `hashmap_delete()` return it invisibly.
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
#' m[c("x", "y")] <- list(10, 20)
#' m[c("x", "y", "zzz")]
#' hashmap_has(m, c("x", "zzz"))
#' hashmap_delete(m, c("x", "y"))
#' length(m)
NULL

#' @rdname hashmap-access
#' @export
`[[.corvelle_hashmap` <- function(x, i, ...) {
  .Call(C_hashmap_get, x, i)
}

#' @rdname hashmap-access
#' @export
`[[<-.corvelle_hashmap` <- function(x, i, ..., value) {
  .Call(C_hashmap_set, x, i, value, TRUE)
  x
}

#' @rdname hashmap-access
#' @export
`[.corvelle_hashmap` <- function(x, i, ...) {
  if (missing(i)) {
    return(hashmap_values(x))
  }
  keys <- as_element_list(i, "keys")
  result <- .Call(C_hashmap_get_range, x, keys)
  if (is.character(i)) names(result) <- i
  result
}

#' @rdname hashmap-access
#' @export
`[<-.corvelle_hashmap` <- function(x, i, ..., value) {
  keys <- as_element_list(i, "keys")
  .Call(C_hashmap_set_range, x, keys, as_value_list(value, length(keys)), TRUE)
  x
}

#' @rdname hashmap-access
#' @export
hashmap_get <- function(m, key, default = NULL, error_if_missing = FALSE) {
  value <- .Call(C_hashmap_get, m, key)
  # A stored NULL and an absent key both read as NULL; only then ask again.
  if (is.null(value) && !.Call(C_hashmap_contains, m, key)) {
    if (isTRUE(error_if_missing)) {
      stop(structure(
        class = c("corvelle_missing_key", "error", "condition"),
        list(message = paste0("key not found in the hashmap: ", describe_value(key)), call = NULL,
             key = key)
      ))
    }
    return(default)
  }
  value
}

#' @rdname hashmap-access
#' @export
hashmap_set <- function(m, key, value, overwrite = TRUE) {
  .Call(C_hashmap_set, m, key, value, isTRUE(overwrite))
  invisible(m)
}

#' @rdname hashmap-access
#' @export
hashmap_has <- function(m, keys) {
  .Call(C_hashmap_contains_range, m, as_element_list(keys, "keys"))
}

#' @rdname hashmap-access
#' @export
hashmap_delete <- function(m, keys) {
  .Call(C_hashmap_remove_range, m, as_element_list(keys, "keys"))
  invisible(m)
}

#' @export
`$.corvelle_hashmap` <- function(x, name) {
  stop("`$` does not work on a hashmap: use m[[\"", name, "\"]]", call. = FALSE)
}

#' @export
`$<-.corvelle_hashmap` <- function(x, name, value) {
  stop("`$<-` does not work on a hashmap: use m[[\"", name, "\"]] <- value", call. = FALSE)
}
