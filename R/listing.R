#' List and inspect a map
#'
#' `hashmap_keys()` and `hashmap_values()` return the keys and the values as
#' lists, and `hashmap_entries()` both, as `list(keys = , values = )`, the
#' form [as_hashmap()] rebuilds a map from. All use the map's internal order
#' (not insertion order), so the i-th key and the i-th value belong to the
#' same entry.
#'
#' With `as_vector = TRUE`, `hashmap_keys()` and `hashmap_values()` (and
#' [hashset_elements()]) return one atomic vector in place of the list, in
#' the same order, whose elements are the listed items: each element, read
#' as the bulk verbs read a vector's elements (see [hashmap-bulk]), is
#' [identical()] to the item, so `hashmap_mget(m, hashmap_keys(m, as_vector
#' = TRUE))` finds every entry, and a vector of values stored back gives the
#' same values. Such a vector exists when every item is a single value of
#' one type (all strings, all integers, all doubles, all logicals, complex
#' or raw) without names, and either has no attributes or carries the same
#' class and attributes as the others, of a class whose elements keep them:
#' Dates give a Date vector, factors with the same levels a factor, times in
#' one time zone a `POSIXct` vector with that zone, difftimes in one unit a
#' difftime. Any other listing is an error of class
#' `corvelle_error_argument` that names the first item that stops it: mixed
#' types (`1L` next to `"a"`), an item that is not a single value (`NULL`,
#' `c(1, 2)`, a list), an item with names (`c(a = 1)`, which no element of a
#' vector is), factors with different levels or times in different zones
#' (combining them would make elements that are other keys), an attribute
#' that a vector's elements drop (`structure(1, label = "x")`), a malformed
#' factor (a code outside its levels). An empty map gives `logical(0)`. The
#' test costs about what `unlist()` of the list does; with attributes it is
#' slower.
#'
#' With `sort = TRUE` they list the entries in the order of their keys,
#' when every key is a single string, or every key a single number of one
#' type (integer or double) or a logical, without attributes: strings in
#' the order of the C locale (by their bytes in UTF-8), which is the same
#' on every machine whatever the locale, numbers in increasing order, `NA`
#' last. A map with other keys (`1L` next to `"a"`, a vector, a list, a
#' factor) is an error that says so.
#'
#' Strings sort by their UTF-8 bytes whatever encoding they declare: a
#' latin1 `"\u00e9"` sorts where the UTF-8 `"\u00e9"` does (it is the same
#' key). Native strings count as text in the session's encoding, except in
#' a session whose encoding is ASCII (the C locale), where their bytes
#' cannot be translated and are compared as they are. Strings marked
#' `"bytes"` are compared by their own bytes.
#'
#' `as.list()` returns the values, named by the keys when every key is a
#' single string (as `as.list()` of an environment does), so `lapply()` and
#' `sapply()` work over a map's values. `as.data.frame()` returns one row per
#' entry, with columns `key` and `value`: each the vector `as_vector = TRUE`
#' gives when there is one, and otherwise a list column (marked [I()]) that
#' holds each item as it is and prints it as itself. Either way
#' `hashmap_mget(m, d$key)` gives back `d$value`, row for row: keys that
#' are factors with different levels, times in different zones or numbers
#' with names are a list column, never one vector that would make them
#' other keys. A map holding a malformed factor is an error that names it.
#' `length()` counts the entries. `print()`, `format()` and `str()` show
#' the count and the first few entries; printing never fails on what the
#' map holds (a malformed factor, a map that could not be restored).
#'
#' A map (or a set) held in a list or in a data frame's list column shows
#' as its kind and size, `<hashmap[2]>`, where R formats the list
#' (`format(list(m))`, `print()` of a data frame, `toString(m)`, and a
#' tibble's list column when pillar is installed).
#'
#' @section A map is not a sequence:
#' A map's keys are values, not positions: `m[[1]]` looks up the key `1`,
#' and `m[1:2]` the keys `1L` and `2L`. Idioms written for vectors therefore
#' ask for keys that are seldom there: `for (i in seq_along(m)) m[[i]]`,
#' `m[c(TRUE, FALSE)]`, `sample(m)`, `Filter(f, m)` and `Map(f, m)` give
#' lists of `NULL`. Walk the entries with [hashmap_each()] or over
#' `hashmap_entries(m)`, filter them with [hashmap_filter()], and apply a
#' function to the values with `lapply(m, f)`. `rev()`, `sort()`, `head()`,
#' `tail()` and `unlist()` are errors that name the verb to use. The one
#' `unlist()` that is not is the one R's `format()` of a list makes of each
#' element (`format.default(unlist(element))`): there it gives the map's
#' text, `"<hashmap[2]>"`, so lists and data frames that hold maps print.
#'
#' @param x,m,object A map.
#' @param sort `TRUE` or `FALSE`: whether to list the entries in the order
#'   of their keys.
#' @param as_vector `TRUE` or `FALSE`: whether to return one atomic vector
#'   in place of the list (an error when the items are not single values of
#'   one type and class).
#' @param n How many entries `format()` and `print()` show.
#' @param row.names,optional Unused; for compatibility with the generic.
#' @param ... Unused, or passed on by `str()`.
#' @param indent.str,nest.lev Indentation, as `str()` passes it when a map is
#'   nested in a list.
#' @return `hashmap_keys()`, `hashmap_values()` and `as.list()` return
#'   lists (with `as_vector = TRUE`, an atomic vector), `hashmap_entries()` a list of two lists named `keys` and
#'   `values`, `as.data.frame()` a data frame, and `length()` the number of
#'   entries. `format()` returns a character vector, one element per line;
#'   `print()` and `str()` return `x` invisibly.
#' @name hashmap-listing
#' @examples
#' m <- hashmap(c("a", "b"), list(1:3, "text"))
#' length(m)
#' hashmap_keys(m)
#' hashmap_values(m)
#' as.list(m)
#' sapply(m, length)
#' as.data.frame(hashmap(c("a", "b"), c(1, 2)))
#'
#' scores <- hashmap(c("pear", "Apple", "fig"), c(2, 3, 1))
#' hashmap_keys(scores, sort = TRUE)
#' hashmap_keys(scores, sort = TRUE, as_vector = TRUE)
#' hashmap_values(scores, as_vector = TRUE)
#' as.list(scores, sort = TRUE)
#' m
#' str(m)
NULL

