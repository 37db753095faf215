#' Sets of any R values
#'
#' A hashset holds distinct R values (its elements), with the same notion
#' of the same value as a map's keys: two values are one element exactly
#' when [identical()] calls them identical (see [hashmap()]). It is a map
#' without values, on the same native table, and is a reference object like
#' a map: [hashset_copy()] makes an independent copy.
#'
#' As with the map verbs, a verb named for one element takes the whole
#' object as one element (`hashset_add(s, c("a", "b"))` adds the single
#' vector `c("a", "b")`), and a verb whose name starts with `m` reads its
#' argument one element per element of a list or an atomic vector
#' (`hashset_madd(s, c("a", "b"))` adds `"a"` and `"b"`). A data frame is a
#' list of its columns (`hashset(df)` has one element per column); for one
#' element per row, use `hashset(rows(df))` (see [rows()]), whose elements
#' are `row_key(df, i)`, not the data frames `df[i, ]`. Membership of
#' many values at once, `hashset_mhas()`, is one call into the native map,
#' as fast as [hashmap_mhas()].
#'
#' * `hashset()` creates a set, empty or from a collection of elements;
#'   `is_hashset()` tests for one.
#' * `hashset_add()`, `hashset_has()` and `hashset_remove()` add, test and
#'   remove one element; `hashset_madd()`, `hashset_mhas()` and
#'   `hashset_mremove()` many.
#' * `hashset_elements()` and `as.list()` list the elements, in the set's
#'   internal order or, with `sort = TRUE`, sorted as [hashmap_keys()] sorts
#'   keys; with `as_vector = TRUE`, `hashset_elements()` returns them as one
#'   atomic vector, as [hashmap_keys()] does keys. `length()` counts them.
#' * `hashset_union()`, `hashset_intersect()` and `hashset_diff()` return new
#'   sets: the elements of either, of both, and of `x` but not `y`. `y` may
#'   be a set, or a list or atomic vector of elements. With two sets, the
#'   elements of one are looked up in the other by the hash codes its table
#'   holds for them, without hashing them again. `hashset_symdiff()` returns
#'   the elements of exactly one of them. A result lists in its own internal
#'   order, as every set does. It holds the element objects of `x`, and, in a
#'   union or a symmetric difference, `y`'s for those only `y` has.
#' * `hashset_is_subset()` tells whether every element of `x` is in `y`,
#'   and `hashset_equal()` whether `x` and `y` have the same elements (a
#'   collection `y` counts each distinct element once). They look elements
#'   up by their cached codes, as the set algebra does.
#' * `hashset_copy()` copies a set and `hashset_clear()` empties it.
#'
#' A set is not a map: the `hashmap_*()` verbs refuse a set, and the
#' `hashset_*()` verbs a map, with an error of class
#' `corvelle_error_argument`; so do `s[[x]] <- value`, `s[x] <- value` and
#' `s$x <- value`.
#'
#' Sets print, compare with `all.equal()` and `expect_equal()` by their
#' elements, and survive `saveRDS()`, `serialize()` and parallel workers as
#' maps do.
#'
#' @param elements,y A list or an atomic vector of elements, one per
#'   element, or `rows(df)` for one per row of a data frame (for `y`, also a
#'   set).
#' @param s,x A set.
#' @param element One element: any R value.
#' @param sort `TRUE` or `FALSE`: whether to list the elements in order.
#' @param as_vector `TRUE` or `FALSE`: whether `hashset_elements()` returns
#'   one atomic vector (see [hashmap_keys()]) in place of the list.
#' @param n How many elements `format()` and `print()` show.
#' @param target,current Sets to compare.
#' @param object A set, for `str()`.
#' @param ... Unused.
#' @return `hashset()`, `hashset_union()`, `hashset_intersect()`,
#'   `hashset_diff()`, `hashset_symdiff()` and `hashset_copy()` return a set, an object of class
#'   `corvelle_hashset`. `hashset_has()` returns `TRUE` or `FALSE`,
#'   `hashset_mhas()` a logical vector with one element per element of
#'   `elements`, and `hashset_remove()`, invisibly, whether the element was
#'   there. `hashset_is_subset()` and `hashset_equal()` return `TRUE` or
#'   `FALSE`. `hashset_elements()` and `as.list()` return a list (with
#'   `as_vector = TRUE`, a vector). The other
#'   verbs return `s` invisibly.
#' @concept set
#' @concept hash set
#' @concept distinct values
#' @examples
#' seen <- hashset(c("a", "b"))
#' hashset_add(seen, list(1, "x"))   # any R value is an element
#' hashset_has(seen, list(1, "x"))
#' hashset_mhas(seen, c("a", "z"))
#' length(seen)
#'
#' hashset_remove(seen, "a")
#' hashset_elements(hashset_union(hashset(c("b", "c")), c("a", "b")), sort = TRUE)
#' hashset_elements(hashset_intersect(hashset(1:5), 4:9), sort = TRUE)
#' hashset_elements(hashset_diff(hashset(1:5), 4:9), sort = TRUE)
#' hashset_elements(hashset_symdiff(hashset(1:5), 4:9), sort = TRUE)
#' hashset_is_subset(hashset(2:3), 1:5)
#' hashset_equal(hashset(c("a", "b")), c("b", "a", "b"))
#' seen
#' @export
hashset <- function(elements = NULL) {
  s <- as_set(.Call(C_hashmap_init))
  if (!missing(elements)) {
    check_elements_arg(elements)
    bulk_set(s, elements, TRUE)
  }
  s
}

