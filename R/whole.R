#' Whole-map verbs
#'
#' `hashmap_copy()` returns an independent copy: changing either map leaves
#' the other as it was. `hashmap_invert()` returns a new map from each value
#' to its key. When several keys share a value, `duplicates = "first"`
#' keeps the key listed first (see [hashmap_keys()]) and
#' `duplicates = "stack"` maps the value to a list of all its keys; a value
#' held by one key maps to that key itself. `hashmap_clear()` removes every
#' entry, and `hashmap_refill()` replaces the whole content with new keys and
#' values in one step.
#'
#' Maps have reference semantics: a function that changes a map it was
#' given changes it for the caller too. Copy the map first to avoid that.
#'
#' @param m A map.
#' @param duplicates `"first"` or `"stack"`: what a value shared by several
#'   keys maps to.
#' @param keys,values As in [hashmap()].
#' @return `hashmap_copy()` and `hashmap_invert()` return new maps;
#'   `hashmap_clear()` and `hashmap_refill()` return `m` invisibly.
#' @name hashmap-whole
#' @examples
#' m <- hashmap(c("a", "b", "c"), c(1, 2, 1))
#' m2 <- hashmap_copy(m)
#' m2[["d"]] <- 4
#' c(length(m), length(m2))
#'
#' inv <- hashmap_invert(m, duplicates = "stack")
#' inv[[1]]
#' inv[[2]]
#'
#' add_one <- function(map) map[["new"]] <- 1
#' add_one(m)
#' m[["new"]]
#'
#' hashmap_refill(m, c("x", "y"), 1:2)
#' hashmap_keys(m)
#' hashmap_clear(m)
#' length(m)
NULL

#' @rdname hashmap-whole
#' @export
hashmap_copy <- function(m) {
  check_hashmap_arg(m)
  .Call(C_hashmap_clone, m)
}

#' @rdname hashmap-whole
#' @export
hashmap_invert <- function(m, duplicates = c("first", "stack")) {
  check_hashmap_arg(m)
  if (missing(duplicates)) duplicates <- "first"
  if (!(is.character(duplicates) && length(duplicates) == 1L && duplicates %in% c("first", "stack"))) {
    signal_error("argument", "`duplicates` must be \"first\" or \"stack\"")
  }
  .Call(C_hashmap_invert, m, duplicates)
}

#' @rdname hashmap-whole
#' @export
hashmap_clear <- function(m) {
  check_hashmap_arg(m)
  .Call(C_hashmap_clear, m)
  invisible(m)
}

#' @rdname hashmap-whole
#' @export
hashmap_refill <- function(m, keys, values) {
  # Checked and converted before the map is touched; the native refill
  # hashes every key before it empties the map, so a key that cannot be
  # hashed leaves the map as it was.
  check_hashmap_arg(m)
  if (missing(keys)) stop_missing_argument("keys")
  if (missing(values)) stop_missing_argument("values")
  check_usable_map(m)
  keys <- as_element_list(keys, "keys")
  values <- as_value_list(values, length(keys))
  .Call(C_hashmap_fromlist, m, last_wins(keys, values))
  invisible(m)
}

# Keys and values as the native fill takes them, so that of repeated keys
# the last one's value is stored: the fill keeps the first of repeated
# keys, so the pairs go in reversed.
last_wins <- function(keys, values) {
  list(rev(keys), rev(values))
}