#' @rdname hashmap-listing
#' @export
hashmap_keys <- function(m, sort = FALSE, as_vector = FALSE) {
  check_hashmap_arg(m)
  if (identical(sort, FALSE) && identical(as_vector, FALSE)) return(.Call(C_hashmap_getkeys, m))
  listed_part(m, "keys", sort, as_vector, "key")
}

#' @rdname hashmap-listing
#' @export
hashmap_values <- function(m, sort = FALSE, as_vector = FALSE) {
  check_hashmap_arg(m)
  if (identical(sort, FALSE) && identical(as_vector, FALSE)) return(.Call(C_hashmap_getvals, m))
  listed_part(m, "values", sort, as_vector, "value")
}

#' @rdname hashmap-listing
#' @export
hashmap_entries <- function(m, sort = FALSE) {
  check_hashmap_arg(m)
  if (identical(sort, FALSE)) return(.Call(C_hashmap_tolist, m))
  listed_entries(m, sort)
}

#' @rdname hashmap-listing
#' @export
as.list.corvelle_hashmap <- function(x, sort = FALSE, ...) {
  entries <- listed_entries(x, sort)
  values <- entries$values
  if (length(values)) {
    flat <- plain_vector(entries$keys)
    if (is.character(flat) && !anyNA(flat)) names(values) <- flat
  }
  values
}

# The items of a listing as one atomic vector when each is a single value
# of one type without attributes, or NULL. unlist() flattens nested items
# and coerces mixed ones, and splitting its vector makes plain scalars: the
# items were plain scalars of one type exactly when that split gives them
# back. This costs about what unlist() does (a scalar made and compared per
# item); R has no cheaper whole-list test of each element's type and
# attributes. A first item with attributes (a factor, say) is never a plain
# scalar, and is not handed to unlist(), which reads a list of factors
# through their labels.
plain_vector <- function(items) {
  if (!few_look_single(items) || !is.null(attributes(items[[1L]]))) return(NULL)
  flat <- unlist(items, use.names = FALSE)
  if (is.atomic(flat) && length(flat) == length(items) && length(flat) && is.null(attributes(flat)) &&
      identical(items, as.list(flat))) {
    flat
  } else {
    NULL
  }
}

# Whether a few items spread over the listing are one value long: when
# not, the listing is not a vector, found without unlist() copying what
# may be large values.
few_look_single <- function(items) {
  n <- length(items)
  n > 0L && all(lengths(items[unique(c(1L, n, ceiling(seq_len(6L) * n / 7)))]) == 1L)
}

# The items as one vector whose elements are the items, or NULL. An
# element is what the bulk verbs make of it (as.list() of the vector), so
# the vector given back to them finds every entry: plain scalars of one
# type, or scalars of one type whose class keeps their attributes in each
# element (a Date, factors with the same levels, times in one time zone,
# difftimes in one unit). Names are lost on an element, so items with
# names are not one; nor are attributes that an element drops.
items_vector <- function(items) {
  flat <- plain_vector(items)
  if (!is.null(flat)) return(flat)
  same_attributes_vector(items)
}

# Scalars that all carry the first one's attributes: their values with
# those attributes, when each element of that vector is the item. Making
# it may fail on what the items hold (unlist() of a malformed factor):
# then there is no such vector.
same_attributes_vector <- function(items) {
  first <- items[[1L]]
  shared <- attributes(first)
  if (is.null(shared) || !is.atomic(first) || isS4(first) ||
      any(c("names", "dim", "dimnames") %in% names(shared))) {
    return(NULL)
  }
  if (!few_look_single(items)) return(NULL)
  tryCatch({
    # Factors of one set of levels unlist to their codes, under those levels.
    flat <- unlist(items, use.names = FALSE)
    if (!is.atomic(flat) || length(flat) != length(items)) return(NULL)
    attributes(flat) <- NULL
    flat <- `attributes<-`(flat, shared)
    if (!malformed_factor(flat) && identical(items, as.list(flat))) flat else NULL
  }, error = function(e) NULL)
}

