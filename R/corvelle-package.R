#' Corvelle: fast mutable hash maps with arbitrary R keys and values
#'
#' A hashmap maps keys to values, where both may be any R value: atomic
#' vectors, lists, data frames, functions, environments or `NULL`. Create one
#' with [hashmap()] and use it with `[[`, `[[<-`, `[` and `[<-`, or with the
#' `hashmap_*()` verbs.
#'
#' @section The same key:
#' Two keys are the same key when R's [identical()] calls them identical and
#' their serialized forms agree. In practice:
#' * `1L` and `1` are different keys (integer and double), as are `0` and
#'   `-0`, and strings with the same text in different declared encodings.
#' * Lists, data frames and other structures are compared by content:
#'   `list(a = 1)` built twice is one key.
#' * An environment used as a key is hashed by its contents when it is
#'   stored. If its contents change later, lookups no longer find the entry,
#'   although listings still show it.
#'
#' @section Reference semantics:
#' A hashmap is a reference object, like an environment: assigning it to
#' another name or passing it to a function does not copy it, and changes
#' made through any name are seen through all of them. Use
#' [hashmap_copy()] for an independent copy.
#'
#' @section Iteration order:
#' [hashmap_keys()], [hashmap_values()] and [as.list()] return entries in
#' the map's internal order, which is not insertion order; the three always
#' agree with each other while the map is unchanged.
#'
#' @section Persistence:
#' A map lives in native memory and does not survive serialization:
#' after `saveRDS()`/`readRDS()`, `save()`/`load()` or a trip to a parallel
#' worker, using it is an error. Save `as.list(m)` instead and rebuild the
#' map with `as_hashmap(x)` (or `do.call(hashmap, x)`).
#'
#' @keywords internal
#' @useDynLib Corvelle, .registration = TRUE
#' @importFrom utils str
"_PACKAGE"