# A handle from the native map, made a set: the class is all that differs.
as_set <- function(handle) {
  class(handle) <- "corvelle_hashset"
  handle
}

#' @rdname hashset
#' @export
is_hashset <- function(x) {
  if (missing(x)) stop_missing_argument("x")
  inherits(x, "corvelle_hashset")
}

#' @rdname hashset
#' @export
hashset_add <- function(s = required("s"), element = required("element")) {
  # The single-key routines take a set as list(s), and refuse a bare set,
  # which is how they refuse a set given to a map verb; so they also refuse
  # here what is not a set, with no test on this side. Stored as a key
  # whose value is TRUE; an element already there keeps the object stored
  # first.
  .Call(C_hashmap_set, list(s), element, TRUE, FALSE)
  # Returned invisibly, as the value of an assignment is, without a call
  # of invisible().
  s <- s
}

#' @rdname hashset
#' @export
hashset_has <- function(s = required("s"), element = required("element")) {
  .Call(C_hashmap_contains, list(s), element)
}

#' @rdname hashset
#' @export
hashset_remove <- function(s = required("s"), element = required("element")) {
  removed <- .Call(C_hashmap_remove, list(s), element)
}

# The bulk verbs go through the map's own, so sets read their collections
# exactly as maps read keys, and at the same speed; only the message for a
# collection of the wrong kind is their own.
check_elements_arg <- function(elements) {
  if (missing(elements)) stop_missing_argument("elements")
  if (!(is.null(elements) || is.atomic(elements) || is.list(elements))) {
    signal_error("argument", sprintf(paste0(
      "`elements` must be a list or an atomic vector (one element per element), not %s; ",
      "use hashset_add(s, element) for a single one"
    ), describe_type(elements)))
  }
}

#' @rdname hashset
#' @export
hashset_madd <- function(s, elements) {
  check_hashset_arg(s)
  check_elements_arg(elements)
  bulk_set(s, elements, TRUE)
  invisible(s)
}

#' @rdname hashset
#' @export
hashset_mhas <- function(s, elements) {
  check_hashset_arg(s)
  check_elements_arg(elements)
  .Call(C_hashmap_contains_range, s, as_bulk_keys(elements, "elements"))
}

#' @rdname hashset
#' @export
hashset_mremove <- function(s, elements) {
  check_hashset_arg(s)
  check_elements_arg(elements)
  .Call(C_hashmap_remove_range, s, as_bulk_keys(elements, "elements"))
  invisible(s)
}

