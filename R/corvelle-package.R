#' Corvelle: fast mutable hash maps with arbitrary R keys and values
#'
#' A hashmap maps keys to values, where both may be any R value: atomic
#' vectors, lists, data frames, functions, environments or `NULL`. Create one
#' with [hashmap()] and use it with `[[`, `[[<-`, `[` and `[<-`, or with the
#' `hashmap_*()` verbs.
#'
#' @section The same key:
#' Two values are the same key exactly when R's [identical()] calls them
#' identical, whatever their internal representation:
#' * Lists, data frames and other structures are compared by content:
#'   `list(a = 1)` built twice is one key, and so are a data frame and
#'   `df[1:3, ]` of it, attributes set in another order, `0` and `-0`,
#'   `NaN` and `0/0`, text marked latin1 and UTF-8, `1:3` and
#'   `c(1L, 2L, 3L)`, a function with and without source references.
#' * `1L` and `1` are different keys (integer and double), as are
#'   `NA_real_` and `NaN`, `NA_character_` and `"NA"`.
#' * Environments, external pointers (such as another map) and weak
#'   references are keys by identity, also inside a list or a formula:
#'   an environment key stays findable after its contents change, and two
#'   environments with equal contents are two keys. Functions are one key
#'   when their code agrees and their environments are the same
#'   environment, so two closures from two calls of a factory are two keys.
#'
#' @section Reference semantics:
#' A hashmap is a reference object, like an environment: assigning it to
#' another name or passing it to a function does not copy it, and changes
#' made through any name are seen through all of them. Use
#' [hashmap_copy()] for an independent copy.
#'
#' @section Iteration order:
#' [hashmap_keys()], [hashmap_values()] and [hashmap_entries()] return entries in
#' the map's internal order, which is not insertion order; the three always
#' agree with each other while the map is unchanged.
#'
#' @section Persistence:
#' Maps survive `saveRDS()`/`readRDS()`, `serialize()`, `save()`/`load()`,
#' saved workspaces and parallel workers. Only live entries are saved; keys
#' are hashed again when the restored map is first used. Two references to
#' one map in one stream restore as one map. A map saved with `version = 2`
#' cannot carry its entries: using it after reading is an error that says so.
#'
#' @keywords internal
#' @useDynLib Corvelle, .registration = TRUE
#' @importFrom utils str
"_PACKAGE"
