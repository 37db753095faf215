#' Create a hashmap
#'
#' `hashmap()` creates a map, empty or filled from a collection of keys and
#' a collection of values. `as_hashmap()` converts a named list, a named
#' atomic vector (its elements as `as.list()` gives them, so
#' `as_hashmap(c(a = 1, b = 2))` maps `"a"` to `1`) or an environment
#' (names become string keys), or the result of [hashmap_entries()] on a
#' map. `is_hashmap()` tests for a map.
#'
#' Keys and values may be any R values. `keys` and `values` are read one
#' element per entry: a list gives one key per element, and so does an
#' atomic vector (`c("a", "b")` is the two keys `"a"` and `"b"`). A single
#' value is recycled for every key. When a key repeats, the last value wins,
#' as with repeated assignment.
#'
#' @param keys A list or an atomic vector of keys, one per element.
#' @param values A list or an atomic vector of values, one per key, or a
#'   single value used for every key.
#' @return `hashmap()` and `as_hashmap()` return a map, an object of class
#'   `corvelle_hashmap`. `is_hashmap()` returns `TRUE` or `FALSE`.
#' @seealso [hashmap-access] for reading and writing entries,
#'   [hashmap_keys()] for listing them, [hashset()] for sets.
#' @concept dictionary
#' @concept hash table
#' @concept hash map
#' @export
#' @examples
#' m <- hashmap()
#' m[["apple"]] <- 3
#' m[["apple"]]
#'
#' m <- hashmap(c("a", "b", "c"), 1:3)
#' m[["b"]]
#'
#' # any R value can be a key
#' m <- hashmap(list(1:3, mtcars[1:2, 1:3], sum), list("ints", "df", "fn"))
#' m[[data.frame(mpg = c(21, 21), cyl = c(6, 6), disp = c(160, 160),
#'               row.names = c("Mazda RX4", "Mazda RX4 Wag"))]]
#' m[[sum]]
hashmap <- function(keys = NULL, values = NULL) {
  m <- .Call(C_hashmap_init)
  if (missing(keys) && !missing(values)) {
    signal_error("argument", "`keys` is missing: give one key per value")
  }
  if (!missing(keys)) {
    if (missing(values)) {
      signal_error("argument", "`values` is missing: give one value per key")
    }
    keys <- as_bulk_keys(keys, "keys")
    .Call(C_hashmap_set_range, m, keys, as_value_list(values, length(keys)), TRUE)
  }
  m
}

#' @rdname hashmap
#' @param x For `as_hashmap()`, a named list or atomic vector, an environment, a map, or a
#'   list with elements `keys` and `values` as returned by [hashmap_entries()] on a
#'   map. For `is_hashmap()`, any object.
#' @param ... Unused.
#' @export
#' @examples
#'
#' m <- as_hashmap(list(x = 1, y = "two"))
#' m[["y"]]
#' is_hashmap(m)
#'
#' # maps survive saveRDS() and readRDS()
#' path <- tempfile(fileext = ".rds")
#' saveRDS(m, path)
#' m2 <- readRDS(path)
#' m2[["x"]]
as_hashmap <- function(x, ...) {
  UseMethod("as_hashmap")
}

#' @export
as_hashmap.corvelle_hashmap <- function(x, ...) {
  x
}

#' @export
as_hashmap.list <- function(x, ...) {
  if (is_listing(x)) {
    return(hashmap(x$keys, x$values))
  }
  named_elements_map(x, names(x), "list")
}

# A map from each name in `nms` to its element. `elements` is a list (a
# vector given to as_hashmap() goes as as.list() makes it: a factor's
# elements keep their levels, a Date's its class, though as.list() of a
# factor leaves the list itself unnamed); `what` says what was given.
named_elements_map <- function(elements, nms, what) {
  if (length(elements) > 0L && (is.null(nms) || anyNA(nms) || any(nms == ""))) {
    signal_error("argument",
      sprintf("every element of a %s given to as_hashmap() must be named; use hashmap(keys, values) for other keys",
              what))
  }
  hashmap(as.list(nms), unname(elements))
}

#' @export
as_hashmap.environment <- function(x, ...) {
  as_hashmap.list(as.list.environment(x, all.names = TRUE, sorted = TRUE))
}

#' @export
as_hashmap.default <- function(x, ...) {
  if (is.atomic(x) && !is.null(x)) {
    if (length(x) > 0L && is.null(names(x))) {
      signal_error("argument", sprintf(paste0(
        "cannot convert %s without names to a hashmap: every element of a vector given to as_hashmap() ",
        "must be named (its name is the key); use hashmap(keys, values) for other keys"
      ), describe_type(x)))
    }
    return(named_elements_map(as.list(x), names(x), "vector"))
  }
  signal_error("argument", sprintf("cannot convert %s to a hashmap", describe_type(x)))
}

# The shape hashmap_entries() gives a map: list(keys = <list>, values = <list>).
is_listing <- function(x) {
  identical(names(x), c("keys", "values")) && is.list(x$keys) && is.list(x$values) &&
    length(x$keys) == length(x$values)
}

#' @rdname hashmap
#' @export
is_hashmap <- function(x) {
  if (missing(x)) stop_missing_argument("x")
  inherits(x, "corvelle_hashmap")
}