#' @rdname hashset
#' @export
hashset_elements <- function(s, sort = FALSE, as_vector = FALSE) {
  check_hashset_arg(s)
  if (identical(sort, FALSE) && identical(as_vector, FALSE)) return(.Call(C_hashmap_getkeys, s))
  listed_part(s, "keys", sort, as_vector, "element")
}

#' @rdname hashset
#' @export
as.list.corvelle_hashset <- function(x, sort = FALSE, ...) {
  if (identical(sort, FALSE)) return(.Call(C_hashmap_getkeys, x))
  listed_part(x, "keys", sort, FALSE, "element")
}

#' @rdname hashset
#' @export
length.corvelle_hashset <- function(x) {
  n <- .Call(C_hashmap_size, x)
  if (n <= .Machine$integer.max) as.integer(n) else n
}

#' @rdname hashset
#' @export
hashset_copy <- function(s) {
  check_hashset_arg(s)
  as_set(.Call(C_hashmap_clone, s))
}

#' @rdname hashset
#' @export
hashset_clear <- function(s) {
  check_hashset_arg(s)
  .Call(C_hashmap_clear, s)
  invisible(s)
}

# The second operand of a set operation as the native bulk routines take
# it: a set as its handle, whose keys they read with the codes the set
# cached for them (nothing is hashed again), any other collection as the
# bulk verbs read keys.
set_operand <- function(y) {
  if (missing(y)) stop_missing_argument("y")
  if (is_hashset(y)) return(y)
  if (is_hashmap(y)) {
    signal_error("argument", "`y` must be a hashset or a collection of elements, not a hashmap")
  }
  as_bulk_keys(y, "y")
}

# Stores the elements of `y` (a set, or keys as set_operand() gives them)
# into the set `s`.
add_elements <- function(s, y) {
  n <- if (is_hashset(y)) .Call(C_hashmap_size, y) else length(y)
  .Call(C_hashmap_set_range, s, y, rep_len(list(TRUE), n), FALSE)
}

# A new set of the elements of `y`. Stored from a set's own table with the
# codes it cached, into buckets made for them at once, this costs less
# than copying the set's table node by node (hashset_copy(), which keeps
# its order).
set_of <- function(y) {
  s <- as_set(.Call(C_hashmap_init))
  add_elements(s, y)
  s
}

# Whether each element of the set `x`, in its listing order, is in `y`.
in_operand <- function(x, y) {
  .Call(C_hashmap_contains_range, if (is_hashset(y)) y else set_of(y), x)
}

#' @rdname hashset
#' @export
hashset_union <- function(x, y) {
  check_hashset_arg(x, "x")
  y <- set_operand(y)
  union <- set_of(x)
  if (is_hashset(y)) {
    # Only y's elements that x lacks are added, as a list: a table filled
    # in one go is quicker to fill than one grown by as much again.
    y <- .Call(C_hashmap_getkeys, y)[!.Call(C_hashmap_contains_range, x, y)]
  }
  add_elements(union, y)
  union
}

#' @rdname hashset
#' @export
hashset_intersect <- function(x, y) {
  check_hashset_arg(x, "x")
  y <- set_operand(y)
  set_of(.Call(C_hashmap_getkeys, x)[in_operand(x, y)])
}

#' @rdname hashset
#' @export
hashset_diff <- function(x, y) {
  check_hashset_arg(x, "x")
  y <- set_operand(y)
  difference <- set_of(x)
  .Call(C_hashmap_remove_range, difference, y)
  difference
}

#' @rdname hashset
#' @export
hashset_symdiff <- function(x, y) {
  check_hashset_arg(x, "x")
  y <- set_operand(y)
  if (!is_hashset(y)) y <- set_of(y)
  # x's elements that y lacks, then y's that x lacks, each looked up by the
  # codes the other set cached.
  difference <- set_of(x)
  .Call(C_hashmap_remove_range, difference, y)
  add_elements(difference, .Call(C_hashmap_getkeys, y)[!.Call(C_hashmap_contains_range, x, y)])
  difference
}

#' @rdname hashset
#' @export
hashset_is_subset <- function(x, y) {
  check_hashset_arg(x, "x")
  y <- set_operand(y)
  if (!is_hashset(y)) y <- set_of(y)
  .Call(C_hashmap_size, x) <= .Call(C_hashmap_size, y) && all(.Call(C_hashmap_contains_range, y, x))
}