# Whether `x` is a factor that R's own functions cannot read: codes that
# are not integers, levels that are not strings, or a code outside its
# levels (as structure() or a damaged file can make). Printing one, or
# combining it with c() or unlist(), is R's "malformed factor" error.
malformed_factor <- function(x) {
  if (!inherits(x, "factor")) return(FALSE)
  codes <- unclass(x)
  levels <- attr(x, "levels", exact = TRUE)
  if (!is.integer(codes) || !(is.character(levels) || is.null(levels))) return(TRUE)
  codes <- codes[!is.na(codes)]
  any(codes < 1L | codes > length(levels))
}

# The first malformed factor among the items, as its position, or 0.
first_malformed_factor <- function(items) {
  classed <- which(vapply(items, is.object, logical(1)))
  bad <- classed[vapply(items[classed], malformed_factor, logical(1))]
  if (length(bad)) bad[[1L]] else 0L
}

# A listing as a vector, or an error that says which item stops it.
as_listing_vector <- function(items, what) {
  if (!length(items)) return(logical())
  flat <- items_vector(items)
  if (is.null(flat)) stop_not_vector(items, what)
  flat
}

stop_not_vector <- function(items, what) {
  malformed <- first_malformed_factor(items)
  if (malformed > 0L) {
    stop_malformed_factor(items[[malformed]], what, "as a vector", "as_vector = FALSE lists it as it is")
  }
  single <- vapply(items, function(v) is.atomic(v) && !is.null(v) && length(unclass(v)) == 1L, logical(1))
  types <- vapply(items, typeof, character(1))
  named <- vapply(items, function(v) !is.null(names(v)), logical(1))
  why <- if (!all(single)) {
    sprintf("the %s %s is not a single value", what, describe_value(items[[which(!single)[[1L]]]]))
  } else if (any(named)) {
    sprintf("the %s %s has a name, which no element of a vector keeps", what,
            describe_value(items[[which(named)[[1L]]]]))
  } else if (length(unique(types)) > 1L) {
    found <- sort(unique(types))
    sprintf("it has %s %ss and %s %ss", found[[1L]], what, found[[2L]], what)
  } else {
    same <- vapply(items, function(v) identical(attributes(v), attributes(items[[1L]])), logical(1))
    if (!all(same)) {
      sprintf("the %ss %s and %s differ in their class or attributes (such as factor levels or a time zone)",
              what, describe_value(items[[1L]]), describe_value(items[[which(!same)[[1L]]]]))
    } else {
      # One type and the same attributes, which an element does not keep:
      # a plain attribute on a number, or one beside a class's own.
      sprintf(paste0("the %s %s has attributes that an element of a vector does not keep (elements ",
                     "keep a factor's levels, a date's or a time's class and time zone, a difftime's units)"),
              what, describe_value(items[[1L]], width = 60L))
    }
  }
  signal_error("argument", sprintf(paste0(
    "cannot list these %ss as a vector: %s. A vector needs %ss that are all single values of one type ",
    "with the same class and attributes, and no names; list them with as_vector = FALSE"
  ), what, why, what))
}

# A listing that would hold a malformed factor refuses it: R itself cannot
# print or combine one, so neither a vector nor a data frame of it could be
# used. `item` is the key or value; the map keeps it as it is.
stop_malformed_factor <- function(item, what, listing, hint) {
  signal_error("argument", sprintf(paste0(
    "cannot list these %ss %s: the %s %s is a malformed factor (a code outside its levels, ",
    "as structure() or a damaged file can make), which R cannot print or combine; %s"
  ), what, listing, what, describe_value(item, width = 60L), hint))
}

#' @rdname hashmap-listing
#' @export
as.data.frame.corvelle_hashmap <- function(x, row.names = NULL, optional = FALSE, ..., sort = FALSE) {
  entries <- listed_entries(x, sort)
  frame <- data.frame(key = seq_along(entries$keys))
  frame$key <- column_of(entries$keys, "key")
  frame$value <- column_of(entries$values, "value")
  frame
}

# One column for a data frame: the vector whose elements are the items
# (a Date column from Date values), so that hashmap_mget(m, d$key) finds
# each row's entry; otherwise a list column marked AsIs, which holds each
# item as it is and prints it as itself ("2026-12-25", "a") where a bare
# list column would show a Date as its day number. Factors with other
# levels, or times in other zones, are such a list: combining them would
# make elements that are other keys.
column_of <- function(items, what) {
  if (!length(items)) return(logical())
  flat <- items_vector(items)
  if (!is.null(flat)) return(flat)
  malformed <- first_malformed_factor(items)
  if (malformed > 0L) {
    stop_malformed_factor(items[[malformed]], what, "as a data frame",
                          "hashmap_entries(m) lists it as it is")
  }
  I(items)
}