#' @rdname hashset
#' @export
hashset_equal <- function(x, y) {
  check_hashset_arg(x, "x")
  y <- set_operand(y)
  if (!is_hashset(y)) y <- set_of(y)
  # Of the same size, x is y when it is in y.
  .Call(C_hashmap_size, x) == .Call(C_hashmap_size, y) && all(.Call(C_hashmap_contains_range, y, x))
}

# "1 element", "100,000 elements".
count_elements <- function(size) {
  sprintf("%s %s", format(size, big.mark = ",", scientific = FALSE, trim = TRUE),
          if (size == 1) "element" else "elements")
}

#' @rdname hashset
#' @export
format.corvelle_hashset <- function(x, n = 6L, ...) {
  size <- .Call(C_hashmap_size, x)
  header <- sprintf("<hashset: %s>", count_elements(size))
  if (size == 0) return(header)
  elements <- .Call(C_hashmap_getkeys, x)
  shown <- seq_len(min(n, size))
  lines <- paste0("  ", vapply(elements[shown], describe_value, character(1)))
  if (size > length(shown)) {
    lines <- c(lines, sprintf("  # ... with %s more", format(size - length(shown), big.mark = ",",
                                                              scientific = FALSE)))
  }
  c(header, lines)
}

#' @rdname hashset
#' @export
print.corvelle_hashset <- function(x, n = 6L, ...) {
  writeLines(format(x, n = n))
  invisible(x)
}

#' @rdname hashset
#' @export
str.corvelle_hashset <- function(object, ...) {
  cat(sprintf("<hashset: %s>\n", count_elements(.Call(C_hashmap_size, object))))
  invisible(object)
}

#' @rdname hashset
#' @export
all.equal.corvelle_hashset <- function(target, current, ...) {
  if (!is_hashset(current)) {
    return(sprintf("target is a hashset, current is %s", describe_type(current)))
  }
  mine <- .Call(C_hashmap_getkeys, target)
  theirs <- .Call(C_hashmap_getkeys, current)
  only_mine <- mine[!.Call(C_hashmap_contains_range, current, mine)]
  only_theirs <- theirs[!.Call(C_hashmap_contains_range, target, theirs)]
  problems <- c(
    if (length(only_mine)) sprintf("Elements in target only: %s", describe_keys(only_mine)),
    if (length(only_theirs)) sprintf("Elements in current only: %s", describe_keys(only_theirs))
  )
  if (length(problems)) problems else TRUE
}

# waldo compares the elements in an order that depends only on them.
#' @exportS3Method waldo::compare_proxy
compare_proxy.corvelle_hashset <- function(x, path) {
  proxy <- compare_proxy.corvelle_hashmap(x, path)
  list(object = proxy$object$keys, path = paste0("hashset_elements(", path, ")"))
}

#' @export
`[[.corvelle_hashset` <- function(x, ...) {
  signal_error("argument",
    "`[[` does not work on a hashset: test an element with hashset_has(s, element)")
}

#' @export
`[.corvelle_hashset` <- function(x, ...) {
  signal_error("argument",
    "`[` does not work on a hashset: test many elements with hashset_mhas(s, elements)")
}

#' @export
`$.corvelle_hashset` <- function(x, name) {
  signal_error("argument",
    "`$` does not work on a hashset: test an element with hashset_has(s, element)")
}

#' @export
`[[<-.corvelle_hashset` <- function(x, ..., value) {
  signal_error("argument",
    "`[[<-` does not work on a hashset: add an element with hashset_add(s, element)")
}

#' @export
`[<-.corvelle_hashset` <- function(x, ..., value) {
  signal_error("argument",
    "`[<-` does not work on a hashset: add many elements with hashset_madd(s, elements)")
}

#' @export
`$<-.corvelle_hashset` <- function(x, name, value) {
  signal_error("argument",
    "`$<-` does not work on a hashset: add an element with hashset_add(s, element)")
}
